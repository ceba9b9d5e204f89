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
InstallDir "$PROGRAMFILES64\KovVazuv"
InstallDirRegKey HKLM "Software\Tarrowmere\KovVazuv" "InstallDir"
RequestExecutionLevel admin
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
    SetRegView 64
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    CreateDirectory "$SMPROGRAMS\KovVazuv"
    CreateShortcut "$SMPROGRAMS\KovVazuv\KovVazuv.lnk" "$INSTDIR\KovVazuv.exe"
    WriteRegStr HKLM "Software\Tarrowmere\KovVazuv" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KovVazuv"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tarrowmere"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\KovVazuv.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetRegView 64
    Delete "$SMPROGRAMS\KovVazuv\KovVazuv.lnk"
    RMDir "$SMPROGRAMS\KovVazuv"
    !include "${REMOVE}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Tarrowmere\KovVazuv"
SectionEnd
