# The Windows shell: WebView2 hosted through our own declarations of its COM interfaces (the SDK is not
# available), and the executable's resources (manifest, version record, icon). Included by this folder's
# CMakeLists on WIN32.
add_library(kestrav_shell STATIC
  win32_dpi_awareness.cpp
  win32_folder_trust.cpp
  win32_webview2_runtime.cpp
  win32_host_window.cpp
  win32_save_dialog.cpp
  win32_webview2_shell.cpp)
target_include_directories(kestrav_shell PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(kestrav_shell PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
target_link_libraries(kestrav_shell
  PUBLIC kestrav_shell_core kestrav_util
  PRIVATE Threads::Threads ole32 uuid shlwapi shell32 user32 gdi32 advapi32 kestrav_warnings)

# The program: windows subsystem (no console), manifest, version record and icon compiled with windres.
# `kestrav` is defined by the host (src/lib/CMakeLists.txt). The resource script and the manifest carry the
# project's version (KESTRAV_VERSION_COMMAS and KESTRAV_VERSION_QUAD, set in the top CMakeLists.txt); they
# are configured into the build folder next to a copy of the icon, since windres finds the files a script
# names in the script's own folder.
if(TARGET kestrav)
  set(_kestrav_resources ${PROJECT_SOURCE_DIR}/src/resources/windows)
  set(_kestrav_built_resources ${CMAKE_CURRENT_BINARY_DIR}/resources)
  configure_file(${_kestrav_resources}/kestrav.rc.in ${_kestrav_built_resources}/kestrav.rc @ONLY)
  configure_file(${_kestrav_resources}/kestrav.exe.manifest.in ${_kestrav_built_resources}/kestrav.exe.manifest
                 @ONLY)
  configure_file(${_kestrav_resources}/kestrav.ico ${_kestrav_built_resources}/kestrav.ico COPYONLY)
  target_sources(kestrav PRIVATE ${_kestrav_built_resources}/kestrav.rc)
  set_source_files_properties(${_kestrav_built_resources}/kestrav.rc PROPERTIES
    OBJECT_DEPENDS "${_kestrav_built_resources}/kestrav.exe.manifest;${_kestrav_built_resources}/kestrav.ico")
  set_target_properties(kestrav PROPERTIES WIN32_EXECUTABLE ON)
endif()
