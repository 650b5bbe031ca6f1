# The build's own settings (-DYB_...), in one list, and what a setting that
# is not on it gets: the configure step fails, naming the nearest known
# setting, so that a misspelt signing setting cannot give an unsigned
# SETUP.exe with a warning nobody reads. A password or a PIN given as a
# setting is refused as well, and taken out of the cache before the cache is
# written.
#
# Included before project() by the top CMakeLists.txt; run as a script by
# scripts/build-setup before it configures anything:
#
#   cmake -DYB_GIVEN_SETTINGS="NAME;NAME..." [-DYB_SIGN_...=VALUE...] -P cmake/Settings.cmake
#
# As a script it prints each problem on its own line on stdout, and what is
# wrong with the signing settings given to it (cmake/Signing.cmake), and
# fails; it prints nothing when all is well. It is given the names only:
# never a value it has no use for.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()

# Every setting of the build, of every preset.
set(YB_KNOWN_SETTINGS
    # The parts built (CMakeLists.txt)
    YB_HOST_TOOLS_ONLY YB_BUILD_TESTS YB_SANITIZE
    # The game files and their payloads (resources/, cmake/GameFiles.cmake)
    YB_PACK_LEVEL YB_ALLOW_EMPTY_GAME_FILES YB_ALLOW_ANY_GAME_EXE
    # Signing (cmake/Signing.cmake)
    YB_SIGN_CERT YB_SIGN_KEY YB_SIGN_PASS_FILE YB_SIGN_PKCS11_MODULE YB_SIGN_TIMESTAMP_URL YB_SIGN_CAFILE
    YB_SIGN_COMMAND YB_OSSLSIGNCODE
    # Tools and sources found on the machine
    YB_GOOGLETEST_DIR YB_ICONV YB_CORPUS_DIR)

# `name` carries a secret when it speaks of a password or a PIN and is not
# the file that holds one.
function(yb_setting_is_secret name out)
    if(name MATCHES "^YB_.*(PASS|PIN)" AND NOT name STREQUAL "YB_SIGN_PASS_FILE")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The edit distance between `a` and `b` (insertions, deletions and
# substitutions of one character each).
function(_yb_edit_distance a b out)
    string(LENGTH "${a}" _la)
    string(LENGTH "${b}" _lb)
    set(_previous)
    foreach(_j RANGE 0 ${_lb})
        list(APPEND _previous ${_j})
    endforeach()
    if(_la GREATER 0)
        math(EXPR _last_a "${_la} - 1")
        foreach(_i RANGE 0 ${_last_a})
            string(SUBSTRING "${a}" ${_i} 1 _ca)
            math(EXPR _left "${_i} + 1")
            set(_row ${_left})
            if(_lb GREATER 0)
                math(EXPR _last_b "${_lb} - 1")
                foreach(_j RANGE 0 ${_last_b})
                    string(SUBSTRING "${b}" ${_j} 1 _cb)
                    math(EXPR _next "${_j} + 1")
                    list(GET _previous ${_j} _diagonal)
                    list(GET _previous ${_next} _up)
                    if(NOT _ca STREQUAL _cb)
                        math(EXPR _diagonal "${_diagonal} + 1")
                    endif()
                    math(EXPR _up "${_up} + 1")
                    math(EXPR _left "${_left} + 1")
                    set(_best ${_diagonal})
                    if(_up LESS _best)
                        set(_best ${_up})
                    endif()
                    if(_left LESS _best)
                        set(_best ${_left})
                    endif()
                    list(APPEND _row ${_best})
                    set(_left ${_best})
                endforeach()
            endif()
            set(_previous ${_row})
        endforeach()
    endif()
    list(GET _previous ${_lb} _distance)
    set(${out} ${_distance} PARENT_SCOPE)
endfunction()

# The message for `name`, a setting of the build's prefix, or "" when the
# build knows it.
function(yb_setting_problem name out)
    set(_text "")
    yb_setting_is_secret("${name}" _secret)
    if(_secret)
        set(_text "${name}: a password or PIN is never a setting (it would stay in CMakeCache.txt and on command lines): put it in a file only you can read and give -DYB_SIGN_PASS_FILE=FILE, or set the environment variable YB_SIGN_PASS for the build")
    elseif(NOT name IN_LIST YB_KNOWN_SETTINGS)
        # The nearest name by edit distance, unless one of the build's
        # names begins the given one or the given one begins it: that one.
        string(TOUPPER "${name}" _upper)
        set(_nearest "")
        set(_nearest_distance 1000)
        set(_prefixed "")
        foreach(_known IN LISTS YB_KNOWN_SETTINGS)
            string(FIND "${_upper}" "${_known}" _at)
            string(FIND "${_known}" "${_upper}" _at_known)
            if(_at EQUAL 0 OR _at_known EQUAL 0)
                set(_prefixed ${_known})
            endif()
            _yb_edit_distance("${_upper}" "${_known}" _distance)
            if(_distance LESS _nearest_distance)
                set(_nearest ${_known})
                set(_nearest_distance ${_distance})
            endif()
        endforeach()
        # Beyond a third of the name, the nearest one is no likely meaning.
        string(LENGTH "${name}" _length)
        math(EXPR _far "(${_length} - 3) / 3")
        if(NOT _prefixed STREQUAL "" AND _nearest_distance GREATER 2)
            set(_nearest ${_prefixed})
            set(_nearest_distance 0)
        endif()
        if(_nearest_distance LESS_EQUAL 2 OR _nearest_distance LESS_EQUAL _far)
            set(_text "${name}: no such setting; did you mean ${_nearest}?")
        else()
            list(JOIN YB_KNOWN_SETTINGS ", " _all)
            set(_text "${name}: no such setting; the settings are ${_all}")
        endif()
    endif()
    set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# The messages for the names in `names` that have one, a line each
# (messages hold semicolons: no list).
function(yb_settings_problems names out)
    set(_problems "")
    foreach(_name IN LISTS names)
        if(_name MATCHES "^YB_")
            yb_setting_problem("${_name}" _text)
            if(NOT _text STREQUAL "")
                string(APPEND _problems "${_text}\n")
            endif()
        endif()
    endforeach()
    set(${out} "${_problems}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    yb_settings_problems("${YB_GIVEN_SETTINGS}" _problems)
    # The signing settings given, checked as the configure step will.
    include(${CMAKE_CURRENT_LIST_DIR}/Signing.cmake)
    yb_sign_problem(_signing)
    if(NOT _signing STREQUAL "")
        string(APPEND _problems "${_signing}\n")
    endif()
    if(NOT _problems STREQUAL "")
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${_problems}")
        message(FATAL_ERROR "the settings cannot make SETUP.exe")
    endif()
else()
    # The configure step: every setting of the cache with the build's
    # prefix, as given on this command line or by an earlier one. A refused
    # entry leaves the cache, so that the next configure with the setting
    # put right does not meet it again, and a secret is never written.
    get_cmake_property(_yb_cached CACHE_VARIABLES)
    set(_yb_problems "")
    foreach(_yb_name IN LISTS _yb_cached)
        get_property(_yb_type CACHE ${_yb_name} PROPERTY TYPE)
        if(_yb_name MATCHES "^YB_" AND NOT _yb_type STREQUAL "INTERNAL")
            yb_setting_problem("${_yb_name}" _yb_text)
            if(NOT _yb_text STREQUAL "")
                string(APPEND _yb_problems "${_yb_text}\n")
                unset(${_yb_name} CACHE)
            endif()
        endif()
    endforeach()
    if(NOT _yb_problems STREQUAL "")
        string(STRIP "${_yb_problems}" _yb_problems)
        message(FATAL_ERROR "${_yb_problems}")
    endif()
endif()
