; The Windows installer: kestrav.exe, kestrav-cli.exe and the texts in Program Files\Kestrav for every user of
; the machine, a Start-menu shortcut for all users, an uninstaller and the Apps & Features entry. Built by
; packaging/windows/package.cmake with Debian's makensis:
;   makensis -DVERSION=X.Y.Z -DVERSION_QUAD=X.Y.Z.W -DSTAGE=<folder of the packaged files>
;            -DICON=<kestrav.ico> -DOUTFILE=<kestrav-X.Y.Z-setup.exe> kestrav.nsi
; Silent: "kestrav-X.Y.Z-setup.exe /S" installs, "Uninstall.exe /S" removes (both need administrator rights).

!ifndef VERSION | VERSION_QUAD | STAGE | ICON | OUTFILE
  !error "define VERSION, VERSION_QUAD, STAGE, ICON and OUTFILE (see the top of this file)"
!endif

; A 64-bit installer: kestrav.exe is x64 only, and a native installer sees the 64-bit registry and
; Program Files without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrav"
; The WebView2 Runtime's client ID with EdgeUpdate, the same for every channel of the Evergreen runtime.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; The oldest runtime kestrav.exe accepts (src/shell/win32_webview2_runtime.hpp).
!define WEBVIEW2_MINIMUM "86.0.616.0"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "Kestrav"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
RequestExecutionLevel admin
ManifestDPIAware true
InstallDir "$PROGRAMFILES64\Kestrav"
; An earlier installation's folder, when the user chose another one.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "Orvan Kestrav"
VIAddVersionKey /LANG=1033 "CompanyName" "orvan"
VIAddVersionKey /LANG=1033 "FileDescription" "Orvan Kestrav Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 the Kestrav authors"
VIAddVersionKey /LANG=1033 "OriginalFilename" "kestrav-${VERSION}-setup.exe"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

; Says, in the details and (unless silent) in a message box, when kestrav.exe will not find the WebView2
; Runtime it needs. The runtime is looked for as Microsoft documents it: the version ("pv") its updater
; registers, machine-wide in the 32-bit registry view (WOW6432Node) or for the user; a missing, empty or
; "0.0.0.0" version means not installed. kestrav.exe runs elevated and takes only the machine-wide runtime,
; version 86.0.616.0 or newer: a runtime installed for this user only, or an older one, is not enough either.
Function CheckWebView2
  SetRegView 32
  ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  SetRegView 64
  ReadRegStr $1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  StrCpy $2 ""
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    ${VersionCompare} $0 "${WEBVIEW2_MINIMUM}" $3
    ${If} $3 == 2
      StrCpy $2 "Kestrav needs the Microsoft Edge WebView2 Runtime ${WEBVIEW2_MINIMUM} or newer; this computer has version $0."
    ${Else}
      DetailPrint "Microsoft Edge WebView2 Runtime $0 found."
    ${EndIf}
  ${ElseIf} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $2 "Kestrav needs the Microsoft Edge WebView2 Runtime installed for all users. On this computer it is installed for your user account only, and Kestrav, which runs as administrator, does not use that one."
  ${Else}
    StrCpy $2 "Kestrav needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer."
  ${EndIf}
  ${If} $2 != ""
    StrCpy $2 "$2 Windows 11 has it already. Get it from ${WEBVIEW2_URL} (the Evergreen Bootstrapper) and run it as administrator, then start Kestrav."
    DetailPrint "$2"
    MessageBox MB_OK|MB_ICONINFORMATION "$2" /SD IDOK
  ${EndIf}
FunctionEnd

Section "Kestrav"
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/kestrav.exe"
  File "${STAGE}/kestrav-cli.exe"
  File "${STAGE}/README.txt"
  File "${STAGE}/LICENSE.txt"
  File "${STAGE}/THIRD-PARTY.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Kestrav.lnk" "$INSTDIR\kestrav.exe" "" "$INSTDIR\kestrav.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kestrav"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the Kestrav authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrav.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Apps & Features reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call CheckWebView2
SectionEnd

; Only what the installer put there: a folder the user chose that holds other files too stays, with them.
Section "Uninstall"
  Delete "$INSTDIR\kestrav.exe"
  Delete "$INSTDIR\kestrav-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kestrav.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
