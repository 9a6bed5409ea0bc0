; The Windows installer: the VST3 bundle where Windows hosts scan, the program with a Start-menu
; shortcut, and an uninstaller registered in Windows' list of installed apps.
;
; makensis -DQEL_VERSION=1.5.1 -DQEL_PROGRAM=<Qel Tessivox.exe> -DQEL_VST3_BUNDLE=<Qel Tessivox.vst3>
;          -DQEL_LICENSE=<LICENSE> -DQEL_OUTFILE=<...Setup.exe> QelTessivox.nsi
;
; The uninstaller removes what this installer put in place and nothing else: the player's settings
; and mappings under %APPDATA% and the takes in the Music folder stay.

!ifndef QEL_VERSION | QEL_PROGRAM | QEL_VST3_BUNDLE | QEL_LICENSE | QEL_OUTFILE
    !error "QEL_VERSION, QEL_PROGRAM, QEL_VST3_BUNDLE, QEL_LICENSE and QEL_OUTFILE must be defined"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!define NAME "Qel Tessivox"
!define PUBLISHER "Qel"
!define PROGRAM_FILE "${NAME}.exe"
!define BUNDLE_NAME "${NAME}.vst3"
!define UNINSTALLER "Uninstall ${NAME}.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

Name "${NAME}"
OutFile "${QEL_OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
; Installing again goes where the last install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${QEL_VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${NAME} Setup"
VIAddVersionKey "FileVersion" "${QEL_VERSION}"
VIAddVersionKey "ProductVersion" "${QEL_VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!insertmacro MUI_PAGE_LICENSE "${QEL_LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Everything lands in the 64-bit views of the registry and of the system folders, and the shortcut
; in the Start menu of every user.
!macro UseMachineWideViews
    SetRegView 64
    SetShellVarContext all
!macroend

Function .onInit
    !insertmacro UseMachineWideViews
FunctionEnd

Function un.onInit
    !insertmacro UseMachineWideViews
FunctionEnd

Section "Install"
    ; An earlier bundle goes whole, so no file of an older version stays inside the new one.
    RMDir /r "$COMMONFILES64\VST3\${BUNDLE_NAME}"
    ; The bundle's content, from inside it: given the bundle itself, File /r would take every
    ; folder of that name below the bundle's parent as well.
    SetOutPath "$COMMONFILES64\VST3\${BUNDLE_NAME}"
    File /r "${QEL_VST3_BUNDLE}\*"

    SetOutPath "$INSTDIR"
    File "/oname=${PROGRAM_FILE}" "${QEL_PROGRAM}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PROGRAM_FILE}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${QEL_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; In kilobytes: the program folder and the bundle.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "$COMMONFILES64\VST3\${BUNDLE_NAME}" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    RMDir /r "$COMMONFILES64\VST3\${BUNDLE_NAME}"
    ; The hosts' folder only when no other plug-in is in it.
    RMDir "$COMMONFILES64\VST3"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    Delete "$INSTDIR\${PROGRAM_FILE}"
    ; This runs in a copy of the uninstaller, and the original may not have ended yet: its file
    ; can be deleted only once it has.
    StrCpy $0 0
    deleteUninstaller:
        Delete "$INSTDIR\${UNINSTALLER}"
        IfFileExists "$INSTDIR\${UNINSTALLER}" 0 uninstallerDeleted
        IntOp $0 $0 + 1
        IntCmp $0 120 uninstallerDeleted
        Sleep 250
        Goto deleteUninstaller
    uninstallerDeleted:
    ; Only when empty: a file the player put there stays, and its folder with it.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
