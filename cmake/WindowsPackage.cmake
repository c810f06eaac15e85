# The program's icon, as Windows shows it in Explorer and on the taskbar: icon group 1
# of its resources, made from the same pictures as the window's icon.
enable_language(RC)
set(Z808_ICO "${PROJECT_BINARY_DIR}/resources/zundra808.ico")
add_custom_command(
  OUTPUT "${Z808_ICO}"
  COMMAND "${Z808_EMBED}" --ico "${Z808_ICO}"
    "${PROJECT_SOURCE_DIR}/resources/icon-16.png" "${PROJECT_SOURCE_DIR}/resources/icon-32.png"
    "${PROJECT_SOURCE_DIR}/resources/icon-48.png" "${PROJECT_SOURCE_DIR}/resources/icon-256.png"
  DEPENDS z808-embed "${PROJECT_SOURCE_DIR}/resources/icon-16.png" "${PROJECT_SOURCE_DIR}/resources/icon-32.png"
    "${PROJECT_SOURCE_DIR}/resources/icon-48.png" "${PROJECT_SOURCE_DIR}/resources/icon-256.png"
  COMMENT "Making the program's icon"
  VERBATIM)
file(WRITE "${PROJECT_BINARY_DIR}/resources/zundra808.rc" "1 ICON \"${Z808_ICO}\"\n")
set_source_files_properties("${PROJECT_BINARY_DIR}/resources/zundra808.rc" PROPERTIES OBJECT_DEPENDS "${Z808_ICO}")
target_sources(zundra808-jack PRIVATE "${PROJECT_BINARY_DIR}/resources/zundra808.rc")

# The Windows build packed for users: the program, the two plugins and a short text on
# where each goes, in build-folder/zundra808-VERSION-windows-x64.zip.
set(Z808_PACKAGE_NAME "zundra808-${PROJECT_VERSION}-windows-x64")
set(Z808_PACKAGE_DIR "${PROJECT_BINARY_DIR}/package/${Z808_PACKAGE_NAME}")
set(Z808_PACKAGE_ZIP "${PROJECT_BINARY_DIR}/${Z808_PACKAGE_NAME}.zip")
set(VERSION "${PROJECT_VERSION}")
configure_file("${PROJECT_SOURCE_DIR}/resources/windows/INSTALL.txt" "${PROJECT_BINARY_DIR}/package/INSTALL.txt" @ONLY)
# Windows users read it in Notepad: CR LF line ends.
file(READ "${PROJECT_BINARY_DIR}/package/INSTALL.txt" z808_install_text)
string(REPLACE "\n" "\r\n" z808_install_text "${z808_install_text}")
file(WRITE "${PROJECT_BINARY_DIR}/package/INSTALL-crlf.txt" "${z808_install_text}")

add_custom_command(
  OUTPUT "${Z808_PACKAGE_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${Z808_PACKAGE_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${Z808_PACKAGE_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E copy $<TARGET_FILE:zundra808-jack> "${Z808_PACKAGE_DIR}/zundra808.exe"
  COMMAND "${CMAKE_COMMAND}" -E copy $<TARGET_FILE:zundra808-clap> "${Z808_PACKAGE_DIR}/zundra808.clap"
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${PROJECT_BINARY_DIR}/bin/zundra808.vst3"
    "${Z808_PACKAGE_DIR}/zundra808.vst3"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_BINARY_DIR}/package/INSTALL-crlf.txt"
    "${Z808_PACKAGE_DIR}/INSTALL.txt"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${Z808_PACKAGE_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E chdir "${PROJECT_BINARY_DIR}/package"
    "${CMAKE_COMMAND}" -E tar cf "${Z808_PACKAGE_ZIP}" --format=zip "${Z808_PACKAGE_NAME}"
  DEPENDS zundra808-jack zundra808-clap zundra808-vst3
    "${PROJECT_BINARY_DIR}/package/INSTALL-crlf.txt"
  COMMENT "Packing ${Z808_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(windows-package ALL DEPENDS "${Z808_PACKAGE_ZIP}")
