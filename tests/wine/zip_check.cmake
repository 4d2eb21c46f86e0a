# The portable zip as a user gets it: exactly the five files inside one folder kestrav-VERSION/, the texts
# being the repository's with Windows line ends, and the programs working from the unpacked folder under
# Wine (kestrav-cli.exe --version, kestrav.exe's version record).
#   cmake -DEMULATOR=wine|args -DZIP=... -DVERSION=X.Y.Z -DSOURCE_DIR=<repository> -DVERSION_RECORD=<exe>
#         -DDIR=<scratch folder> -P zip_check.cmake
# (EMULATOR's words are separated by '|': a ';' list would be split on the way in.)
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(folder "kestrav-${VERSION}")
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "no ${ZIP}: build the target kestrav_zip first")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${ZIP}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list ${ZIP}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" members "${listing}")
list(SORT members)
set(expected ${folder}/LICENSE.txt ${folder}/README.txt ${folder}/THIRD-PARTY.txt ${folder}/kestrav-cli.exe
    ${folder}/kestrav.exe)
list(SORT expected)
if(NOT members STREQUAL expected)
  message(FATAL_ERROR "${ZIP} holds\n  ${members}\ninstead of\n  ${expected}")
endif()

set(unpacked "${DIR}/unzipped")
file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ZIP}" WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()

foreach(pair "README.md;README.txt" "LICENSE;LICENSE.txt" "THIRD-PARTY.md;THIRD-PARTY.txt")
  list(GET pair 0 source)
  list(GET pair 1 packed)
  # file(READ) turns CR LF into LF: the line ends are checked in the bytes, one "xx " per byte.
  file(READ "${unpacked}/${folder}/${packed}" bytes HEX)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
  string(REPLACE "0d 0a " "" bytes "${bytes}")
  if(bytes MATCHES "(^| )0[ad] ")
    message(FATAL_ERROR "${packed}: a line ends without CR LF")
  endif()
  file(READ "${SOURCE_DIR}/${source}" original)
  file(READ "${unpacked}/${folder}/${packed}" text)
  if(NOT text STREQUAL original)
    message(FATAL_ERROR "${packed} is not ${source} with Windows line ends")
  endif()
endforeach()

execute_process(COMMAND ${emulator} "${unpacked}/${folder}/kestrav-cli.exe" --version
                OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
string(STRIP "${printed}" printed)
if(NOT rc EQUAL 0 OR NOT printed STREQUAL "Kestrav ${VERSION}")
  message(FATAL_ERROR "the unpacked kestrav-cli.exe --version printed \"${printed}\" (exit ${rc})")
endif()
execute_process(COMMAND ${emulator} "${VERSION_RECORD}" "${unpacked}/${folder}/kestrav.exe" "${VERSION}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unpacked kestrav.exe's version record is not ${VERSION}")
endif()
file(REMOVE_RECURSE "${unpacked}")
message(STATUS "${ZIP}: ${folder}/ with the five files, texts with CR LF, the programs say ${VERSION}")
