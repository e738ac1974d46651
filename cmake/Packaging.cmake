# The release archive. On Windows builds a ZIP with, in bin/, the driver
# module vexon_Keyence_KV1000.dll, Pelkor.dll, kvhost.exe and kvclient.dll
# (the C interface), in include/vexon/ the public headers, in lib/ the MinGW
# import libraries of Pelkor.dll and kvclient.dll, and README-windows.md and
# kvhost.md at the top; Linux builds make a .tar.gz.
#   (cd build/windows && cpack)
# Each program and library installs itself beside its target (driver/,
# hostlib/<impl>/, tools/<tool>/); here: the public headers of both.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vexon DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
# The ZIP's users get a README of their own (what is in it, where the DLLs
# go, kvhost.exe and troubleshooting) and kvhost's reference; docs/windows.md
# is about building and testing, from the source tree.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows-zip-readme.md DESTINATION . RENAME README-windows.md)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/kvhost.md DESTINATION .)
endif()

set(CPACK_PACKAGE_NAME vexon_Keyence_KV1000)
set(CPACK_PACKAGE_VENDOR vexon)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KV-1000 series controller driver module, host library and command-line host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Shipped without symbols; the build tree keeps the unstripped files.
set(CPACK_STRIP_FILES TRUE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
include(CPack)
