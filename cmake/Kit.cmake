# The kit for publishers who work on Windows: ybsetup.exe, ybpack.exe, the
# updater's stub and a README (Japanese and English, CRLF), in kit/ of the
# build tree, and the same four files in one zip beside it
# (setup-kit-VERSION.zip). Nothing in it needs installing or a compiler.

set(YB_KIT_DIR ${CMAKE_BINARY_DIR}/kit)
set(YB_KIT_ZIP ${CMAKE_BINARY_DIR}/setup-kit-${PROJECT_VERSION}.zip)
set(YB_KIT_README ${YB_KIT_DIR}/README.txt)
configure_file(${PROJECT_SOURCE_DIR}/kit/README.txt ${YB_KIT_README} @ONLY NEWLINE_STYLE CRLF)

set(_kit_files ybsetup.exe ybpack.exe setup-stub.exe README.txt)
# Fixed times in the zip, so that the same sources give the same bytes.
add_custom_command(OUTPUT ${YB_KIT_ZIP}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ybsetup> $<TARGET_FILE:ybpack>
            $<TARGET_FILE:setup> ${YB_KIT_DIR}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${YB_KIT_ZIP} --format=zip "--mtime=2000-01-01 00:00:00 UTC" ${_kit_files}
    WORKING_DIRECTORY ${YB_KIT_DIR}
    DEPENDS ybsetup ybpack setup ${YB_KIT_README}
    COMMENT "Putting the Windows kit together in ${YB_KIT_DIR} and ${YB_KIT_ZIP}"
    VERBATIM)
add_custom_target(kit ALL DEPENDS ${YB_KIT_ZIP})
