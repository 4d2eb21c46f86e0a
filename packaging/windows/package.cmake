# The Windows packages, made with the program (part of ALL) in ${CMAKE_BINARY_DIR}/package:
#   kestrav-X.Y.Z-win64.zip   target kestrav_zip: a folder kestrav-X.Y.Z/ to unpack anywhere (cmake -E tar,
#                             so no zip tool is needed)
#   kestrav-X.Y.Z-setup.exe   target kestrav_installer: the per-machine installer, made by makensis from
#                             packaging/windows/kestrav.nsi
# Both hold the same files: kestrav.exe and kestrav-cli.exe (their symbols stripped: the debug sections come
# from the MinGW runtime and only make the download bigger) and README.txt, LICENSE.txt and THIRD-PARTY.txt,
# the repository's texts with Windows line ends. X.Y.Z is PROJECT_VERSION. Included by the top CMakeLists
# on WIN32 once the programs' targets exist and before the tests, which find the packages through
# KESTRAV_PACKAGE_ZIP, KESTRAV_PACKAGE_SETUP and KESTRAV_PACKAGE_STAGE (the packaged files, unpacked).
if(NOT TARGET kestrav OR NOT TARGET kestrav-cli)
  message(STATUS "Windows packages: none, the desktop program is not built (KESTRAV_BUILD_APP is OFF)")
  return()
endif()

find_program(KESTRAV_MAKENSIS makensis)
if(NOT KESTRAV_MAKENSIS)
  message(FATAL_ERROR "makensis (NSIS) was not found; the Windows installer kestrav-${PROJECT_VERSION}-setup.exe "
                      "is built with it. Install it with scripts/deps.sh (the Debian package nsis, listed in "
                      "scripts/packages/windows.txt), or name it with -DKESTRAV_MAKENSIS=/path/to/makensis.")
endif()

set(KESTRAV_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(_kestrav_folder kestrav-${PROJECT_VERSION})
set(_kestrav_stage_root ${KESTRAV_PACKAGE_DIR}/stage)
set(KESTRAV_PACKAGE_STAGE ${_kestrav_stage_root}/${_kestrav_folder})
set(KESTRAV_PACKAGE_ZIP ${KESTRAV_PACKAGE_DIR}/kestrav-${PROJECT_VERSION}-win64.zip)
set(KESTRAV_PACKAGE_SETUP ${KESTRAV_PACKAGE_DIR}/kestrav-${PROJECT_VERSION}-setup.exe)
set(_kestrav_nsi ${PROJECT_SOURCE_DIR}/packaging/windows/kestrav.nsi)
set(_kestrav_icon ${PROJECT_SOURCE_DIR}/src/resources/windows/kestrav.ico)

# The packaged files, staged in stage/kestrav-X.Y.Z/ by one target that the zip and the installer both wait
# for (with Makefiles, two targets that each ran the staging commands could run them at the same time).
set(_kestrav_staged)
foreach(program kestrav kestrav-cli)
  set(_kestrav_out ${KESTRAV_PACKAGE_STAGE}/${program}.exe)
  if(CMAKE_STRIP)
    set(_kestrav_copy ${CMAKE_STRIP} --strip-all -o ${_kestrav_out} $<TARGET_FILE:${program}>)
  else()
    set(_kestrav_copy ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${_kestrav_out})
  endif()
  add_custom_command(OUTPUT ${_kestrav_out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRAV_PACKAGE_STAGE}
                     COMMAND ${_kestrav_copy}
                     DEPENDS ${program}
                     COMMENT "Staging ${program}.exe for the Windows packages" VERBATIM)
  list(APPEND _kestrav_staged ${_kestrav_out})
endforeach()
foreach(text "README.md;README.txt" "LICENSE;LICENSE.txt" "THIRD-PARTY.md;THIRD-PARTY.txt")
  list(GET text 0 _kestrav_in)
  list(GET text 1 _kestrav_name)
  add_custom_command(OUTPUT ${KESTRAV_PACKAGE_STAGE}/${_kestrav_name}
                     COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${_kestrav_in}
                             -DOUT=${KESTRAV_PACKAGE_STAGE}/${_kestrav_name}
                             -P ${PROJECT_SOURCE_DIR}/packaging/windows/windows_text.cmake
                     DEPENDS ${PROJECT_SOURCE_DIR}/${_kestrav_in} ${PROJECT_SOURCE_DIR}/packaging/windows/windows_text.cmake
                     COMMENT "Staging ${_kestrav_name} for the Windows packages" VERBATIM)
  list(APPEND _kestrav_staged ${KESTRAV_PACKAGE_STAGE}/${_kestrav_name})
endforeach()
add_custom_target(kestrav_package_files DEPENDS ${_kestrav_staged})

# The zip names the files one by one: a file left in the stage by an earlier build never travels.
set(_kestrav_zip_members)
foreach(file IN LISTS _kestrav_staged)
  get_filename_component(_kestrav_name ${file} NAME)
  list(APPEND _kestrav_zip_members ${_kestrav_folder}/${_kestrav_name})
endforeach()
add_custom_command(OUTPUT ${KESTRAV_PACKAGE_ZIP}
                   COMMAND ${CMAKE_COMMAND} -E rm -f ${KESTRAV_PACKAGE_ZIP}
                   COMMAND ${CMAKE_COMMAND} -E tar cf ${KESTRAV_PACKAGE_ZIP} --format=zip -- ${_kestrav_zip_members}
                   WORKING_DIRECTORY ${_kestrav_stage_root}
                   DEPENDS ${_kestrav_staged}
                   COMMENT "Packing kestrav-${PROJECT_VERSION}-win64.zip" VERBATIM)
add_custom_target(kestrav_zip ALL DEPENDS ${KESTRAV_PACKAGE_ZIP})
add_dependencies(kestrav_zip kestrav_package_files)

# -WX: a warning (an unused variable, a file not found by a wildcard, ...) fails the build.
add_custom_command(OUTPUT ${KESTRAV_PACKAGE_SETUP}
                   COMMAND ${KESTRAV_MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION}
                           -DVERSION_QUAD=${KESTRAV_VERSION_QUAD} -DSTAGE=${KESTRAV_PACKAGE_STAGE}
                           -DICON=${_kestrav_icon} -DOUTFILE=${KESTRAV_PACKAGE_SETUP} ${_kestrav_nsi}
                   DEPENDS ${_kestrav_staged} ${_kestrav_nsi} ${_kestrav_icon}
                   COMMENT "Making kestrav-${PROJECT_VERSION}-setup.exe with makensis" VERBATIM)
add_custom_target(kestrav_installer ALL DEPENDS ${KESTRAV_PACKAGE_SETUP})
add_dependencies(kestrav_installer kestrav_package_files)
