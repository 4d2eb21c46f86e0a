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
# `kestrav` is defined by the host (src/lib/CMakeLists.txt).
if(TARGET kestrav)
  target_sources(kestrav PRIVATE ${PROJECT_SOURCE_DIR}/src/resources/windows/kestrav.rc)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/resources/windows/kestrav.rc PROPERTIES
    OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/src/resources/windows/kestrav.exe.manifest;${PROJECT_SOURCE_DIR}/src/resources/windows/kestrav.ico")
  set_target_properties(kestrav PROPERTIES WIN32_EXECUTABLE ON)
endif()
