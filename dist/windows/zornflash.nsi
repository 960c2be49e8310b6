; The Windows installer of Zornflash, made by scripts/windows.sh with NSIS:
;   makensis -DVERSION=1.1 -DSTAGE=<folder> -DOUTFILE=<setup.exe> zornflash.nsi
; STAGE holds what the portable zip holds (zornflash.exe, zornflash-cli.exe,
; licenses\); the icon is dist/icons/windows/zornflash.ico beside this
; file's folder.
;
; A per-user install: no administrator rights, into
; %LOCALAPPDATA%\Programs\Zornflash (another folder with /D=...), with a
; Start-menu entry and an entry in the user's list of installed programs.
; Silent: "zornflash-1.1-windows-x64-setup.exe /S", and the uninstaller
; "uninstall.exe /S".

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

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Zornflash" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/zornflash.exe"
  File "${STAGE}/zornflash-cli.exe"
  SetOutPath "$INSTDIR\licenses"
  File /r "${STAGE}/licenses/*"
  ; The firmware folder the programs use beside them (left when the user's
  ; firmware files are in it at uninstall).
  CreateDirectory "$INSTDIR\firmware"
  SetOutPath "$INSTDIR"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zornflash.exe" "" "$INSTDIR\zornflash.exe" 0

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zornflash.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SecMain} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\zornflash.exe"
  Delete "$INSTDIR\zornflash-cli.exe"
  RMDir /r "$INSTDIR\licenses"
  ; Only when empty: downloaded firmware files stay.
  RMDir "$INSTDIR\firmware"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
