# Authenticode signing of SETUP.exe, an optional last step of its making,
# after ybsetup has written the payloads into it.
#
# Three ways to sign, all with SHA-256 digests and all checked afterwards
# with `osslsigncode verify`:
# - a certificate file and its key file: YB_SIGN_CERT and YB_SIGN_KEY;
# - a key on a PKCS#11 token: YB_SIGN_PKCS11_MODULE, the token's library, with
#   YB_SIGN_KEY the key's pkcs11: URI and YB_SIGN_CERT the certificate, a file
#   or the pkcs11: URI of the certificate on the token;
# - a signing command of the publisher's own, YB_SIGN_COMMAND (a list: the
#   program and its arguments), run with SETUP.exe's path as its last
#   argument, which signs the file in place.
# YB_SIGN_TIMESTAMP_URL adds an RFC 3161 timestamp to the first two, so that
# the signature outlives the certificate.
#
# The key's password or the token's PIN is read at build time from the file
# YB_SIGN_PASS_FILE or else from the environment variable YB_SIGN_PASS; it
# never appears on a command line, in the cache or in the build's output.
# A signing command gets it in its environment as YB_SIGN_PASS. Given as a
# setting, it is refused before anything is configured (cmake/Settings.cmake).
# A signing or a verification that fails fails the build and removes
# SETUP.exe. With none of the settings (the default) nothing is signed.
#
#   cmake --preset windows -DYB_SIGN_CERT=/secure/publisher.crt \
#         -DYB_SIGN_KEY=/secure/publisher.key -DYB_SIGN_PASS_FILE=/secure/publisher.pass \
#         -DYB_SIGN_TIMESTAMP_URL=http://timestamp.example.com

# Strings rather than file paths: a pkcs11: URI is no path, and its ';' must
# reach osslsigncode as it is. (Run as a script by cmake/Settings.cmake, the
# file only lends its checks: the settings are plain variables then.)
if(NOT CMAKE_SCRIPT_MODE_FILE)
set(YB_SIGN_CERT "" CACHE STRING
    "Publisher's code-signing certificate with its chain: an absolute path (PEM or DER) or a pkcs11: URI; empty: SETUP.exe is not signed")
set(YB_SIGN_KEY "" CACHE STRING
    "Private key of YB_SIGN_CERT: an absolute path (PEM or DER) or, with YB_SIGN_PKCS11_MODULE, a pkcs11: URI")
set(YB_SIGN_PASS_FILE "" CACHE FILEPATH
    "File holding the key's password or the token's PIN; empty: the environment variable YB_SIGN_PASS at build time, or none")
set(YB_SIGN_PKCS11_MODULE "" CACHE FILEPATH
    "PKCS#11 library of the token that holds YB_SIGN_KEY; empty: the key is a file")
set(YB_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 timestamp authority's URL, or a list of them tried in turn; empty: no timestamp")
set(YB_SIGN_CAFILE "" CACHE FILEPATH
    "PEM certificates that the signature and its timestamp are verified against after signing; empty: the system's trusted roots")
set(YB_SIGN_COMMAND "" CACHE STRING
    "The publisher's own signing command, a list: program and arguments, run with SETUP.exe's path added last")
else()
    foreach(_setting IN ITEMS YB_SIGN_CERT YB_SIGN_KEY YB_SIGN_PASS_FILE YB_SIGN_PKCS11_MODULE YB_SIGN_TIMESTAMP_URL
                              YB_SIGN_CAFILE YB_SIGN_COMMAND)
        if(NOT DEFINED ${_setting})
            set(${_setting} "")
        endif()
    endforeach()
endif()

# True when the settings ask for signing.
function(_yb_signing out)
    if(YB_SIGN_CERT STREQUAL "" AND YB_SIGN_KEY STREQUAL "" AND YB_SIGN_COMMAND STREQUAL "")
        set(${out} FALSE PARENT_SCOPE)
    else()
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# The first thing wrong with the signing settings, as one line in `out`, or
# "": settings that do not make one way to sign, a relative path, a file
# that is not there, a pkcs11: URI that carries the PIN itself (which would
# put it on osslsigncode's command line and in the cache).
function(yb_sign_problem out)
    set(${out} "" PARENT_SCOPE)
    _yb_signing(_signing)
    if(NOT _signing)
        foreach(_setting IN ITEMS YB_SIGN_PKCS11_MODULE YB_SIGN_TIMESTAMP_URL)
            if(NOT "${${_setting}}" STREQUAL "")
                set(${out} "${_setting} is set, but nothing signs: set YB_SIGN_CERT and YB_SIGN_KEY" PARENT_SCOPE)
                return()
            endif()
        endforeach()
        return()
    endif()
    if(NOT YB_SIGN_COMMAND STREQUAL "")
        foreach(_setting IN ITEMS YB_SIGN_CERT YB_SIGN_KEY YB_SIGN_PKCS11_MODULE YB_SIGN_TIMESTAMP_URL)
            if(NOT "${${_setting}}" STREQUAL "")
                set(${out} "${_setting} is for osslsigncode's signing; YB_SIGN_COMMAND signs by itself" PARENT_SCOPE)
                return()
            endif()
        endforeach()
    else()
        if(YB_SIGN_CERT STREQUAL "" OR YB_SIGN_KEY STREQUAL "")
            set(${out} "Signing needs both YB_SIGN_CERT and YB_SIGN_KEY" PARENT_SCOPE)
            return()
        endif()
        foreach(_setting IN ITEMS YB_SIGN_CERT YB_SIGN_KEY)
            if("${${_setting}}" MATCHES "^pkcs11:")
                if(YB_SIGN_PKCS11_MODULE STREQUAL "")
                    set(${out} "${_setting} is a pkcs11: URI: YB_SIGN_PKCS11_MODULE must name the token's library" PARENT_SCOPE)
                    return()
                endif()
                if("${${_setting}}" MATCHES "[;?]pin-value=")
                    set(${out} "${_setting}: the URI holds the PIN; give it in YB_SIGN_PASS_FILE or YB_SIGN_PASS instead" PARENT_SCOPE)
                    return()
                endif()
            elseif(NOT IS_ABSOLUTE "${${_setting}}")
                set(${out} "${_setting}: give an absolute path or a pkcs11: URI, not ${${_setting}}" PARENT_SCOPE)
                return()
            endif()
        endforeach()
        if(NOT YB_SIGN_PKCS11_MODULE STREQUAL "" AND NOT "${YB_SIGN_KEY}" MATCHES "^pkcs11:")
            set(${out} "YB_SIGN_PKCS11_MODULE is set: YB_SIGN_KEY must be the key's pkcs11: URI" PARENT_SCOPE)
            return()
        endif()
        foreach(_url IN LISTS YB_SIGN_TIMESTAMP_URL)
            if(NOT _url MATCHES "^https?://[^ ]+$")
                set(${out} "YB_SIGN_TIMESTAMP_URL: ${_url} is not an http:// or https:// URL" PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endif()
    foreach(_setting IN ITEMS YB_SIGN_CERT YB_SIGN_KEY YB_SIGN_PASS_FILE YB_SIGN_PKCS11_MODULE YB_SIGN_CAFILE)
        set(_value "${${_setting}}")
        if(NOT _value STREQUAL "" AND NOT _value MATCHES "^pkcs11:" AND NOT EXISTS "${_value}")
            set(${out} "${_setting}: no such file: ${_value}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# Adds the custom command that makes `output` (its COMMAND, DEPENDS and
# COMMENT arguments in ARGN) and, when the build is given a way to sign,
# signs and verifies `output` in place as the same step's last command, so
# that the file is never left unsigned.
function(yb_add_signed_output output)
    yb_sign_problem(_problem)
    if(NOT _problem STREQUAL "")
        message(FATAL_ERROR "${_problem}")
    endif()
    _yb_signing(_signing)
    if(NOT _signing)
        add_custom_command(OUTPUT ${output} ${ARGN} VERBATIM)
        return()
    endif()
    find_program(YB_OSSLSIGNCODE osslsigncode)
    if(NOT YB_OSSLSIGNCODE)
        message(FATAL_ERROR "Signing needs osslsigncode: run scripts/bootstrap (Debian package osslsigncode)")
    endif()
    if(YB_SIGN_COMMAND STREQUAL "")
        set(_how "with ${YB_SIGN_CERT}")
    else()
        list(GET YB_SIGN_COMMAND 0 _program)
        set(_how "by ${_program}")
    endif()
    # Each setting one argument, quoted so that the ';' of a pkcs11: URI or
    # of a list of URLs stays in it; an empty value means "none". The
    # command, a list, goes last: --command takes the rest.
    add_custom_command(OUTPUT ${output} ${ARGN}
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/sign ${YB_OSSLSIGNCODE} ${output}
                "--cert=${YB_SIGN_CERT}" "--key=${YB_SIGN_KEY}" "--pass-file=${YB_SIGN_PASS_FILE}"
                "--pkcs11-module=${YB_SIGN_PKCS11_MODULE}" "--timestamp=${YB_SIGN_TIMESTAMP_URL}"
                "--cafile=${YB_SIGN_CAFILE}" --command ${YB_SIGN_COMMAND}
        VERBATIM)
    if(NOT YB_SIGN_TIMESTAMP_URL STREQUAL "")
        string(APPEND _how ", timestamped")
    endif()
    message(STATUS "${output}: signed once ybsetup has written it, ${_how}")
endfunction()
