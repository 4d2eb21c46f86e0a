# The installer in the test prefix (a Wine prefix runs programs as administrator, so the per-machine install
# works as on Windows with the UAC prompt accepted):
# - with its pages, under four registrations of the WebView2 Runtime (none, for the user only, too old,
#   current): what the message box and the details say;
# - silently (/S): the folder made administrators' alone by System32's icacls, with exactly the arguments
#   kestrav.nsi gives, before any file is in it; the files in Program Files\Kestrav, byte for byte those of
#   the zip; the Start-menu shortcut for all users; the Apps & Features entry in the 64-bit registry view; the
#   installed kestrav-cli.exe --version and kestrav.exe's version record; installed again over itself;
# - refused: a failing icacls (nothing installed), a folder that holds other files;
# - the registered QuietUninstallString: every file, the web view's data, the folder, the shortcut and the
#   entry gone.
# NOTE: Wine keeps no ACL (SetNamedSecurityInfoW succeeds and changes nothing) and its icacls does nothing,
# so the folder's security cannot be read back here: ICACLS_STANDIN (icacls_standin.cpp) takes icacls's
# place in the prefix's System32 and records each call.
#   cmake -DMODE=check|cleanup -DEMULATOR=wine|args -DWINEPREFIX=... -DSETUP=... -DVERSION=X.Y.Z
#         -DSTAGE=<folder of the packaged files> -DVERSION_RECORD=<exe> -DINSTALLER_RUN=<exe>
#         -DICACLS_STANDIN=<exe> -P installer_check.cmake
# MODE=cleanup (the test fixture's cleanup, which ctest runs even after a failure) takes out whatever the
# checks put into the prefix; the checks start with it too, after an interrupted run.
# (EMULATOR's words are separated by '|': a ';' list would be split on the way in.)
cmake_policy(SET CMP0007 NEW)
string(REPLACE "|" ";" emulator "${EMULATOR}")
# Wine's shell would add a menu entry to the desktop of the machine for the shortcut: not from a test. And
# Wine runs its own icacls in place of a native one in System32 unless told otherwise.
set(ENV{WINEDLLOVERRIDES} "winemenubuilder.exe=d;icacls.exe=n")
set(wine ${emulator})

set(install_dir "${WINEPREFIX}/drive_c/Program Files/Kestrav")
set(shortcut "${WINEPREFIX}/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kestrav.lnk")
set(uninstall_key "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrav")
set(webview2_client "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
set(files kestrav.exe kestrav-cli.exe README.txt LICENSE.txt THIRD-PARTY.txt)

# reg VAR ARGS...: runs Wine's reg.exe, its output (without CRs) in VAR and its exit code in VAR_rc.
function(reg var)
  execute_process(COMMAND ${wine} reg ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(REPLACE "\r" "" out "${out}")
  set(${var} "${out}" PARENT_SCOPE)
  set(${var}_rc ${rc} PARENT_SCOPE)
endfunction()

# The WebView2 Runtime's version ("pv") as EdgeUpdate registers it: HKLM in the 32-bit view, or HKCU. An
# empty version removes the value.
function(register_webview2 root version)
  set(view)
  if(root STREQUAL "HKLM")
    set(view /reg:32)
  endif()
  if(version STREQUAL "")
    reg(ignored delete "${root}\\${webview2_client}" /f ${view})
  else()
    reg(ignored add "${root}\\${webview2_client}" /v pv /d "${version}" /f ${view})
    if(NOT ignored_rc EQUAL 0)
      message(FATAL_ERROR "cannot register a WebView2 Runtime ${version} under ${root}")
    endif()
  endif()
endfunction()

# An NSIS uninstaller's copy in the temporary folder (~nsuN.tmp\Un.exe) cannot delete itself: it has
# Windows delete it at the next start (PendingFileRenameOperations). Both go here, the value only when it
# names nothing else.
set(session_manager "HKLM\\System\\CurrentControlSet\\Control\\Session Manager")
function(remove_uninstaller_copies)
  file(GLOB copies LIST_DIRECTORIES true "${WINEPREFIX}/drive_c/users/*/Temp/~nsu*.tmp")
  if(copies)
    file(REMOVE_RECURSE ${copies})
  endif()
  reg(pending query "${session_manager}" /v PendingFileRenameOperations)
  if(pending_rc EQUAL 0 AND pending MATCHES "REG_MULTI_SZ    ([^\n]*)")
    string(REPLACE "\\0" ";" entries "${CMAKE_MATCH_1}")
    list(FILTER entries EXCLUDE REGEX "^$|\\\\~nsu[0-9]*\\.tmp")
    if(NOT entries)
      reg(ignored delete "${session_manager}" /v PendingFileRenameOperations /f)
    endif()
  endif()
endfunction()

# icacls's stand-in: the prefix's own is kept beside it and put back by the cleanup.
set(icacls "${WINEPREFIX}/drive_c/windows/system32/icacls.exe")
set(icacls_saved "${icacls}.kestrav-saved")
set(icacls_log "${WINEPREFIX}/drive_c/kestrav-icacls.log")
set(ENV{KESTRAV_TEST_ICACLS_LOG} "C:\\kestrav-icacls.log")
# A folder that holds something else, where the installer must not go.
set(taken_dir "${WINEPREFIX}/drive_c/KestravTaken")

function(cleanup)
  file(REMOVE_RECURSE "${install_dir}" "${taken_dir}")
  file(REMOVE "${icacls_log}")
  if(EXISTS "${icacls_saved}")
    file(RENAME "${icacls_saved}" "${icacls}")
  endif()
  file(REMOVE "${shortcut}")
  reg(ignored delete "${uninstall_key}" /f)
  reg(ignored delete "${uninstall_key}" /f /reg:32)
  register_webview2(HKLM "")
  register_webview2(HKCU "")
  remove_uninstaller_copies()
endfunction()

if(MODE STREQUAL "cleanup")
  cleanup()
  return()
endif()
if(NOT EXISTS "${SETUP}")
  message(FATAL_ERROR "no ${SETUP}: build the target kestrav_installer first")
endif()
# The prefix as the installer first finds it, with icacls's stand-in in place.
function(fresh_prefix)
  cleanup()
  file(RENAME "${icacls}" "${icacls_saved}")
  file(COPY_FILE "${ICACLS_STANDIN}" "${icacls}")
endfunction()
fresh_prefix()

# The calls the installer made since the log was last emptied, as "program|arguments|entries" items.
function(icacls_calls var)
  set(calls)
  if(EXISTS "${icacls_log}")
    file(STRINGS "${icacls_log}" lines)
    while(lines)
      list(POP_FRONT lines program arguments entries)
      string(REGEX REPLACE "^program: " "" program "${program}")
      string(REGEX REPLACE "^arguments: " "" arguments "${arguments}")
      string(REGEX REPLACE "^entries: " "" entries "${entries}")
      string(TOLOWER "${program}" program)
      list(APPEND calls "${program}|${arguments}|${entries}")
    endwhile()
  endif()
  set(${var} "${calls}" PARENT_SCOPE)
endfunction()

# install_protected NAME FOLDER ENTRIES RESET [ARGS...]: the silent installer (with ARGS) succeeds, having
# called icacls as kestrav.nsi's ProtectInstallFolder does on FOLDER (a Windows path), FOLDER then holding
# ENTRIES entries; System32's icacls each time. RESET: the folder was there, empty, before the installer,
# which then also takes out the folder's own entries.
function(install_protected name folder entries reset)
  file(REMOVE "${icacls_log}")
  execute_process(COMMAND ${wine} "${SETUP}" /S ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: ${SETUP} /S failed (${rc})")
  endif()
  icacls_calls(calls)
  set(program "c:\\windows\\system32\\icacls.exe")
  set(expected "${program}|\"${folder}\" /setowner *S-1-5-32-544 /Q|${entries}")
  if(reset)
    list(APPEND expected "${program}|\"${folder}\" /reset /Q|${entries}")
  endif()
  list(APPEND expected
       "${program}|\"${folder}\" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX /Q|${entries}")
  if(NOT calls STREQUAL expected)
    string(REPLACE ";" "\n  " calls "${calls}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "${name}: the installer's icacls calls (program|arguments|entries in the folder) were\n"
                        "  ${calls}\ninstead of\n  ${expected}")
  endif()
  message(STATUS "${name}: protected, then installed")
endfunction()

# --- What the user is told about the WebView2 Runtime (the installer with its pages) -----------------------
set(url "https://developer.microsoft.com/microsoft-edge/webview2/")
set(advice "Windows 11 has it already. Get it from ${url} (the Evergreen Bootstrapper)")
# run_with_pages HKLM_PV HKCU_PV EXPECTED_SENTENCE: EXPECTED_SENTENCE empty means the runtime is found.
function(run_with_pages hklm hkcu expected)
  register_webview2(HKLM "${hklm}")
  register_webview2(HKCU "${hkcu}")
  execute_process(COMMAND ${wine} "${INSTALLER_RUN}" --pages "${SETUP}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(REPLACE "\r" "" out "${out}")
  set(case "WebView2 Runtime \"${hklm}\" for the machine, \"${hkcu}\" for the user")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${case}: the installer with its pages failed (${rc}):\n${out}")
  endif()
  string(REGEX MATCHALL "message: [^\n]*" messages "${out}")
  string(REGEX MATCHALL "detail: [^\n]*WebView2[^\n]*" details "${out}")
  if(expected STREQUAL "")
    if(messages OR NOT details STREQUAL "detail: Microsoft Edge WebView2 Runtime ${hklm} found.")
      message(FATAL_ERROR "${case}: the runtime should be found without a message:\n${out}")
    endif()
  else()
    set(said "${expected} ${advice} and run it as administrator, then start Kestrav.")
    if(NOT messages STREQUAL "message: ${said}" OR NOT details STREQUAL "detail: ${said}")
      message(FATAL_ERROR "${case}: expected the message box and one line of the details to say\n"
                          "  ${said}\ngot:\n${out}")
    endif()
  endif()
  message(STATUS "${case}: as expected")
endfunction()
run_with_pages("" ""
  "Kestrav needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.")
run_with_pages("0.0.0.0" "120.0.2210.91"
  "Kestrav needs the Microsoft Edge WebView2 Runtime installed for all users. On this computer it is installed for your user account only, and Kestrav, which runs as administrator, does not use that one.")
run_with_pages("86.0.615.99" ""
  "Kestrav needs the Microsoft Edge WebView2 Runtime 86.0.616.0 or newer; this computer has version 86.0.615.99.")
run_with_pages("120.0.2210.91" "" "")
# The silent installation below starts from an empty prefix again.
fresh_prefix()

# --- Where the installer does not go -------------------------------------------------------------------------
# run_refused NAME ARGS...: the silent installer must fail, run icacls never and install nothing.
function(run_refused name)
  file(REMOVE "${icacls_log}")
  execute_process(COMMAND ${wine} "${SETUP}" /S ${ARGN} RESULT_VARIABLE rc)
  icacls_calls(calls)
  if(rc EQUAL 0 OR calls)
    message(FATAL_ERROR "${name}: the installer should refuse (exit ${rc}, icacls calls: ${calls})")
  endif()
  message(STATUS "${name}: refused")
endfunction()
file(WRITE "${taken_dir}/notes.txt" "not Kestrav's")
run_refused("a folder that holds other files" "/D=C:\\KestravTaken")
file(GLOB taken RELATIVE "${taken_dir}" "${taken_dir}/*")
if(NOT taken STREQUAL "notes.txt")
  message(FATAL_ERROR "the refused installation changed ${taken_dir}: ${taken}")
endif()

# icacls failing: the installation stops after that call, before any file.
file(REMOVE "${icacls_log}")
set(ENV{KESTRAV_TEST_ICACLS_EXIT} 5)
execute_process(COMMAND ${wine} "${SETUP}" /S RESULT_VARIABLE rc)
unset(ENV{KESTRAV_TEST_ICACLS_EXIT})
icacls_calls(calls)
list(LENGTH calls call_count)
file(GLOB written "${install_dir}/*")
if(rc EQUAL 0 OR NOT call_count EQUAL 1 OR written)
  message(FATAL_ERROR "with icacls failing the installer should stop at once: exit ${rc}, calls ${calls}, "
                      "written ${written}")
endif()
message(STATUS "a failing icacls: nothing installed")
fresh_prefix()

# An empty folder made before (by anyone): taken, its own entries reset, then protected.
file(MAKE_DIRECTORY "${taken_dir}")
install_protected("an empty folder made before" "C:\\KestravTaken" 0 ON "/D=C:\\KestravTaken")
if(NOT EXISTS "${taken_dir}/kestrav.exe")
  message(FATAL_ERROR "the installer did not install into the empty folder")
endif()
fresh_prefix()

# --- Silent installation ------------------------------------------------------------------------------------
# Made administrators' alone while still empty: no other user could put anything in it first.
install_protected("a new folder" "C:\\Program Files\\Kestrav" 0 OFF)
foreach(file IN LISTS files)
  if(NOT EXISTS "${install_dir}/${file}")
    message(FATAL_ERROR "${file} was not installed in ${install_dir}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${STAGE}/${file}" "${install_dir}/${file}"
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "the installed ${file} differs from the zip's")
  endif()
endforeach()
if(NOT EXISTS "${install_dir}/Uninstall.exe")
  message(FATAL_ERROR "no Uninstall.exe in ${install_dir}")
endif()
file(GLOB installed RELATIVE "${install_dir}" "${install_dir}/*")
list(LENGTH installed installed_count)
if(NOT installed_count EQUAL 6)
  message(FATAL_ERROR "${install_dir} holds ${installed}, not the five files and Uninstall.exe")
endif()

if(NOT EXISTS "${shortcut}")
  file(GLOB_RECURSE links "${WINEPREFIX}/drive_c/*.lnk")
  message(FATAL_ERROR "no Start-menu shortcut for all users at ${shortcut}; shortcuts in the prefix: ${links}")
endif()
file(STRINGS "${shortcut}" target ENCODING UTF-16LE REGEX "Kestrav\\\\kestrav\\.exe")
file(STRINGS "${shortcut}" target_ansi REGEX "Kestrav\\\\kestrav\\.exe")
if(NOT target AND NOT target_ansi)
  message(FATAL_ERROR "the shortcut ${shortcut} does not lead to Kestrav\\kestrav.exe")
endif()

reg(entry query "${uninstall_key}")
if(NOT entry_rc EQUAL 0)
  message(FATAL_ERROR "no uninstall entry ${uninstall_key} in the 64-bit registry view")
endif()
message(STATUS "uninstall entry:${entry}")
set(windows_dir "C:\\Program Files\\Kestrav")
foreach(value
    "DisplayName REG_SZ Kestrav"
    "DisplayVersion REG_SZ ${VERSION}"
    "Publisher REG_SZ the Kestrav authors"
    "DisplayIcon REG_SZ ${windows_dir}\\kestrav.exe,0"
    "InstallLocation REG_SZ ${windows_dir}"
    "UninstallString REG_SZ \"${windows_dir}\\Uninstall.exe\""
    "QuietUninstallString REG_SZ \"${windows_dir}\\Uninstall.exe\" /S"
    "NoModify REG_DWORD 0x1"
    "NoRepair REG_DWORD 0x1")
  string(REPLACE " " ";" parts "${value}")
  list(POP_FRONT parts name type)
  string(REPLACE ";" " " data "${parts}")
  string(FIND "${entry}" "\n    ${name}    ${type}    ${data}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the uninstall entry lacks ${name} = ${data}")
  endif()
endforeach()
# EstimatedSize in KiB: about the installed files' size.
set(bytes 0)
foreach(file IN LISTS files ITEMS Uninstall.exe)
  file(SIZE "${install_dir}/${file}" size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
if(NOT entry MATCHES "\n    EstimatedSize    REG_DWORD    (0x[0-9a-fA-F]+)\n")
  message(FATAL_ERROR "the uninstall entry has no EstimatedSize")
endif()
math(EXPR estimated "${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
# Within a few KiB of the files' total (rounding, file by file or of the sum).
math(EXPR low "${bytes} / 1024 - 8")
math(EXPR high "${bytes} / 1024 + 8")
if(estimated LESS low OR estimated GREATER high)
  message(FATAL_ERROR "EstimatedSize is ${estimated} KiB for ${bytes} bytes of files")
endif()
reg(entry32 query "${uninstall_key}" /reg:32)
if(entry32_rc EQUAL 0)
  message(FATAL_ERROR "the uninstall entry went to the 32-bit registry view as well")
endif()

execute_process(COMMAND ${wine} "${install_dir}/kestrav-cli.exe" --version OUTPUT_VARIABLE printed
                RESULT_VARIABLE rc)
string(STRIP "${printed}" printed)
if(NOT rc EQUAL 0 OR NOT printed STREQUAL "Kestrav ${VERSION}")
  message(FATAL_ERROR "the installed kestrav-cli.exe --version printed \"${printed}\" (exit ${rc})")
endif()
execute_process(COMMAND ${wine} "${VERSION_RECORD}" "${install_dir}/kestrav.exe" "${VERSION}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed kestrav.exe's version record is not ${VERSION}")
endif()

# Again over the installation, as an update does: the folder is Kestrav's, so it is taken and protected again.
install_protected("over the installation" "C:\\Program Files\\Kestrav" 6 OFF)

# --- Silent uninstallation, as Apps & Features runs it: the entry's QuietUninstallString ------------------
# kestrav.exe keeps the web view's data beside itself (WebView2\): it goes with the program.
file(WRITE "${install_dir}/WebView2/EBWebView/Local State" "{}")
execute_process(COMMAND ${wine} "${INSTALLER_RUN}" --quiet-uninstall RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the QuietUninstallString failed (${rc})")
endif()
remove_uninstaller_copies()
reg(left query "${uninstall_key}")
foreach(file IN LISTS files ITEMS Uninstall.exe)
  if(EXISTS "${install_dir}/${file}")
    message(FATAL_ERROR "the uninstaller left ${file}")
  endif()
endforeach()
if(EXISTS "${install_dir}")
  message(FATAL_ERROR "the uninstaller left the folder ${install_dir}")
endif()
if(EXISTS "${shortcut}")
  message(FATAL_ERROR "the uninstaller left the shortcut ${shortcut}")
endif()
if(left_rc EQUAL 0)
  message(FATAL_ERROR "the uninstaller left the entry ${uninstall_key}")
endif()
message(STATUS "installed, checked and uninstalled: nothing left")
