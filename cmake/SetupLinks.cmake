# Further links of SETUP.exe, the same program with other payloads: the
# tests' copy carrying the sample files, and the copy at the game-file size
# limit. Each is made from the `setup` target as app/ defines it (its
# sources, options and libraries), with another resource script, and is
# named SETUP.exe in a folder of its own, so that its title stays "Setup".
#
#   yb_add_setup_link(target folder rc rc_depends payload_target [EXCLUDE_FROM_ALL])
function(yb_add_setup_link target folder rc rc_depends payload_target)
    cmake_parse_arguments(PARSE_ARGV 5 _yb "EXCLUDE_FROM_ALL" "" "")
    get_target_property(_dir setup SOURCE_DIR)
    get_target_property(_sources setup SOURCES)
    set(_own)
    foreach(_source IN LISTS _sources)
        if(NOT _source MATCHES "\\.rc$")
            get_filename_component(_source "${_source}" ABSOLUTE BASE_DIR "${_dir}")
            list(APPEND _own "${_source}")
        endif()
    endforeach()
    set(_exclude)
    if(_yb_EXCLUDE_FROM_ALL)
        set(_exclude EXCLUDE_FROM_ALL)
    endif()
    add_executable(${target} WIN32 ${_exclude} ${_own} ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${rc_depends}")
    foreach(_property IN ITEMS LINK_LIBRARIES LINK_OPTIONS COMPILE_OPTIONS COMPILE_DEFINITIONS
                               INCLUDE_DIRECTORIES COMPILE_FEATURES)
        get_target_property(_value setup ${_property})
        if(_value)
            set_property(TARGET ${target} PROPERTY ${_property} "${_value}")
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME SETUP SUFFIX .exe RUNTIME_OUTPUT_DIRECTORY ${folder})
    add_dependencies(${target} ${payload_target} form_resources)
endfunction()
