# The Windows build makes its resources with tools that run on the host:
# ybpack (packs the game's files), ybsamples (the sample game files), ybicon
# (the application icon), ybdigest (the digest resources) and ybsetup
# (SETUP.exe from the updater's stub and the payloads). They are built from
# this same source tree by the host compiler, in build/windows/host, before
# anything that needs them.
include(ExternalProject)

# On a Windows host they are Windows programs too, built by its own compiler.
set(YB_HOST_DIR ${CMAKE_BINARY_DIR}/host)
set(_exe "")
if(CMAKE_HOST_WIN32)
    set(_exe .exe)
endif()
set(YBPACK ${YB_HOST_DIR}/tools/ybpack${_exe})
set(YBSAMPLES ${YB_HOST_DIR}/tools/ybsamples${_exe})
set(YBICON ${YB_HOST_DIR}/tools/ybicon${_exe})
set(YBDIGEST ${YB_HOST_DIR}/tools/ybdigest${_exe})
set(YBFLIP ${YB_HOST_DIR}/tools/ybflip${_exe})
set(YBSETUP ${YB_HOST_DIR}/tools/ybsetup${_exe})
# The GUI tests' SETUP.exe with faults (tests/gui/fixtures).
set(YBFAULT ${YB_HOST_DIR}/tests/gui/fixtures/ybfault${_exe})

ExternalProject_Add(host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${YB_HOST_DIR}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DYB_HOST_TOOLS_ONLY=ON -DYB_BUILD_TESTS=${YB_BUILD_TESTS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${YBPACK} ${YBSAMPLES} ${YBICON} ${YBDIGEST} ${YBFLIP} ${YBSETUP} ${YBFAULT}
    USES_TERMINAL_BUILD ON)
