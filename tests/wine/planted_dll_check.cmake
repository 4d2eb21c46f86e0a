# The programs never load a DLL planted beside them: copies of kestrav.exe and kestrav-cli.exe in a folder
# that also holds hid.dll and cfgmgr32.dll (system DLLs, not KnownDLLs, that the programs use) which mark
# their own loading. kestrav-cli.exe --version runs only what the loader runs before main (the imports),
# kestrav-cli.exe hid-list hidapi's run-time loads;
# kestrav.exe runs whole through kestrav_program_run with the stand-in runtime (its DPI monitor loads hid.dll
# and cfgmgr32.dll through hidapi, its hotplug watcher hid.dll). No marker may appear.
#   cmake -DEMULATOR=wine|args -DKESTRAV=<kestrav.exe> -DCLI=<kestrav-cli.exe> -DPLANTED=<planted DLL>
#         -DPROGRAM_RUN=<kestrav_program_run.exe> -DRUNTIME=<stand-in runtime folder> -DDIR=<scratch folder>
#         -P planted_dll_check.cmake
# (EMULATOR's words are separated by '|': a ';' list would be split on the way in.)
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(folder "${DIR}/planted")
set(planted_names hid.dll cfgmgr32.dll)
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")
file(COPY "${KESTRAV}" "${CLI}" DESTINATION "${folder}")
foreach(name IN LISTS planted_names)
  file(COPY_FILE "${PLANTED}" "${folder}/${name}")
endforeach()

function(expect_no_marker after)
  file(GLOB markers "${folder}/*.loaded")
  if(markers)
    message(FATAL_ERROR "${after} loaded the DLL planted beside it: ${markers}")
  endif()
endfunction()

get_filename_component(cli_name "${CLI}" NAME)
execute_process(COMMAND ${emulator} "${folder}/${cli_name}" --version OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${cli_name} --version failed (${rc}): ${printed}")
endif()
expect_no_marker("${cli_name} --version")
# hid-list runs hidapi's enumeration, which loads hid.dll and cfgmgr32.dll by name (under Wine its hid_init
# fails after those loads, so the tool's status is not looked at). Found by trying it: the tool loaded the
# planted copies until it restricted the search to System32 first.
execute_process(COMMAND ${emulator} "${folder}/${cli_name}" hid-list OUTPUT_VARIABLE printed ERROR_VARIABLE printed
                RESULT_VARIABLE rc)
expect_no_marker("${cli_name} hid-list")

get_filename_component(kestrav_name "${KESTRAV}" NAME)
execute_process(COMMAND ${emulator} "${PROGRAM_RUN}" "${folder}/${kestrav_name}" "${RUNTIME}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${kestrav_name} did not run from the folder (${rc}):\n${out}${err}")
endif()
expect_no_marker("${kestrav_name}")
file(REMOVE_RECURSE "${folder}")
message(STATUS "neither program loaded ${planted_names} from its own folder")
