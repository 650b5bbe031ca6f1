# The publisher's game files and the settings that turn them into payloads,
# checked before anything is packed. One implementation for the three places
# that take game files: the configure step (included by resources/), the
# build (run as a script before each file is packed, in case a file changed
# since) and scripts/build-setup (run as a script first, for a quick answer):
#
#   cmake -DGAME_FILES_DIR=DIR [-DYB_PACK_LEVEL=N] [-DYB_ALLOW_EMPTY_GAME_FILES=ON]
#         [-DYB_ALLOW_ANY_GAME_EXE=ON] -P cmake/GameFiles.cmake
#
# As a script it prints each problem on its own line on stdout and fails;
# it prints nothing when all is well.

# The game's files, in the order SETUP.exe writes them, and their payloads.
set(YB_GAME_FILE_NAMES md_scr2.mbl KALDRA_NIMWEN.EXE _config.med)
set(YB_GAME_PAYLOAD_NAMES SCR2 EXE CFG)

# The largest game file SETUP.exe installs, in bytes. The 32-bit process
# (2 GiB of address space) holds its whole image, every payload inside it,
# and a second contiguous copy of the payload being unpacked plus a 3 MiB
# window. Under Wine, with incompressible files, three of 400 MB each still
# install and three of 450 MB do not; one alone installs at 750 MB and not
# at 825 MB. At this limit the worst case, three files of 256 MiB, needs
# 1.1 GB in two blocks where three of 400 MB needed 1.64 GB: a third is held
# back for Windows, where the system DLLs and the heap, placed at random
# (ASLR), cut the address space into smaller free blocks than under Wine.
set(YB_GAME_FILE_LIMIT 268435456)  # 256 MiB
# The payload format's lengths are signed 32-bit counts.
set(YB_PAYLOAD_FORMAT_LIMIT 2147483647)

set(YB_SEMICOLON "<semicolon>")

# A message of yb_check_game_files as it is shown.
function(yb_problem_text problem out)
    string(REPLACE "${YB_SEMICOLON}" ";" _text "${problem}")
    set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# `bytes` in MiB with one decimal, for messages.
function(yb_mib bytes out)
    math(EXPR _tenths "(${bytes} * 10 + 524288) / 1048576")
    math(EXPR _whole "${_tenths} / 10")
    math(EXPR _frac "${_tenths} % 10")
    set(${out} "${_whole}.${_frac} MiB" PARENT_SCOPE)
endfunction()

# What is wrong with `path`, a symbolic link that leads to no file, as the
# end of a message in `out`: a loop, or the missing file it ends at.
function(_yb_broken_link path out)
    set(_at "${path}")
    foreach(_step RANGE 40)
        if(NOT IS_SYMLINK "${_at}")
            set(${out} "is a symbolic link to ${_at}, which does not exist${YB_SEMICOLON} it must be the game file itself or a link to it"
                PARENT_SCOPE)
            return()
        endif()
        file(READ_SYMLINK "${_at}" _target)
        if(NOT IS_ABSOLUTE "${_target}")
            get_filename_component(_folder "${_at}" DIRECTORY)
            set(_target "${_folder}/${_target}")
        endif()
        set(_at "${_target}")
    endforeach()
    set(${out} "is a symbolic link that leads back to itself (a loop)${YB_SEMICOLON} it must be the game file itself or a link to it"
        PARENT_SCOPE)
endfunction()

# What `path`, which exists and is no folder, is when it is not a regular
# file (a named pipe, a device, a socket), as the end of a message in `out`;
# "" for a regular file. Only Unix hosts have such files.
function(_yb_special_file path out)
    set(${out} "" PARENT_SCOPE)
    if(CMAKE_HOST_UNIX)
        execute_process(COMMAND test -f "${path}" RESULT_VARIABLE _regular)
        if(NOT _regular EQUAL 0)
            execute_process(COMMAND test -p "${path}" RESULT_VARIABLE _fifo)
            set(_kind "a device or a socket")
            if(_fifo EQUAL 0)
                set(_kind "a named pipe (FIFO)")
            endif()
            set(${out} "is ${_kind}, not a file${YB_SEMICOLON} it must be the game file itself" PARENT_SCOPE)
        endif()
    endif()
endfunction()

# Sets `out` to why the file `path` is not a 32-bit x86 Windows program, or
# to "" when it is one: no "MZ", no "PE\0\0" where its e_lfanew (at 0x3C)
# points, or another machine than 0x14c. The words are ybsetup's.
function(yb_program_problem path out)
    set(${out} "" PARENT_SCOPE)
    file(READ "${path}" _mz LIMIT 64 HEX)
    string(LENGTH "${_mz}" _digits)
    if(_digits LESS 128 OR NOT _mz MATCHES "^4d5a")
        set(${out} "no MZ header" PARENT_SCOPE)
        return()
    endif()
    # e_lfanew, little-endian: bytes 60 to 63.
    string(REGEX REPLACE "^.*(..)(..)(..)(..)$" "0x\\4\\3\\2\\1" _at "${_mz}")
    math(EXPR _at "${_at}")
    math(EXPR _at_hex "${_at}" OUTPUT_FORMAT HEXADECIMAL)
    file(READ "${path}" _pe OFFSET ${_at} LIMIT 6 HEX)
    if(NOT _pe MATCHES "^50450000(..)(..)$")
        set(${out} "no PE header at ${_at_hex}, where its MZ header points" PARENT_SCOPE)
        return()
    endif()
    math(EXPR _machine "0x${CMAKE_MATCH_2}${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    if(NOT _machine STREQUAL "0x14c")
        set(${out} "a program for machine ${_machine}, where 32-bit x86 is 0x14c" PARENT_SCOPE)
    endif()
endfunction()

# Appends to `out` (a list of messages) what is wrong with the game files
# in `dir`: a folder that cannot be named to CMake or does not exist, every
# missing file at once (with the name found in another case, if any), a
# symbolic link to nothing, a folder or a named pipe, device or socket in a
# file's place, an empty file unless `allow_empty`, a file larger than
# SETUP.exe can install or than a payload can hold, and a game program
# (KALDRA_NIMWEN.EXE) that is not a 32-bit Windows one unless
# YB_ALLOW_ANY_GAME_EXE.
function(yb_check_game_files dir allow_empty out)
    set(_problems)
    # Each message is one element of a CMake list: its semicolons stand as
    # YB_SEMICOLON until it is printed (yb_problem_text).
    string(FIND "${dir}" ";" _semicolon)
    if(NOT _semicolon EQUAL -1)
        string(REPLACE ";" "${YB_SEMICOLON}" _shown "${dir}")
        set(${out} "GAME_FILES_DIR ${_shown} has a '${YB_SEMICOLON}' in its path, which the build cannot carry: move the files to a folder whose path has none"
            PARENT_SCOPE)
        return()
    endif()
    if(dir STREQUAL "")
        set(${out} "GAME_FILES_DIR is empty: give the folder that holds md_scr2.mbl, KALDRA_NIMWEN.EXE and _config.med"
            PARENT_SCOPE)
        return()
    endif()
    if(NOT EXISTS "${dir}")
        set(${out} "game files folder ${dir} does not exist: give the folder that holds md_scr2.mbl, KALDRA_NIMWEN.EXE and _config.med"
            PARENT_SCOPE)
        return()
    endif()
    if(NOT IS_DIRECTORY "${dir}")
        set(${out} "game files folder ${dir} is a file, not a folder: give the folder that holds the three game files"
            PARENT_SCOPE)
        return()
    endif()

    file(GLOB _present RELATIVE "${dir}" "${dir}/*")
    yb_mib(${YB_GAME_FILE_LIMIT} _limit_text)
    foreach(_name IN LISTS YB_GAME_FILE_NAMES)
        set(_path "${dir}/${_name}")
        set(_special "")
        if(NOT IS_DIRECTORY "${_path}" AND EXISTS "${_path}")
            _yb_special_file("${_path}" _special)
        endif()
        if(IS_SYMLINK "${_path}" AND NOT EXISTS "${_path}")
            _yb_broken_link("${_path}" _broken)
            list(APPEND _problems "${_path}: ${_broken}")
        elseif(NOT EXISTS "${_path}")
            string(TOLOWER "${_name}" _lower)
            set(_other "")
            foreach(_entry IN LISTS _present)
                string(TOLOWER "${_entry}" _entry_lower)
                if(_entry_lower STREQUAL _lower)
                    set(_other "${_entry}")
                endif()
            endforeach()
            if(_other STREQUAL "")
                list(APPEND _problems "${_path}: missing${YB_SEMICOLON} the game file must be there under exactly this name")
            else()
                list(APPEND _problems "${_path}: missing${YB_SEMICOLON} found ${_other}${YB_SEMICOLON} the file must be named ${_name}")
            endif()
        elseif(IS_DIRECTORY "${_path}")
            list(APPEND _problems "${_path}: is a folder${YB_SEMICOLON} it must be the game file itself")
        elseif(NOT _special STREQUAL "")
            list(APPEND _problems "${_path}: ${_special}")
        else()
            file(SIZE "${_path}" _size)
            if(_size EQUAL 0 AND NOT allow_empty)
                list(APPEND _problems
                    "${_path}: empty (0 bytes)${YB_SEMICOLON} SETUP.exe would empty the player's file and report success. If that is meant, configure with -DYB_ALLOW_EMPTY_GAME_FILES=ON")
            elseif(_size GREATER YB_PAYLOAD_FORMAT_LIMIT)
                list(APPEND _problems
                    "${_path}: ${_size} bytes, more than a payload can hold: its lengths are signed 32-bit, at most ${YB_PAYLOAD_FORMAT_LIMIT} bytes")
            elseif(_size GREATER YB_GAME_FILE_LIMIT)
                list(APPEND _problems
                    "${_path}: ${_size} bytes, larger than SETUP.exe can install: a game file may have at most ${YB_GAME_FILE_LIMIT} bytes (${_limit_text})")
            elseif(_size GREATER 0 AND _name MATCHES "\\.EXE$" AND NOT YB_ALLOW_ANY_GAME_EXE)
                yb_program_problem("${_path}" _why)
                if(NOT _why STREQUAL "")
                    list(APPEND _problems
                        "${_path}: not a 32-bit Windows program (${_why})${YB_SEMICOLON} SETUP.exe would install it as the game's program. If that is meant, configure with -DYB_ALLOW_ANY_GAME_EXE=ON")
                endif()
            endif()
        endif()
    endforeach()
    set(${out} "${_problems}" PARENT_SCOPE)
endfunction()

# Appends to `out` a message when `level` is not a ybpack level, 1 to 9.
function(yb_check_pack_level level out)
    if(NOT level MATCHES "^[1-9]$")
        set(${out} "YB_PACK_LEVEL is \"${level}\": it must be a whole number from 1 to 9" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

# All problems of the game files and the pack level, or an empty list.
function(yb_game_file_problems dir level allow_empty out)
    yb_check_game_files("${dir}" "${allow_empty}" _files)
    yb_check_pack_level("${level}" _level)
    set(${out} ${_files} ${_level} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DEFINED YB_PACK_LEVEL)
        set(YB_PACK_LEVEL 9)
    endif()
    yb_game_file_problems("${GAME_FILES_DIR}" "${YB_PACK_LEVEL}" "${YB_ALLOW_EMPTY_GAME_FILES}" _problems)
    list(LENGTH _problems _count)
    if(_count GREATER 0)
        foreach(_problem IN LISTS _problems)
            yb_problem_text("${_problem}" _text)
            execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${_text}")
        endforeach()
        message(FATAL_ERROR "the game files cannot make SETUP.exe")
    endif()
endif()
