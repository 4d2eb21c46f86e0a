# The Windows shell: WebView2 hosted through our own declarations of its COM interfaces (the SDK is not
# available), and the executable's resources (manifest, version record, icon). Included by this folder's
# CMakeLists on WIN32.
add_library(kestrav_shell STATIC win32_webview2_shell.cpp)
target_include_directories(kestrav_shell PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(kestrav_shell PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
target_link_libraries(kestrav_shell
  PUBLIC kestrav_shell_core kestrav_util
  PRIVATE Threads::Threads ole32 shlwapi shell32 user32 gdi32 advapi32 kestrav_warnings)

# The program: windows subsystem (no console), manifest, version record and icon compiled with windres.
# `kestrav` is defined by the host (src/lib/CMakeLists.txt). The resource script and the manifest carry
# PROJECT_VERSION (the version record has four numbers: the fourth is PROJECT_VERSION_TWEAK, or 0); they are
# configured into the build folder next to a copy of the icon, since windres finds the files a script names
# in the script's own folder.
if(TARGET kestrav)
  set(_kestrav_resources ${PROJECT_SOURCE_DIR}/src/resources/windows)
  set(_kestrav_built_resources ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(_kestrav_tweak 0)
  if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
    set(_kestrav_tweak ${PROJECT_VERSION_TWEAK})
  endif()
  set(KESTRAV_VERSION_COMMAS
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${_kestrav_tweak}")
  set(KESTRAV_VERSION_QUAD
      "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${_kestrav_tweak}")
  configure_file(${_kestrav_resources}/kestrav.rc.in ${_kestrav_built_resources}/kestrav.rc @ONLY)
  configure_file(${_kestrav_resources}/kestrav.exe.manifest.in ${_kestrav_built_resources}/kestrav.exe.manifest
                 @ONLY)
  configure_file(${_kestrav_resources}/kestrav.ico ${_kestrav_built_resources}/kestrav.ico COPYONLY)
  target_sources(kestrav PRIVATE ${_kestrav_built_resources}/kestrav.rc)
  set_source_files_properties(${_kestrav_built_resources}/kestrav.rc PROPERTIES
    OBJECT_DEPENDS "${_kestrav_built_resources}/kestrav.exe.manifest;${_kestrav_built_resources}/kestrav.ico")
  set_target_properties(kestrav PROPERTIES WIN32_EXECUTABLE ON)
endif()
