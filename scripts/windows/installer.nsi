; tovira-setup.exe: installs Tovira for the current user, without
; administrator rights, into %LOCALAPPDATA%\Programs\Tovira.
;
;   tovira-setup.exe              shows its progress, then starts Tovira
;   tovira-setup.exe /PASSIVE     shows its progress, asks nothing, closes
;   tovira-setup.exe /S           no window at all
;   ... /RELAUNCH                 starts Tovira when done (the updater)
;
; It installs tovira.exe and the uninstaller, registers the "qelt-widget:"
; links and the uninstall entry under HKCU. The start at logon is not
; registered here: the program does that at its first start and remembers
; it in autostart.json, so a user who switched it off stays off after an
; update. The uninstaller removes the program files and every registration
; (the links, the uninstall entry, the start at logon) and keeps the user's
; data: the settings (%APPDATA%\at.qelt.widget), the local database
; (%LOCALAPPDATA%\at.qelt.widget) and the vault's entries.
;
; Built by cmake/windows_program.cmake:
;   makensis -DPRODUCT_VERSION=0.1.15 -DPROGRAM=tovira.exe -DICON=tovira.ico -DOUTFILE=tovira-setup.exe installer.nsi

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Tovira"
!define PUBLISHER "QELT"
!define SCHEME "qelt-widget"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\at.qelt.widget"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The value name of the start at logon that the program writes.
!define AUTOSTART_VALUE "Tovira"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PRODUCT} ${PRODUCT_VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${PRODUCT_VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "QELT"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Passive
Var Relaunch

Function .onInit
  SetShellVarContext current
  StrCpy $Passive 0
  StrCpy $Relaunch 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PASSIVE" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/RELAUNCH" $1
  ${IfNot} ${Errors}
    StrCpy $Relaunch 1
  ${EndIf}
FunctionEnd

Section "Tovira"
  SetOutPath "$INSTDIR"
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}

  ; An update starts this installer and then ends the running program: its
  ; file comes free within moments. Give it half a minute.
  StrCpy $2 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\tovira.exe"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 >= 60
      DetailPrint "$INSTDIR\tovira.exe is still in use."
      SetErrorLevel 2
      Abort "Tovira is still running."
    ${EndIf}
    Sleep 500
  ${Loop}

  File "/oname=tovira.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; "qelt-widget:" links start the program with the link as its argument.
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "" "URL:${PRODUCT}"
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "URL Protocol" ""
  WriteRegStr HKCU "Software\Classes\${SCHEME}\DefaultIcon" "" '"$INSTDIR\tovira.exe",0'
  WriteRegStr HKCU "Software\Classes\${SCHEME}\shell\open\command" "" '"$INSTDIR\tovira.exe" "%1"'

  ; The entry of Settings > Apps.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\tovira.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tovira.exe"

  ; Started after an interactive install or when asked to (an update); a
  ; silent or passive install without /RELAUNCH leaves that to the caller.
  ${If} $Relaunch == 1
    Exec '"$INSTDIR\tovira.exe"'
  ${ElseIf} $Passive == 0
    ${IfNot} ${Silent}
      Exec '"$INSTDIR\tovira.exe"'
    ${EndIf}
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  ; The program must not be running; wait a little for one that is ending.
  StrCpy $2 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\tovira.exe"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 >= 20
      SetErrorLevel 2
      Abort "Tovira is still running."
    ${EndIf}
    Sleep 500
  ${Loop}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  DeleteRegKey HKCU "Software\Classes\${SCHEME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${AUTOSTART_VALUE}"
  DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${AUTOSTART_VALUE}"
  ; The user's data stays (see the top of this file).
SectionEnd
