; The Windows installer of Zornflash, made by scripts/windows.sh with NSIS:
;   makensis -DVERSION=1.1 -DSTAGE=<folder> -DOUTFILE=<setup.exe> zornflash.nsi
; STAGE holds what the portable zip holds (zornflash.exe, zornflash-cli.exe,
; licenses\); the icon is dist/icons/windows/zornflash.ico beside this
; file's folder.
;
; A per-user install by default: no administrator rights, into
; %LOCALAPPDATA%\Programs\Zornflash (another folder with /D=...), with a
; Start-menu entry and an entry in the user's list of installed programs.
; /ALLUSERS, from a setup started as administrator, installs for every user
; instead: into %ProgramFiles%\Zornflash, the Start-menu entry and the entry
; among the installed programs for all, and an inbound rule of Windows
; Defender Firewall per program (UDP, local port 13724, every network
; profile), which the uninstaller removes again.
; Silent: "zornflash-1.1-windows-x64-setup.exe /S" (with /ALLUSERS for all
; users), and the uninstaller "uninstall.exe /S".
;
; Beside the programs the setup writes the file zornflash.installed: an
; installed program keeps its firmware folder in the user's
; %LOCALAPPDATA%\zornflash\firmware, a portable one (the zip) beside itself.

!ifndef VERSION
  !error "VERSION must be defined (-DVERSION=...)"
!endif
!ifndef STAGE
  !error "STAGE must be defined (-DSTAGE=...)"
!endif
!ifndef OUTFILE
  !error "OUTFILE must be defined (-DOUTFILE=...)"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Zornflash"
!define PUBLISHER "Korvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zornflash"
!define ICON "${__FILEDIR__}/../icons/windows/zornflash.ico"
!define PORT 13724
!define MARKER "zornflash.installed"
!define RULE_GUI "Zornflash (UDP ${PORT})"
!define RULE_CLI "Zornflash command line (UDP ${PORT})"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

; 1 when installing (or installed) for all users.
Var AllUsers
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\zornflash.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The programs speak English and Portuguese (Brazil); so does their setup,
; in the language of Windows when it is one of them.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "PortugueseBR"

; /ALLUSERS without administrator rights is refused (exit code 740, as
; Windows' own "elevation required"), rather than half installed; so is the
; uninstall of such an install.
!macro RequireAdministrator MESSAGE
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP|MB_OK "$(${MESSAGE})" /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
!macroend

Function .onInit
  StrCpy $AllUsers 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ${If} $AllUsers == 1
    !insertmacro RequireAdministrator AdminNeeded
    ; Unless /D= chose the folder: the one of an earlier install for all
    ; users, else %ProgramFiles%\Zornflash (not the user's folder that
    ; InstallDirRegKey or the default gave).
    ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $INSTDIR == "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${OrIf} $INSTDIR == $R2
      ReadRegStr $R3 HKLM "${UNINSTALL_KEY}" "InstallLocation"
      ${If} $R3 == ""
        StrCpy $R3 "$PROGRAMFILES64\${PRODUCT}"
      ${EndIf}
      StrCpy $INSTDIR $R3
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Function un.onInit
  ; Installed for all users when the machine's list of programs names this
  ; folder.
  StrCpy $AllUsers 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
    !insertmacro RequireAdministrator UninstallAdminNeeded
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; The entry among the installed programs: the user's (ROOT HKCU), or the
; machine's for all users (HKLM).
!macro WriteUninstallEntry ROOT
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zornflash.exe,0"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SecMain} $0
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "EstimatedSize" $0
!macroend

; The inbound rules of Windows Defender Firewall for the programs, so that
; the interfaces' replies on UDP port 13724 reach them without the
; firewall's question at the first start (any profile: a network of
; interfaces without a gateway is an unidentified, public one).
!macro DeleteFirewallRules
  nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="${RULE_GUI}"'
  Pop $0
  nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="${RULE_CLI}"'
  Pop $0
!macroend

Section "Zornflash" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/zornflash.exe"
  File "${STAGE}/zornflash-cli.exe"
  SetOutPath "$INSTDIR\licenses"
  File /r "${STAGE}/licenses/*"
  SetOutPath "$INSTDIR"
  ; The marker of an installed program: its firmware folder is then the
  ; user's own (%LOCALAPPDATA%\zornflash\firmware), not one beside it.
  FileOpen $0 "$INSTDIR\${MARKER}" w
  FileWrite $0 "Written by the setup of ${PRODUCT} ${VERSION}: the programs in this folder keep their$\r$\n"
  FileWrite $0 "firmware folder in %LOCALAPPDATA%\zornflash\firmware of each user.$\r$\n"
  FileClose $0

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zornflash.exe" "" "$INSTDIR\zornflash.exe" 0

  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} $AllUsers == 1
    !insertmacro WriteUninstallEntry HKLM
    !insertmacro DeleteFirewallRules
    nsExec::ExecToLog 'netsh advfirewall firewall add rule name="${RULE_GUI}" dir=in action=allow \
        program="$INSTDIR\zornflash.exe" protocol=UDP localport=${PORT} profile=any enable=yes'
    Pop $0
    nsExec::ExecToLog 'netsh advfirewall firewall add rule name="${RULE_CLI}" dir=in action=allow \
        program="$INSTDIR\zornflash-cli.exe" protocol=UDP localport=${PORT} profile=any enable=yes'
    Pop $0
  ${Else}
    !insertmacro WriteUninstallEntry HKCU
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\zornflash.exe"
  Delete "$INSTDIR\zornflash-cli.exe"
  Delete "$INSTDIR\${MARKER}"
  RMDir /r "$INSTDIR\licenses"
  ; Left by an earlier version, only when empty: downloaded firmware files
  ; stay.
  RMDir "$INSTDIR\firmware"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} $AllUsers == 1
    !insertmacro DeleteFirewallRules
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Else}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd

LangString AdminNeeded ${LANG_ENGLISH} "Installing for all users (/ALLUSERS) needs administrator rights: start the setup as administrator, or without /ALLUSERS for your user only."
LangString UninstallAdminNeeded ${LANG_ENGLISH} "Zornflash was installed for all users: its removal needs administrator rights."
LangString UninstallAdminNeeded ${LANG_PORTUGUESEBR} "O Zornflash foi instalado para todos os usuários: a remoção requer direitos de administrador."
LangString AdminNeeded ${LANG_PORTUGUESEBR} "Instalar para todos os usuários (/ALLUSERS) requer direitos de administrador: execute o instalador como administrador, ou sem /ALLUSERS só para o seu usuário."
