# Authenticode signing of SETUP.exe, an optional last step of its link.
#
# The publisher's certificate and private key are files outside the sources,
# named in the build's cache; the key's password, if it has one, is read at
# build time from the file YB_SIGN_PASS_FILE or else from the environment
# variable YB_SIGN_PASS. The password never appears on a command line, and
# nothing of the key or the password is printed. With YB_SIGN_CERT and
# YB_SIGN_KEY empty (the default) nothing is signed.
#
#   cmake --preset windows -DYB_SIGN_CERT=/secure/publisher.crt \
#         -DYB_SIGN_KEY=/secure/publisher.key -DYB_SIGN_PASS_FILE=/secure/publisher.pass

set(YB_SIGN_CERT "" CACHE FILEPATH
    "Publisher's code-signing certificate, PEM or DER, with its chain; empty: SETUP.exe is not signed")
set(YB_SIGN_KEY "" CACHE FILEPATH "Private key of YB_SIGN_CERT, PEM or DER")
set(YB_SIGN_PASS_FILE "" CACHE FILEPATH
    "File holding the key's password; empty: the environment variable YB_SIGN_PASS at build time, or no password")

# Signs `target` in place each time it is linked (osslsigncode, SHA-256
# digests), when the build has a certificate and a key.
function(yb_sign_after_link target)
    if(YB_SIGN_CERT STREQUAL "" AND YB_SIGN_KEY STREQUAL "")
        return()
    endif()
    if(YB_SIGN_CERT STREQUAL "" OR YB_SIGN_KEY STREQUAL "")
        message(FATAL_ERROR "Signing needs both YB_SIGN_CERT and YB_SIGN_KEY")
    endif()
    foreach(_file IN ITEMS YB_SIGN_CERT YB_SIGN_KEY YB_SIGN_PASS_FILE)
        if(NOT ${_file} STREQUAL "" AND NOT EXISTS "${${_file}}")
            message(FATAL_ERROR "${_file}: no such file")
        endif()
    endforeach()
    find_program(YB_OSSLSIGNCODE osslsigncode)
    if(NOT YB_OSSLSIGNCODE)
        message(FATAL_ERROR "Signing needs osslsigncode: run scripts/bootstrap (Debian package osslsigncode)")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/sign ${YB_OSSLSIGNCODE} $<TARGET_FILE:${target}>
                ${YB_SIGN_CERT} ${YB_SIGN_KEY} ${YB_SIGN_PASS_FILE}
        COMMENT "Signing ${target}"
        VERBATIM)
    message(STATUS "${target}: signed as it is linked")
endfunction()
