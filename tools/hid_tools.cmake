# The HID tools of kestrav-cli: dpi-decode, descriptor, device-ids, hid-list, dpi-monitor.
target_sources(kestrav-cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cli_hid.cpp)
if(WIN32)
  # Console control handler for Ctrl-C; comes with the Windows program.
  target_sources(kestrav-cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win32_cli_interrupt.cpp)
else()
  target_sources(kestrav-cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/linux_cli_interrupt.cpp)
endif()
target_include_directories(kestrav-cli PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR})
target_link_libraries(kestrav-cli PRIVATE kestrav_dpi)
