# Warnings and character sets shared by every target of the project.

# C and C++ compiled by GCC or Clang, which take the GNU-style options.
set(_yb_gnu_like "$<OR:$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>,$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>>")

# SETUP.exe's Japanese texts reach the binary in code page 932 through
# GCC's execution character set; no other compiler here has one.
if(WIN32 AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "The Windows build needs GCC (mingw-w64 i686): ${CMAKE_CXX_COMPILER_ID} cannot "
                        "write SETUP.exe's texts in code page 932 (-fexec-charset)")
endif()

#   yb_target_options(target [UTF8_TEXTS])
# UTF8_TEXTS: the target's quoted texts stay UTF-8 on Windows too (the host
# tools, which convert them for the console themselves).
function(yb_target_options target)
    cmake_parse_arguments(PARSE_ARGV 1 _yb "UTF8_TEXTS" "" "")
    target_compile_options(${target} PRIVATE
        $<${_yb_gnu_like}:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion>
        # A failure returned as a value and dropped is a failure lost.
        $<${_yb_gnu_like}:-Werror=unused-result>)
    if(WIN32 AND NOT _yb_UTF8_TEXTS)
        # The system's texts are ANSI strings in code page 932: every quoted
        # Japanese text of our sources (UTF-8) lands in the binary as
        # Shift-JIS. Only our own targets: some standard headers hold texts
        # that code page 932 cannot spell.
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANG_AND_ID:C,GNU>:-finput-charset=UTF-8 -fexec-charset=CP932>
            $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-finput-charset=UTF-8 -fexec-charset=CP932>)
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

# SETUP.exe's flag set, for the program and every library it links (base,
# win, forms, extract, payload): no C++ exceptions and no run-time type
# information. Failures travel as values (base/Error.h) and nothing asks an
# object for its type, so the stub carries neither the unwinder nor type
# descriptions, nor the tables that would feed them. Windows only: the host
# tools keep exceptions at their own edge and link the portable core's own
# copy (yb_base_tools, yb_payload_tools), built with the ordinary flags.
# The test programs that link these libraries link them as SETUP.exe does;
# their own sources keep GoogleTest's ordinary flags (it reports through
# exceptions when asked to, and its headers read RTTI): nothing they throw
# passes through the libraries' frames.
function(yb_setup_code target)
    if(WIN32)
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
            -fno-asynchronous-unwind-tables -fno-unwind-tables)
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
    add_compile_options($<${_yb_gnu_like}:-ffunction-sections> $<${_yb_gnu_like}:-fdata-sections>)
endif()

# GoogleTest: on the host Debian's package (or any that find_package
# finds); on the Windows side built from its sources with the cross compiler
# (YB_GOOGLETEST_DIR, Debian's /usr/src/googletest), or, without them, an
# installed package built for that compiler (MSYS2's mingw-w64-i686-gtest).
set(YB_GOOGLETEST_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built for the Windows tests (when there is no GoogleTest package for the compiler)")
macro(yb_find_googletest)
    if(WIN32 AND NOT TARGET GTest::gtest_main AND EXISTS ${YB_GOOGLETEST_DIR}/CMakeLists.txt)
        if(NOT TARGET gtest)
            set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
            set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
            set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
            add_subdirectory(${YB_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        endif()
        if(NOT TARGET GTest::gtest_main)
            add_library(GTest::gtest ALIAS gtest)
            add_library(GTest::gtest_main ALIAS gtest_main)
        endif()
    elseif(NOT TARGET GTest::gtest_main)
        find_package(GTest)
        if(NOT GTest_FOUND)
            message(FATAL_ERROR "GoogleTest not found (neither sources in YB_GOOGLETEST_DIR=${YB_GOOGLETEST_DIR} "
                                "nor a package): install it (Debian: googletest, libgtest-dev), give "
                                "-DYB_GOOGLETEST_DIR=FOLDER, or build without the tests: -DYB_BUILD_TESTS=OFF")
        endif()
    endif()
    include(GoogleTest)
endmacro()

# Every Windows test runs under Wine in a prefix of its own, wine/NAME in the
# build tree, which scripts/wine-prefix copies from the tree's template
# prefix (wine/template, made once) when the test first starts a program:
# the tests run side by side (ctest -j), each with its own Wine server, and
# what one leaves in its prefix (registry values, its temporary folder) no
# other sees. Each display test has an Xvfb of its own as well.
#   yb_wine_test_prefix(test...): a test that runs scripts/wine-run gets its prefix.
function(yb_wine_test_prefix)
    foreach(_test ${ARGN})
        set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT "YB_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/${_test}"
                                                               "YB_WINEPREFIX_TEMPLATE=${CMAKE_BINARY_DIR}/wine/template")
    endforeach()
endfunction()

# A Windows test program, run under Wine (the build's emulator, scripts/wine-run).
#   yb_add_wine_test(name target [program arguments...])
function(yb_add_wine_test name target)
    add_test(NAME ${name} COMMAND ${target} ${ARGN})
    yb_wine_test_prefix(${name})
endfunction()

# A small filesystem of KIB kibibytes mounted at DIR for the tests that
# require the fixture FIXTURE (a full disk on purpose), by the tests
# FIXTURE_mount and FIXTURE_umount. Mounting needs root; without it nothing
# is mounted and the tests that need it find no small filesystem there and
# report themselves skipped.
#   yb_add_small_disk(fixture dir kib)
function(yb_add_small_disk fixture dir kib)
    add_test(NAME ${fixture}_mount COMMAND ${PROJECT_SOURCE_DIR}/scripts/small-disk mount ${dir} ${kib})
    add_test(NAME ${fixture}_umount COMMAND ${PROJECT_SOURCE_DIR}/scripts/small-disk umount ${dir})
    set_tests_properties(${fixture}_mount PROPERTIES FIXTURES_SETUP ${fixture} SKIP_RETURN_CODE 77)
    set_tests_properties(${fixture}_umount PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

# A Windows test that needs a display: it gets an Xvfb of its own, with a
# Wine virtual desktop of SCREEN (WxH, default 1024x768) as primary display.
#   yb_add_wine_display_test(name target [SCREEN WxH] [program arguments...])
function(yb_add_wine_display_test name target)
    cmake_parse_arguments(PARSE_ARGV 2 _yb "" "SCREEN" "")
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run --display ${_yb_SCREEN}
                     $<TARGET_FILE:${target}> ${_yb_UNPARSED_ARGUMENTS})
    yb_wine_test_prefix(${name})
endfunction()
