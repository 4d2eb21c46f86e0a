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
; icacls from System32 (never a copy found on PATH), with the principals as SIDs, which every language of
; Windows reads alike: BUILTIN\Administrators, SYSTEM, BUILTIN\Users.
!define ICACLS '"$SYSDIR\icacls.exe"'
!define ADMINISTRATORS "*S-1-5-32-544"
!define LOCAL_SYSTEM "*S-1-5-18"
!define USERS "*S-1-5-32-545"

; The packaged files (the zip's, package.cmake), each given to MACRO; Uninstall.exe is written apart.
!macro FOR_EACH_PACKAGED_FILE MACRO
  !insertmacro ${MACRO} kestrav.exe
  !insertmacro ${MACRO} kestrav-cli.exe
  !insertmacro ${MACRO} README.txt
  !insertmacro ${MACRO} LICENSE.txt
  !insertmacro ${MACRO} THIRD-PARTY.txt
!macroend
!macro INSTALL_FILE NAME
  File "${STAGE}/${NAME}"
!macroend
!macro DELETE_INSTALLED_FILE NAME
  Delete "$INSTDIR\${NAME}"
!macroend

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

; Sets $R9 to why $INSTDIR cannot take Kestrav, or to "". The installer makes the folder writable by
; administrators only, so it takes a new or empty folder or an earlier Kestrav installation's, never a
; drive's top or a folder that holds other things (Program Files itself, Windows, a user's folder).
Function CheckInstallFolder
  StrCpy $R9 ""
  ${GetRoot} "$INSTDIR" $R8
  ${If} "$INSTDIR" == "$R8"
  ${OrIf} "$INSTDIR" == "$R8\"
    StrCpy $R9 "Kestrav cannot be installed at the top of $R8: choose a folder in it."
  ${Else}
    ${DirState} "$INSTDIR" $R7
    ${If} $R7 == 1
    ${AndIfNot} ${FileExists} "$INSTDIR\kestrav.exe"
      StrCpy $R9 "$INSTDIR holds other files. Choose a new or empty folder, or the folder of an earlier Kestrav installation: only administrators may change the folder Kestrav is installed in."
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onVerifyInstDir
  Call CheckInstallFolder
  ${If} $R9 != ""
    Abort
  ${EndIf}
FunctionEnd

; Runs icacls with fixed arguments; a failure ends the installation before any file is written.
!macro ICACLS_OR_ABORT ARGUMENTS
  ClearErrors
  StrCpy $0 ""
  ExecWait '${ICACLS} ${ARGUMENTS}' $0
  ${If} ${Errors}
  ${OrIf} $0 != 0
    StrCpy $1 "Kestrav was not installed: the folder $INSTDIR could not be made writable by administrators only (icacls: exit code $0)."
    DetailPrint "$1"
    MessageBox MB_OK|MB_ICONSTOP "$1" /SD IDOK
    Abort
  ${EndIf}
!macroend

; kestrav.exe runs as administrator: whoever may change its folder may run code as administrator. Before
; any file goes in, the folder is made Administrators' (an owner may always change the DACL) and given a
; protected DACL: Administrators and SYSTEM full control, Users read and execute, nothing inherited from the
; parent (a folder made under C:\ would let every signed-in user change it), everything inside inheriting
; these three. Each call changes this folder alone (no /T): CheckInstallFolder has made sure it is Kestrav's.
Function ProtectInstallFolder
  ${DirState} "$INSTDIR" $R7
  CreateDirectory "$INSTDIR"
  !insertmacro ICACLS_OR_ABORT '"$INSTDIR" /setowner ${ADMINISTRATORS} /Q'
  ; An empty folder someone else made may carry entries of its own: they go first. (A folder made here has
  ; none, and an earlier installation's has only the three; neither is opened to its parent's entries.)
  ${If} $R7 == 0
    !insertmacro ICACLS_OR_ABORT '"$INSTDIR" /reset /Q'
  ${EndIf}
  !insertmacro ICACLS_OR_ABORT '"$INSTDIR" /inheritance:r /grant:r ${ADMINISTRATORS}:(OI)(CI)F ${LOCAL_SYSTEM}:(OI)(CI)F ${USERS}:(OI)(CI)RX /Q'
  DetailPrint "$INSTDIR: administrators and SYSTEM may change it, users may read and run it."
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
  Call CheckInstallFolder
  ${If} $R9 != ""
    DetailPrint "$R9"
    MessageBox MB_OK|MB_ICONSTOP "$R9" /SD IDOK
    Abort
  ${EndIf}
  Call ProtectInstallFolder
  SetOutPath "$INSTDIR"
  ; An earlier installation's files go first: each file is made anew, owned by Administrators and with the
  ; folder's entries, whoever owned the one it replaces.
  !insertmacro FOR_EACH_PACKAGED_FILE DELETE_INSTALLED_FILE
  Delete "$INSTDIR\Uninstall.exe"
  !insertmacro FOR_EACH_PACKAGED_FILE INSTALL_FILE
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

; Only what the installer put there and the web view's data folder kestrav.exe made beside itself: a
; folder that holds other files too stays, with them.
Section "Uninstall"
  RMDir /r "$INSTDIR\WebView2"
  !insertmacro FOR_EACH_PACKAGED_FILE DELETE_INSTALLED_FILE
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kestrav.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
