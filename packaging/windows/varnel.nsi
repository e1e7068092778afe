; varnel.nsi - the Windows installer (NSIS 3): puts the programs, varnel.dll,
; the coastline file and the documentation into the simulator's GSL folder,
; with an entry in the system's list of installed programs and an
; uninstaller that removes exactly those files and nothing else (never
; cfs2.gsl, an add-on, a ledger or a lock file).
;
;   makensis -DVERSION=4.0.0.1 -DSTAGE=<folder> -DFILES=<files.nsh> -DOUTFILE=<setup.exe> varnel.nsi
;
; STAGE holds what is installed: the programs and files of the Windows ZIP
; with its docs folder (not the import library, headers and CMake package,
; which are for building other programs). Varnel.exe is installed, with a
; Start-menu shortcut, when STAGE holds it.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"

!macro Need NAME
  !ifndef ${NAME}
    !error "give -D${NAME}=... (see the head of varnel.nsi)"
  !endif
!macroend
!insertmacro Need VERSION
!insertmacro Need STAGE
!insertmacro Need FILES
!insertmacro Need OUTFILE

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"
!define UNINSTALLER "Uninstall Varnel.exe"

Name "Varnel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Microsoft Games\Combat Flight Simulator 2"
ShowInstDetails show
ShowUninstDetails show

Page directory "" "" CheckGslFolder
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

DirText "Choose the simulator's GSL folder: the folder that holds cfs2.gsl. \
Varnel and its tools are installed there, beside the archive." \
  "The simulator's GSL folder"

; A folder without cfs2.gsl may still be the right one (the archive is
; made later, or named in another letter case): a warning, not a refusal.
Function CheckGslFolder
  ${IfNot} ${FileExists} "$INSTDIR\cfs2.gsl"
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION \
      "$INSTDIR holds no cfs2.gsl. Varnel must be installed in the simulator's GSL folder, beside cfs2.gsl.$\n$\nInstall here all the same?" \
      /SD IDOK IDOK keep
    Abort  ; stay on the folder page
    keep:
  ${EndIf}
FunctionEnd

; The files: FILES (scripts/windows.sh writes it from STAGE) defines the
; macros VarnelFiles and VarnelDocs, which name each file of STAGE and of
; STAGE\docs, so the same list installs them and removes them.
!include "${FILES}"

!macro InstallFile NAME
  File "${STAGE}/${NAME}"
!macroend
!macro InstallDoc NAME
  File "${STAGE}/docs/${NAME}"
!macroend
!macro RemoveFile NAME
  Delete "$INSTDIR\${NAME}"
!macroend
!macro RemoveDoc NAME
  Delete "$INSTDIR\docs\${NAME}"
!macroend

; An earlier version installed in this folder is uninstalled first by its
; own uninstaller, which removes exactly the files that version installed:
; so a file it had and this version has not is not left behind, and
; everything else in the folder (the archive, add-ons, ledgers, the user's
; own files) stays. An earlier version in another folder is left alone.
Function RemoveEarlierVersion
  SetRegView 64
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    DetailPrint "Removing the files of Varnel $1"
    ; _?= runs it in place and waits for it.
    ClearErrors
    ExecWait '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR' $2
    ${If} ${Errors}
    ${OrIf} $2 != 0
      DetailPrint "The uninstaller of Varnel $1 failed ($2): its files are replaced, not removed"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Varnel"
  Call RemoveEarlierVersion
  SetOutPath "$INSTDIR"
  !insertmacro VarnelFiles InstallFile
  SetOutPath "$INSTDIR\docs"
  !insertmacro VarnelDocs InstallDoc
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  !if /FileExists "${STAGE}/Varnel.exe"
    SetShellVarContext all
    CreateShortcut "$SMPROGRAMS\Varnel.lnk" "$INSTDIR\Varnel.exe" "" "" "" "" "" "Install and uninstall add-on scenery"
  !endif

  SetRegView 64
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Varnel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Varnel project"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !insertmacro VarnelFiles RemoveFile
  !insertmacro VarnelDocs RemoveDoc
  ; Only when empty: a file of the user's own in it stays, and so the folder.
  RMDir "$INSTDIR\docs"
  !if /FileExists "${STAGE}/Varnel.exe"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Varnel.lnk"
  !endif
  SetRegView 64
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${UNINSTALLER}"
SectionEnd
