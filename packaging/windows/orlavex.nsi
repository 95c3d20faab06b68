; Orlavex per-user setup program.
;
;   makensis -DBUNDLE_FILES=<bundle-files.nsh> -DOUTDIR=<folder> orlavex.nsi
;
; BUNDLE_FILES is written by bundle-files.cmake from the installed bundle
; (version, size, the file list); the result is
; OUTDIR\orlavex-kurulum-<version>.exe.
;
; Everything goes under the user's own profile, so no administrator rights
; are asked for: a teacher on a school computer usually has none. The program
; lands in %LOCALAPPDATA%\Programs\Orlavex, beside (never inside) the data
; root %LOCALAPPDATA%\Orlavex that the launcher uses; the uninstaller removes
; only the files this program put there.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"
SetCompressor /SOLID lzma

!ifndef BUNDLE_FILES
  !error "makensis -DBUNDLE_FILES=<bundle-files.nsh> -DOUTDIR=<folder> orlavex.nsi"
!endif
!ifndef OUTDIR
  !error "makensis -DBUNDLE_FILES=<bundle-files.nsh> -DOUTDIR=<folder> orlavex.nsi"
!endif
!include "${BUNDLE_FILES}"

!include MUI2.nsh
!include LogicLib.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

!define APP_NAME "Orlavex"
!define APP_EXE "orlavex.exe"
; The identity the launcher gives its own process at start, so that the
; taskbar groups the window with the shortcut it was started from.
!define APP_ID "Orlavex.Desktop"
!define RESTORE_TOOL_EXE "orlavex-yedek.exe"
; The Start menu entry of the restore tool: a console in the install folder.
!define RESTORE_TOOL_LINK "Orlavex Yedek Aracı"
!define UNINSTALLER "kaldir.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlavex"
!define WEBVIEW2_CLIENT_ID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_SETUP "MicrosoftEdgeWebView2Setup.exe"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${APP_NAME}"
OutFile "${OUTDIR}/orlavex-kurulum-${VERSION}.exe"
InstallDir "$LOCALAPPDATA\Programs\Orlavex"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${BUNDLE_DIR}\orlavex.ico"
!define MUI_UNICON "${BUNDLE_DIR}\orlavex.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Orlavex'i şimdi aç"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Turkish"

VIProductVersion "${VERSION_NUMERIC}"
VIFileVersion "${VERSION_NUMERIC}"
VIAddVersionKey /LANG=${LANG_TURKISH} "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=${LANG_TURKISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_TURKISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_TURKISH} "FileDescription" "Orlavex kurulumu"
VIAddVersionKey /LANG=${LANG_TURKISH} "LegalCopyright" "Orlavex"

; Gives the shortcut on the stack the application identity, in the
; shortcut's property store (PKEY_AppUserModel_ID). CreateShortcut has no
; switch for it, so the saved shortcut is opened through the shell's own
; ShellLink object, stamped and saved again. A failure here costs only the
; grouping on the taskbar, never the shortcut itself: it is noted in the
; details and the installation goes on.
Function StampAppId
  Exch $0 ; the .lnk file
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $6 "açılamadı"
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r1 ""
  ${If} $1 P<> 0
    ${IUnknown::QueryInterface} $1 '("${IID_IPersistFile}",.r2)'
    ${If} $2 P<> 0
      ${IPersistFile::Load} $2 '("$0",${STGM_READWRITE}).r5'
      ${If} $5 = 0
        StrCpy $6 "yazılamadı"
        ${IUnknown::QueryInterface} $1 '("${IID_IPropertyStore}",.r3)'
        ${If} $3 P<> 0
          System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r4'
          ; VT_LPWSTR: the variant points at a wide text of its own.
          System::Call '*(&w64 "${APP_ID}")p.r5'
          System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,p r5)p.r6'
          ${IPropertyStore::SetValue} $3 '($4,$6).r4'
          System::Free $6
          System::Free $5
          ${If} $4 = 0
            ${IPropertyStore::Commit} $3 '().r4'
            ${If} $4 = 0
              ${IPersistFile::Save} $2 '("$0",1).r4'
              ${If} $4 = 0
                StrCpy $6 ""
              ${EndIf}
            ${EndIf}
          ${EndIf}
          ${IUnknown::Release} $3 ""
        ${EndIf}
      ${EndIf}
      ${IUnknown::Release} $2 ""
    ${EndIf}
    ${IUnknown::Release} $1 ""
  ${EndIf}
  ${If} $6 != ""
    DetailPrint "Kısayola uygulama kimliği ${APP_ID} $6: $0"
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Removes spaces, tabs and line ends at both ends of the text on the stack.
Function TrimText
  Exch $0
  Push $1
  ${Do}
    StrCpy $1 $0 1
    ${If} $1 == " "
    ${OrIf} $1 == "$\t"
    ${OrIf} $1 == "$\r"
    ${OrIf} $1 == "$\n"
      StrCpy $0 $0 "" 1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 == " "
    ${OrIf} $1 == "$\t"
    ${OrIf} $1 == "$\r"
    ${OrIf} $1 == "$\n"
      StrCpy $0 $0 -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  Pop $1
  Exch $0
FunctionEnd

; Whether Orlavex runs from a folder: Windows refuses to open a running
; program's file for writing, whatever sharing the opener allows (a sharing
; violation, error 32), while a program that is not running opens. This
; asks about exactly the files the setup program would replace and the
; uninstaller would delete; a running copy elsewhere is no concern of theirs.
; Leaves on the stack the first of the programs of the folder on the stack
; that is running, or "" when none is.
!macro PROGRAM_IN_USE folder file
  ${If} $3 == ""
  ${AndIf} ${FileExists} "${folder}\${file}"
    System::Call 'kernel32::CreateFileW(w "${folder}\${file}", i 0x40000000, i 7, p 0, i 3, i 0, p 0) i.r1 ?e'
    Pop $2
    ; The handle as a 32-bit number, as a kernel handle always fits.
    ${If} $1 <> -1
      System::Call 'kernel32::CloseHandle(i r1)'
    ${ElseIf} $2 = 32
      StrCpy $3 "${folder}\${file}"
    ${EndIf}
  ${EndIf}
!macroend

; Asks the user to close Orlavex for as long as it runs from the folder on
; the stack: Retry looks again, Cancel ends the program with status 2, and so
; does a silent run (/S), which nobody could answer; it never goes on over a
; running Orlavex, whose files could be neither replaced nor removed.
!macro RUNNING_CHECK_FUNCTIONS prefix action
Function ${prefix}ProgramInUse
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 ""
  !insertmacro PROGRAM_IN_USE "$0" "${APP_EXE}"
  !insertmacro PROGRAM_IN_USE "$0" "${RESTORE_TOOL_EXE}"
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function ${prefix}EnsureNotRunning
  Exch $0
  Push $1
  ${Do}
    Push $0
    Call ${prefix}ProgramInUse
    Pop $1
    ${If} $1 == ""
      ${ExitDo}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Orlavex açık olduğu için ${action} sürdürülemiyor; şu program çalışıyor:$\r$\n$1$\r$\n$\r$\nOrlavex'i (ve açıksa orlavex-yedek penceresini) kapatıp Yeniden Dene'yi seçin. Vazgeçmek için İptal'i seçin." /SD IDCANCEL IDRETRY again
    SetErrorLevel 2
    Quit
    again:
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro RUNNING_CHECK_FUNCTIONS "" "kurulum"
!insertmacro RUNNING_CHECK_FUNCTIONS "un." "kaldırma"

; Before any page: the installation found in the registry, and the folder
; given with /D= (or the default).
Function .onInit
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    Push $0
    Call EnsureNotRunning
  ${EndIf}
  Push $INSTDIR
  Call EnsureNotRunning
FunctionEnd

Function un.onInit
  Push $INSTDIR
  Call un.EnsureNotRunning
FunctionEnd

; Leaves 1 on the stack when the WebView2 runtime is registered, else 0.
; The same keys in the same order as the launcher's own check, so the two
; never disagree: a version in "pv" that is neither empty nor 0.0.0.0.
!macro WEBVIEW2_PROBE root key
  ${If} $1 = 0
    ReadRegStr $0 ${root} "${key}\${WEBVIEW2_CLIENT_ID}" "pv"
    Push $0
    Call TrimText
    Pop $0
    ${If} $0 != ""
    ${AndIf} $0 != "0.0.0.0"
      StrCpy $1 1
    ${EndIf}
  ${EndIf}
!macroend
Function WebView2Installed
  Push $0
  Push $1
  StrCpy $1 0
  !insertmacro WEBVIEW2_PROBE HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients"
  !insertmacro WEBVIEW2_PROBE HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients"
  !insertmacro WEBVIEW2_PROBE HKCU "SOFTWARE\Microsoft\EdgeUpdate\Clients"
  StrCpy $0 $1
  Pop $1
  Exch $0
FunctionEnd

Section "Orlavex (gerekli)" SecProgram
  SectionIn RO
  ; An earlier installation is uninstalled first, by its own uninstaller and
  ; its own file list: a file the new version no longer ships would
  ; otherwise stay for good (a migration or front end file of the old
  ; version, read by the new one), since the new list does not name it.
  ; Asked again here: Orlavex may have been started while the pages showed,
  ; and the folder chosen on them is known only now.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    Push $0
    Call EnsureNotRunning
  ${EndIf}
  Push $INSTDIR
  Call EnsureNotRunning
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
    DetailPrint "Önceki kurulum kaldırılıyor: $0"
    ; _?= runs it in place and waits for it, rather than from a copy.
    ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $1
    ; An uninstaller that refused (Orlavex started after all) left the old
    ; files; new ones over them would mix two versions.
    ${If} $1 != 0
      MessageBox MB_OK|MB_ICONSTOP "Önceki Orlavex kurulumu kaldırılamadı: $0$\r$\n$\r$\nOrlavex'i kapatıp kurulumu yeniden başlatın." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
  ${EndIf}
  !insertmacro BUNDLE_INSTALL
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; Start menu entry straight under Programs: one program, one entry.
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\orlavex.ico" 0
  Push "$SMPROGRAMS\${APP_NAME}.lnk"
  Call StampAppId
  ; The restore tool is for the day the program does not open: its entry
  ; opens a console in the install folder (the working folder of the
  ; shortcut) with the tool's usage, where its commands can be typed.
  CreateShortcut "$SMPROGRAMS\${RESTORE_TOOL_LINK}.lnk" "$SYSDIR\cmd.exe" '/k ${RESTORE_TOOL_EXE} yardim' \
    "$INSTDIR\orlavex.ico" 0 SW_SHOWNORMAL "" "Orlavex yedeklerini listeler ve geri yükler"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orlavex.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${BUNDLE_SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Masaüstü kısayolu" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\orlavex.ico" 0
  Push "$DESKTOP\${APP_NAME}.lnk"
  Call StampAppId
SectionEnd

; Last, once the files are in place: the message can point at the WebView2
; setup program when the install folder holds one, and at Microsoft's
; download page when it does not. In a silent install there is no box (/SD),
; only the line in the details.
Section "-WebView2"
  Call WebView2Installed
  Pop $0
  ${If} $0 = 0
    DetailPrint "Microsoft Edge WebView2 Çalışma Zamanı bulunamadı."
    ${If} ${FileExists} "$INSTDIR\${WEBVIEW2_SETUP}"
      StrCpy $1 "Kurulum klasöründeki '${WEBVIEW2_SETUP}' dosyasını çalıştırıp WebView2'yi kurun:$\r$\n$INSTDIR"
    ${Else}
      StrCpy $1 "Microsoft Edge WebView2 Çalışma Zamanı'nı Microsoft'un indirme sayfasından indirip kurun:$\r$\n${WEBVIEW2_PAGE}"
    ${EndIf}
    MessageBox MB_OK|MB_ICONEXCLAMATION "Orlavex kuruldu, ancak bu bilgisayarda Microsoft Edge WebView2 Çalışma Zamanı bulunamadı; Orlavex'in penceresi onsuz açılmaz.$\r$\n$\r$\n$1$\r$\n$\r$\nKurulum yetkiniz yoksa okul bilişim sorumlusundan 'WebView2 Runtime' kurulumunu isteyin." /SD IDOK
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "Orlavex programı, yedek aracı ve Başlat menüsündeki kısayolları."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "Masaüstüne bir Orlavex kısayolu."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Removes the program and its shortcuts, nothing else: the records, the
; backups and the logs live under %LOCALAPPDATA%\Orlavex and belong to the
; user, and a folder the setup program made is removed only when nothing of
; anyone else is left in it.
Section "Uninstall"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$SMPROGRAMS\${RESTORE_TOOL_LINK}.lnk"
  Delete "$DESKTOP\${APP_NAME}.lnk"
  !insertmacro BUNDLE_UNINSTALL
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
