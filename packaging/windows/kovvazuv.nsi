; The Windows installer of KovVazuv, made by scripts/windows with makensis:
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder of the program> -DFILES=<install list> -DREMOVE=<uninstall list>
;            -DOUTFILE=<installer.exe> kovvazuv.nsi
; The lists are written by scripts/windows from the staged folder: the uninstaller removes exactly the files it
; installed and the folders that are empty afterwards, never what the user put beside them.
; A 64-bit installer for a 64-bit program (and for a Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma

Name "KovVazuv"
OutFile "${OUTFILE}"
; Per user, without administrator rights: the user's own programs folder, registry and Start menu.
InstallDir "$LOCALAPPDATA\Programs\KovVazuv"
InstallDirRegKey HKCU "Software\Tarrowmere\KovVazuv" "InstallDir"
RequestExecutionLevel user
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "KovVazuv"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "KovVazuv installer"
VIAddVersionKey "LegalCopyright" "Tarrowmere"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KovVazuv"

Section "KovVazuv"
    SetShellVarContext current
    SetRegView 64
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    CreateDirectory "$SMPROGRAMS\KovVazuv"
    CreateShortcut "$SMPROGRAMS\KovVazuv\KovVazuv.lnk" "$INSTDIR\KovVazuv.exe"
    WriteRegStr HKCU "Software\Tarrowmere\KovVazuv" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "KovVazuv"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tarrowmere"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\KovVazuv.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    SetRegView 64
    Delete "$SMPROGRAMS\KovVazuv\KovVazuv.lnk"
    RMDir "$SMPROGRAMS\KovVazuv"
    !include "${REMOVE}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\Tarrowmere\KovVazuv"
SectionEnd
