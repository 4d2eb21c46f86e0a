# The platform's capture thread, "raw-input-capture" (capture_thread.hpp). Included by this folder's
# CMakeLists; each branch defines `kestrav_capture_thread`, which the application host links.
if(NOT KESTRAV_BUILD_APP)
  return()
endif()
find_package(Threads REQUIRED)
if(WIN32)
  # Windows: hidden window, raw input and the low-level mouse hook (win32_capture_thread.cpp). user32 and
  # kernel32 are linked by default with MinGW-w64.
  add_library(kestrav_capture_thread STATIC win32_capture_thread.cpp)
  target_include_directories(kestrav_capture_thread PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(kestrav_capture_thread PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  target_link_libraries(kestrav_capture_thread PUBLIC kestrav_capture kestrav_util user32 PRIVATE kestrav_warnings)
else()
  # Linux/X11: XRecord for the core pointer events, XInput2 raw events for wheel and report rate.
  find_package(X11 REQUIRED COMPONENTS Xi Xtst)
  add_library(kestrav_capture_thread STATIC x11_capture_thread.cpp)
  target_include_directories(kestrav_capture_thread PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kestrav_capture_thread
    PUBLIC kestrav_capture
    PRIVATE X11::X11 X11::Xi X11::Xtst Threads::Threads kestrav_warnings)
endif()
