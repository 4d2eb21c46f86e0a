# The application host (run, setup_host, the close handler, the compiled-in configuration) and the
# `kestrav` executable. Included by this folder's CMakeLists; the shell and the platform's capture thread
# are defined in src/shell and src/raw_input.
if(NOT KESTRAV_BUILD_APP)
  return()
endif()

add_library(kestrav_host STATIC host.cpp app_config.cpp)
target_include_directories(kestrav_host PUBLIC ${PROJECT_SOURCE_DIR}/src)
# Developer tools in debug builds only.
target_compile_definitions(kestrav_host PRIVATE KESTRAV_DEVTOOLS=$<IF:$<CONFIG:Debug>,1,0>)
target_link_libraries(kestrav_host
  PUBLIC kestrav_commands kestrav_shell kestrav_page_assets kestrav_capture_thread kestrav_dpi
  PRIVATE kestrav_warnings)

add_executable(kestrav ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(kestrav PRIVATE kestrav_host kestrav_warnings)
# At the top of the build folder, where scripts/run.sh and the tests look for it.
set_target_properties(kestrav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
