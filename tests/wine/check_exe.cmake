# Checks one cross-built executable: no MinGW runtime DLL among its imports (it is linked statically), every
# imported DLL one that Windows loads from System32 only, the expected subsystem, and, for the program, its
# manifest and version record.
#   cmake -DOBJDUMP=... -DEXE=... -DSUBSYSTEM=2|3 [-DRESOURCES=ON -DVERSION=X.Y.Z] -P check_exe.cmake
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
message(STATUS "${EXE}: ${imports}")
foreach(runtime "libstdc" "libgcc" "libwinpthread" "libbrotli" "libhidapi")
  if(headers MATCHES "DLL Name: ${runtime}")
    message(FATAL_ERROR "${EXE} imports a runtime DLL (${runtime}); it must be linked statically")
  endif()
endforeach()

# The loader resolves a program's imports before the program runs, so before harden_process can limit DLL
# loading to System32; for any DLL but a KnownDLL it looks beside the program first, and a DLL put there
# would run as administrator. So only KnownDLLs may be imported: the values of
# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs on an x64 installation of Windows 10
# or 11 (reg query of that key; _wow64cpu, _wowarmhw and _xtajit, which only 32-bit and ARM64 emulation
# loads, left out). ntdll.dll, always loaded first by the kernel, is never imported by name here.
# api-ms-win-* and ext-ms-win-* names are API sets, resolved by the loader through the API set schema, never
# searched for as files. There is no allow-list beyond these: the DLLs the program needs besides (hid.dll,
# cfgmgr32.dll) are loaded at run time from System32 only (util/win32_hid; hidapi's own LoadLibraryW runs
# after harden_process).
set(known_dlls advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf
    msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32
    wow64 wow64win ws2_32)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${import}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" name)
  string(REGEX REPLACE "\\.dll$" "" name "${name}")
  if(NOT name IN_LIST known_dlls AND NOT name MATCHES "^(api|ext)-ms-win-")
    message(FATAL_ERROR "${EXE} imports ${dll}, which is not a KnownDLL: the loader would take a ${dll} "
                        "from the program's folder first. Load it at run time from System32 instead.")
  endif()
endforeach()
if(NOT headers MATCHES "Subsystem[ \t]+0000000${SUBSYSTEM}")
  message(FATAL_ERROR "${EXE}: subsystem is not ${SUBSYSTEM} (2 windows, 3 console)")
endif()
if(RESOURCES)
  file(STRINGS ${EXE} manifest REGEX "requireAdministrator|Common-Controls|PerMonitorV2")
  list(LENGTH manifest manifest_lines)
  if(manifest_lines LESS 3)
    message(FATAL_ERROR "${EXE}: the manifest lacks administrator rights, Common Controls 6 or DPI awareness")
  endif()
  # The manifest's assembly version has four numbers, the project's three and a 0.
  string(REPLACE "." "\\." version_pattern "${VERSION}")
  file(STRINGS ${EXE} identity REGEX "assemblyIdentity type=\"win32\" name=\"com\\.orvan\\.kestrav\"")
  if(NOT identity MATCHES "version=\"${version_pattern}\\.0\"")
    message(FATAL_ERROR "${EXE}: the manifest's assembly version is not ${VERSION}.0 (${identity})")
  endif()
  file(STRINGS ${EXE} version ENCODING UTF-16LE REGEX "^(Orvan Kestrav|orvan|[0-9]+\\.[0-9]+\\.[0-9]+)$")
  foreach(expected "Orvan Kestrav" "orvan" "${VERSION}")
    if(NOT expected IN_LIST version)
      message(FATAL_ERROR "${EXE}: the version record lacks \"${expected}\" (found: ${version})")
    endif()
  endforeach()
endif()
