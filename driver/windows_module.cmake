# The shipped 32-bit Windows DLL, vexon_Keyence_KV1000.dll: the same driver
# objects as every other build, plus the load hook, the export list and the
# version resource. C and C++ runtimes are linked in statically (toolchain
# flags), so the DLL needs only Windows system DLLs and the host's Pelkor.dll.
include(${PROJECT_SOURCE_DIR}/cmake/WindowsVersionResource.cmake)

set_target_properties(vexon_Keyence_KV1000 PROPERTIES
  PREFIX ""
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/vexon_Keyence_KV1000.def)
# The load hook belongs to the module alone: test programs link
# kv_driver_core and have no DllMain.
target_sources(vexon_Keyence_KV1000 PRIVATE dll_main.cpp vexon_Keyence_KV1000.def)
target_include_directories(vexon_Keyence_KV1000 PRIVATE ${PROJECT_SOURCE_DIR}/include)
kv_add_version_resource(vexon_Keyence_KV1000 "KV-1000 series controller driver (ASCII command set, serial)")

# The eight host functions are imported by name from whatever Pelkor.dll the
# host provides: the import library is made from our own list of them, not
# from the Pelkor.dll built here.
set(kv_pelkor_imports_file ${CMAKE_CURRENT_BINARY_DIR}/libPelkor_imports.a)
add_custom_command(
  OUTPUT ${kv_pelkor_imports_file}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${CMAKE_CURRENT_SOURCE_DIR}/pelkor_imports.def
          --dllname Pelkor.dll --output-lib ${kv_pelkor_imports_file}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pelkor_imports.def
  COMMENT "Import library for Pelkor.dll"
  VERBATIM)
add_custom_target(kv_pelkor_imports_lib DEPENDS ${kv_pelkor_imports_file})
add_library(kv_pelkor_import STATIC IMPORTED GLOBAL)
set_target_properties(kv_pelkor_import PROPERTIES IMPORTED_LOCATION ${kv_pelkor_imports_file})
add_dependencies(kv_pelkor_import kv_pelkor_imports_lib)
target_link_libraries(vexon_Keyence_KV1000 PRIVATE kv_pelkor_import)
