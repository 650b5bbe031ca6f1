# Warnings and character sets shared by every target of the project.

function(yb_target_options target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion>)
    if(WIN32)
        # The system's texts are ANSI strings in code page 932: every quoted
        # Japanese text of our sources (UTF-8) lands in the binary as
        # Shift-JIS. Only our own targets: some standard headers hold texts
        # that code page 932 cannot spell.
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANGUAGE:C,CXX>:-finput-charset=UTF-8 -fexec-charset=CP932>)
    endif()
endfunction()

# SETUP.exe's code, compiled for size: a window, two buttons and the file
# handling gain nothing from -O3's unrolling and inlining. Windows only (the
# host tools keep their speed); a source that must run fast, such as the
# decoder's loop, opts out with yb_fast_code.
#
# Optimised again as one program when SETUP.exe is linked (link-time
# optimisation: each function keeps the level it was compiled at). The
# objects also carry their ordinary code, which every other program linking
# these libraries (the tests) takes instead: see -fno-lto below.
function(yb_small_code target)
    if(WIN32)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-Os -flto -ffat-lto-objects -malign-data=abi>)
        get_target_property(_type ${target} TYPE)
        if(_type STREQUAL "EXECUTABLE")
            target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-flto -malign-data=abi>)
        endif()
    endif()
endfunction()

#   yb_fast_code(source...): compiled at -O3 whatever its target's options say.
function(yb_fast_code)
    if(WIN32)
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release,MinSizeRel>:-O3>)
    endif()
endfunction()

if(WIN32)
    # No link-time optimisation but SETUP.exe's (yb_small_code, whose -flto
    # comes later on its link line): the linker cannot mix the optimised
    # copies of inline functions with those of ordinary objects.
    add_link_options(-fno-lto)
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX STRICT)
    # Lets the linker drop what SETUP.exe never calls.
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections> $<$<COMPILE_LANGUAGE:C,CXX>:-fdata-sections>)
endif()

# GoogleTest: Debian's package on the host; built from Debian's sources
# (/usr/src/googletest) with the cross compiler on the Windows side.
macro(yb_find_googletest)
    if(WIN32)
        if(NOT TARGET gtest)
            set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
            set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
            set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
            add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        endif()
        if(NOT TARGET GTest::gtest_main)
            add_library(GTest::gtest ALIAS gtest)
            add_library(GTest::gtest_main ALIAS gtest_main)
        endif()
    else()
        find_package(GTest REQUIRED)
        include(GoogleTest)
    endif()
endmacro()

# Windows test programs run one at a time, each under Wine in the build
# tree's own throwaway prefix.
function(yb_add_wine_test name target)
    add_test(NAME ${name} COMMAND ${target} ${ARGN})
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON
        ENVIRONMENT "YB_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
endfunction()

# A Windows test that needs a display: it gets an Xvfb of its own, with a
# Wine virtual desktop of SCREEN (WxH, default 1024x768) as primary display.
#   yb_add_wine_display_test(name target [SCREEN WxH] [program arguments...])
function(yb_add_wine_display_test name target)
    cmake_parse_arguments(PARSE_ARGV 2 _yb "" "SCREEN" "")
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run --display ${_yb_SCREEN}
                     $<TARGET_FILE:${target}> ${_yb_UNPARSED_ARGUMENTS})
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON
        ENVIRONMENT "YB_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
endfunction()
