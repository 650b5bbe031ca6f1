# Every SETUP.exe of the build is the updater's stub (the target `setup`,
# app/setup-stub.exe, which carries the link options) with the payloads
# written into it by the host tool ybsetup: the publisher's, the tests' copy
# carrying the sample files and the copy at the game-file size limit. Each
# is named SETUP.exe in a folder of its own, so that its title stays "Setup".
#
#   yb_add_setup(target exe game_dir payload_dir payload_target [SIGN] [EXCLUDE_FROM_ALL])
#
# The payloads are payload_target's, packed already in payload_dir as
# NAME.yb; ybsetup checks the game files in game_dir as the configure step
# does, checks that each payload unpacks to its file and records its
# digest. SIGN: signed afterwards when the build is given a way to sign.
function(yb_add_setup target exe game_dir payload_dir payload_target)
    cmake_parse_arguments(PARSE_ARGV 5 _yb "SIGN;EXCLUDE_FROM_ALL" "" "")
    set(_inputs)
    foreach(_name _file IN ZIP_LISTS YB_GAME_PAYLOAD_NAMES YB_GAME_FILE_NAMES)
        list(APPEND _inputs ${payload_dir}/${_name}.yb ${game_dir}/${_file})
    endforeach()
    set(_options)
    if(YB_ALLOW_EMPTY_GAME_FILES)
        list(APPEND _options --allow-empty)
    endif()
    if(YB_ALLOW_ANY_GAME_EXE)
        list(APPEND _options --allow-any-exe)
    endif()
    get_filename_component(_folder ${exe} DIRECTORY)
    file(MAKE_DIRECTORY ${_folder})
    set(_make
        COMMAND ${YBSETUP} ${game_dir} --payloads ${payload_dir} --stub $<TARGET_FILE:setup> -o ${exe} -f -q ${_options}
        DEPENDS host_tools ${YBSETUP} setup ${_inputs}
        COMMENT "Writing the payloads into ${exe}")
    if(_yb_SIGN)
        yb_add_signed_output(${exe} ${_make})
    else()
        add_custom_command(OUTPUT ${exe} ${_make} VERBATIM)
    endif()
    set(_all ALL)
    if(_yb_EXCLUDE_FROM_ALL)
        set(_all)
    endif()
    add_custom_target(${target} ${_all} DEPENDS ${exe})
    add_dependencies(${target} ${payload_target})
endfunction()
