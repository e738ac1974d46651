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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KV-1000 controller driver, host library, kvhost, kv-sim and kvgate")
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

# The Debian package, for a plant's machines (scripts/package-deb builds,
# checks and installs it):
#   cpack -G DEB --config build/dev/CPackConfig.cmake
# Everything `cmake --install` puts in the prefix, under /usr, and what
# only the package has (packaging/): kvgate's template unit, /etc/kvgate,
# the kvgate user made by the maintainer scripts, the copyright and
# changelog, and the documentation with example configurations.
if(NOT WIN32)
  set(KV_DEB_MAINTAINER "vexon packaging <packaging@vexon.example>")
  set(CPACK_DEBIAN_PACKAGE_NAME vexon-kv1000)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KV_DEB_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "The KV-1000 driver module and host library, and the programs over them:
kvhost reads, writes and forces a controller's devices from a shell;
kv-sim is a simulated controller on a pseudo-terminal; kvgate serves a
controller's devices over Modbus TCP, MQTT and Sparkplug B, with a live
page and Prometheus metrics, run by systemd as kvgate@LINE, one instance
per serial line.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The maintainer scripts' adduser, deluser and delgroup.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/deb/postinst
                                         ${PROJECT_SOURCE_DIR}/packaging/deb/prerm
                                         ${PROJECT_SOURCE_DIR}/packaging/deb/postrm
                                         ${PROJECT_SOURCE_DIR}/packaging/deb/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
                 @ONLY)
  set(KV_DEB_SOURCE ${PROJECT_SOURCE_DIR})
  set(KV_DEB_BINARY ${CMAKE_BINARY_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/staging.cmake.in ${CMAKE_BINARY_DIR}/packaging/staging.cmake
                 @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/staging.cmake)
endif()
include(CPack)
