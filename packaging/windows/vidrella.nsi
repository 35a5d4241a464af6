; The Windows installer of Vidrella (makensis, Unicode; scripts/package-windows.sh builds it).
; A per-user install into %LOCALAPPDATA%\Programs\Vidrella: the program keeps its data in folders beside
; vidrella.exe, so it must live where the operator can write without elevation.
; Defines given by the package script:
;   VERSION     the program's version (1.6)
;   VERSION4    the same with four numbers for the file's version information (1.6.0.0)
;   STAGE       the folder holding the files to install
;   FILES_NSH   generated macros InstallFiles / UninstallFiles naming exactly the files of STAGE
;   OUTFILE     the installer to write
; Uninstaller switches: /S silent; /REMOVEDATA also removes the operator's data (data, huancun, img,
; practice, logs). Without /REMOVEDATA a silent uninstall keeps the data; an interactive one asks.

; A 64-bit installer for the 64-bit program (it also runs where no 32-bit Windows layer is installed).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "${FILES_NSH}"

!define PRODUCT "Vidrella"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vidrella"
!define SHORTCUT "$SMPROGRAMS\Vidrella.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Vidrella"
; An install over an existing one goes where that one is (and leaves its data alone).
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "LegalCopyright" "见 LICENSE-NOTICES.txt"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "本向导将把 ${PRODUCT} ${VERSION}（多账号短视频发布工具）安装到你的用户文件夹中，无需管理员权限。$\r$\n$\r$\n程序的数据（设置、账号列表、浏览器资料、封面、日志）保存在程序所在的文件夹里，覆盖安装和卸载时默认保留。$\r$\n$\r$\n使用前请先安装 Chromium 或 Google Chrome。"
!define MUI_DIRECTORYPAGE_TEXT_TOP "请选择一个你有写入权限的文件夹（默认位置即可）。程序的数据保存在这个文件夹里，请不要选择 Program Files。"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vidrella.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "查看使用说明"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  SetShellVarContext current
FunctionEnd

; A running program holds its executable open; replacing the files under it would leave half an install.
Function WaitUntilProgramClosed
  ${DoWhile} ${FileExists} "$INSTDIR\vidrella.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\vidrella.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} 正在运行。请先关闭它，然后点“重试”。" \
      /SD IDCANCEL IDRETRY again
    DetailPrint "${PRODUCT} 正在运行，安装已取消。"
    SetErrorLevel 2
    Quit
    again:
  ${Loop}
FunctionEnd

Section "Vidrella" SecProgram
  SectionIn RO
  Call WaitUntilProgramClosed
  SetOutPath "$INSTDIR"
  ; The data folders are never touched here, so an install over an existing one keeps them.
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\vidrella.exe" "" "$INSTDIR\vidrella.exe" 0 \
    SW_SHOWNORMAL "" "${PRODUCT} 短视频发布"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vidrella.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Removes the operator's data folders when asked: /REMOVEDATA on the command line, or "yes" to the
; question of an interactive uninstall (the default answer, and a silent uninstall's, is to keep them).
Function un.RemoveDataWhenAsked
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "是否同时删除 ${PRODUCT} 的数据？$\r$\n$\r$\n数据包括设置、账号列表、浏览器资料（登录状态）、封面、练习平台文件和日志，位于：$\r$\n$INSTDIR$\r$\n$\r$\n选择“否”将保留这些文件夹，以后重新安装时可以继续使用。" \
      /SD IDNO IDYES remove
    DetailPrint "保留数据：$INSTDIR"
    Return
  ${EndIf}
  remove:
  DetailPrint "删除数据：$INSTDIR"
  RMDir /r "$INSTDIR\data"
  RMDir /r "$INSTDIR\huancun"
  RMDir /r "$INSTDIR\img"
  RMDir /r "$INSTDIR\practice"
  RMDir /r "$INSTDIR\logs"
FunctionEnd

Section "Uninstall"
  ; A running program holds its executable open: stop here rather than leave half an install.
  ClearErrors
  Delete "$INSTDIR\vidrella.exe"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "无法删除 $INSTDIR\vidrella.exe。请先关闭 ${PRODUCT}，然后再卸载。" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  !insertmacro UninstallFiles
  ; The restart helper's batch file, which deletes itself, may be left when the program was killed.
  Delete "$INSTDIR\Restart.bat"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Call un.RemoveDataWhenAsked
  Delete "$INSTDIR\uninstall.exe"
  ; Only an empty folder goes: kept data, or files the operator put there, keep it.
  RMDir "$INSTDIR"
SectionEnd
