#!/usr/bin/env bash
# The setup program under wine, in a wine prefix of its own made afresh:
#
#   installer.sh SETUP_EXE BUNDLE_DIR BOX_TEXT_EXE WORK_DIR
#
# SETUP_EXE is orlavex-kurulum-<version>.exe, BUNDLE_DIR the installed bundle
# it was made from, BOX_TEXT_EXE the reader of message box texts
# (box_text.c), WORK_DIR a folder this script may wipe. Needs an X display
# (run it under xvfb-run): boxes are found there by their titles and closed
# with a key press.
#
# A silent install puts the bundle byte for byte, the two shortcuts and the
# entry in the list of installed programs in place; the installed launcher
# runs packed (--autotest, --kripto-duman), on a damaged database names the
# restore tool by its path in the install folder and, without the WebView2
# runtime,
# stops with its box and 7; a silent uninstall takes the program away and
# leaves the user's data folder exactly as it was, also when the program had
# been installed into that very folder. An install through the wizard tells
# in Turkish that the WebView2 runtime is missing. While the installed
# launcher runs, the uninstaller and the setup program change nothing: run
# silently they end with status 2, run by hand they ask in Turkish for
# Orlavex to be closed (Cancel ends with 2, Retry after it closed goes on).
# The Start menu entry of the restore tool opens a console in the install
# folder with the tool's usage. Last, a setup program of
# an older bundle (made here, with files the current one no longer ships) is
# installed and then the current one over it: none of the old files stay.
set -euo pipefail
setup="$1" bundle="$2" box_text="$3" work="$4"

fail() { echo "installer: FAIL: $*" >&2; exit 1; }
step() { echo "installer: $*"; }
packaging="$(cd "$(dirname "$0")/../../packaging/windows" && pwd)"

rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"  # wine takes only an absolute prefix
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No Mono/Gecko prompts, no menu entries or icons of the Unix desktop made
# from the shortcuts, and a crash ends the program rather than waiting in
# wine's debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset OX_APP_HOME OX_BACKEND_DIR

# The older version: the bundle with another version and two files more.
old="$work/eski"
mkdir -p "$old"
cp -a "$bundle" "$old/bundle"
echo 0.0.9 >"$old/bundle/VERSION"
echo "eski sürümün dosyası" >"$old/bundle/backend/eski-surumden.txt"
mkdir -p "$old/bundle/eski klasör"
echo "eski sürümün dosyası" >"$old/bundle/eski klasör/dosya.txt"
cmake "-DBUNDLE=$old/bundle" "-DOUT=$old/bundle-files.nsh" -P "$packaging/bundle-files.cmake" >/dev/null
makensis -V1 -WX "-DBUNDLE_FILES=$old/bundle-files.nsh" "-DOUTDIR=$old" "$packaging/orlavex.nsi" >/dev/null
old_setup="$old/orlavex-kurulum-0.0.9.exe"

wineboot --init >/dev/null 2>&1 || true
wineserver -w

profile=""
for dir in "$WINEPREFIX/drive_c/users"/*; do
  [ "$(basename "$dir")" = Public ] || profile="$dir"
done
[ -n "$profile" ] || fail "the new prefix has no user profile"
# Wine links Desktop, Documents and the like to the Unix home folder; real
# folders in their place keep everything the setup program does inside the
# prefix.
for link in "$profile"/*; do
  if [ -L "$link" ]; then rm "$link"; mkdir "$link"; fi
done

local_dir="$profile/AppData/Local"
inst="$local_dir/Programs/Orlavex"
data_root="$local_dir/Orlavex"
start_lnk="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Orlavex.lnk"
desktop_lnk="$profile/Desktop/Orlavex.lnk"
tool_lnk="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Orlavex Yedek Aracı.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlavex'
version="$(tr -d '[:space:]' <"$bundle/VERSION")"

# Every file and folder below $1 with the checksum of each file, sorted.
snapshot() {
  [ -d "$1" ] || { echo "no folder $1"; return; }
  (cd "$1" && find . -printf '%y %p\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

# The value of $2 in the registry key $1, as text ("" when there is none).
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# Installs silently into the folder $1 (a Windows path; empty: the default).
# With a second argument, that setup program rather than the current one.
install_silently() {
  local rc=0 program="${2:-$setup}"
  if [ -n "$1" ]; then wine "$program" /S "/D=$1" || rc=$?; else wine "$program" /S || rc=$?; fi
  wineserver -w
  [ "$rc" = 0 ] || fail "silent install ended with $rc"
}

# Uninstalls silently from the folder $1 (a Unix path). The uninstaller
# copies itself away and returns at once; wineserver -w waits for the copy.
uninstall_silently() {
  local rc=0
  wine "$1/kaldir.exe" /S || rc=$?
  wineserver -w
  [ "$rc" = 0 ] || fail "silent uninstall ended with $rc"
}

# Every file and folder of the bundle is in the folder $1, byte for byte,
# and so is the uninstaller.
check_bundle_in() {
  local entry
  while IFS= read -r -d '' entry; do
    if [ -d "$bundle/$entry" ]; then
      [ -d "$1/$entry" ] || fail "folder $entry missing in $1"
    else
      cmp -s "$bundle/$entry" "$1/$entry" || fail "file $entry missing or different in $1"
    fi
  done < <(cd "$bundle" && find . -mindepth 1 -print0)
  [ -f "$1/kaldir.exe" ] || fail "no uninstaller kaldir.exe in $1"
}

# ---------------------------------------------------------------------------
step "silent install into the default folder"
install_silently ""
check_bundle_in "$inst"
diff -r --exclude=kaldir.exe "$bundle" "$inst" >&2 || fail "$inst holds more than the bundle"
[ -f "$inst/.orlavex-bundle" ] || fail "the bundle marker is not beside orlavex.exe"
win_inst='C:\users\'"$(basename "$profile")"'\AppData\Local\Programs\Orlavex'
for lnk in "$start_lnk" "$desktop_lnk"; do
  [ -f "$lnk" ] || fail "shortcut missing: $lnk"
  grep -aqF "$win_inst\\orlavex.exe" "$lnk" || fail "shortcut $lnk does not point at $win_inst\\orlavex.exe"
done
[ "$(reg_value "$key" DisplayName)" = "Orlavex" ] || fail "uninstall entry: DisplayName"
[ "$(reg_value "$key" DisplayVersion)" = "$version" ] || fail "uninstall entry: DisplayVersion is not $version"
[ "$(reg_value "$key" InstallLocation)" = "$win_inst" ] || fail "uninstall entry: InstallLocation"
[ "$(reg_value "$key" UninstallString)" = "\"$win_inst\\kaldir.exe\"" ] || fail "uninstall entry: UninstallString"
[ "$(reg_value "$key" QuietUninstallString)" = "\"$win_inst\\kaldir.exe\" /S" ] ||
  fail "uninstall entry: QuietUninstallString"

step "the Start menu entry of the restore tool: a console in the install folder with its usage"
[ -f "$tool_lnk" ] || fail "shortcut missing: $tool_lnk"
# The target in the link's ANSI location block, the arguments and the
# working folder among its UTF-16 strings.
lnk_holds() {
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); t = sys.argv[2]
sys.exit(0 if t.encode("utf-8") in d or t.encode("utf-16-le") in d else 1)' "$1" "$2"
}
lnk_holds "$tool_lnk" '\system32\cmd.exe' || fail "the restore tool's shortcut does not start cmd.exe"
lnk_holds "$tool_lnk" '/k orlavex-yedek.exe yardim' || fail "the restore tool's shortcut does not run 'orlavex-yedek.exe yardim'"
lnk_holds "$tool_lnk" "$win_inst" || fail "the restore tool's shortcut does not open in $win_inst"
# What the console runs there, with /c in place of /k so that it ends.
usage="$(cd "$inst" && wine cmd /c orlavex-yedek.exe yardim 2>&1 | tr -d '\r')" ||
  fail "orlavex-yedek.exe yardim did not run in the install folder"
[ "$(printf '%s\n' "$usage" | head -n 1)" = "Kullanım: orlavex-yedek <komut> [seçenekler]" ] ||
  fail "the install folder's console does not show the restore tool's usage: $usage"

step "installed orlavex.exe --autotest (packed run, default data folder)"
rc=0; wine "$inst/orlavex.exe" --autotest || rc=$?
[ "$rc" = 0 ] || fail "orlavex.exe --autotest ended with $rc"
[ -n "$(ls -A "$data_root/data" 2>/dev/null)" ] || fail "--autotest left nothing in $data_root/data"

step "installed orlavex.exe --kripto-duman"
rc=0; wine "$inst/orlavex.exe" --kripto-duman || rc=$?
[ "$rc" = 0 ] || fail "orlavex.exe --kripto-duman ended with $rc"

# The visible window titled $1, once it is there, while the process $2 runs.
# The bound only turns a box that never comes into a failure.
find_window() {
  local window="" _
  for _ in $(seq 1 240); do
    window="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.5
  done
  if [ -z "$window" ]; then
    kill "$2" 2>/dev/null || true
    wait "$2" || true
    fail "no window titled \"$1\" appeared"
  fi
  echo "$window"
}

step "damaged database: the box names the installed restore tool by its full path"
db="$data_root/data/db.sqlite3"
cp "$db" "$work/db-saglam.sqlite3"
# The header is gone: SQLite no longer sees a database.
python3 -c 'import sys; p = sys.argv[1]; d = bytearray(open(p, "rb").read()); d[:100] = b"x" * 100
open(p, "wb").write(bytes(d))' "$db"
wine "$inst/orlavex.exe" --autotest &
launcher=$!
box="$(find_window 'Veritabanı bozuk' "$launcher")"
text="$(wine "$box_text" 'Veritabanı bozuk' 2>/dev/null || true)"
case "$text" in
  *"yedeği '$win_inst\orlavex-yedek.exe geri-yukle en-yeni' komutuyla"*) ;;
  *) fail "the damaged-database box does not name $win_inst\orlavex-yedek.exe: $text" ;;
esac
xdotool windowfocus --sync "$box" key Return
rc=0; wait "$launcher" || rc=$?
[ "$rc" = 3 ] || fail "the launch on a damaged database ended with $rc, not 3"
cp "$work/db-saglam.sqlite3" "$db"
wineserver -w

# The program files, the shortcuts and the uninstall entry, as a text.
installation_state() {
  snapshot "$inst"
  ls -l "$start_lnk" "$desktop_lnk" "$tool_lnk" 2>&1
  wine reg query "$key" 2>&1 | tr -d '\r'
}

# The message box titled $1 of the process $2 shows exactly the text $3.
expect_box_text() {
  local text="" _
  for _ in $(seq 1 240); do
    text="$(wine "$box_text" "$1" 2>/dev/null)" && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.5
  done
  [ "$text" = "$3" ] || { diff <(printf "%s\n" "$3") <(printf "%s\n" "$text") | cat -A >&2; fail "the box \"$1\" says something else"; }
}

# The programs NSIS runs from a copy of themselves (the uninstaller started
# without _?=) show up with "~nsu" in their command line.
wait_for_uninstaller_copy() {
  local _
  # The stub ends once the copy is started; the copy may take a moment to
  # show its command line.
  for _ in $(seq 1 20); do
    pgrep -f '~nsu' >/dev/null && break
    sleep 0.25
  done
  for _ in $(seq 1 240); do
    pgrep -f '~nsu' >/dev/null || return 0
    sleep 0.5
  done
  fail "the uninstaller's copy did not end"
}

step "normal launch without the WebView2 runtime: box, then 7"
wine "$inst/orlavex.exe" &
launcher=$!
box="$(find_window 'Pencere açılamadı' "$launcher")"
xdotool windowfocus --sync "$box" key Return
rc=0; wait "$launcher" || rc=$?
[ "$rc" = 7 ] || fail "the launch without WebView2 ended with $rc, not 7"
wineserver -w

# Once more, kept open by its box while the steps below run.
wine "$inst/orlavex.exe" &
launcher=$!
find_window 'Pencere açılamadı' "$launcher" >/dev/null

step "while Orlavex runs: silent uninstall and silent setup end with 2 and change nothing"
installation_state >"$work/installation-before.txt"
rc=0; wine "$inst/kaldir.exe" /S "_?=$win_inst" || rc=$?
[ "$rc" = 2 ] || fail "the silent uninstall beside a running Orlavex ended with $rc, not 2"
# As the list of installed programs runs it: from a copy, whose status the
# caller never sees; what counts is that nothing went.
wine "$inst/kaldir.exe" /S || fail "the uninstaller did not start"
wait_for_uninstaller_copy
rc=0; wine "$setup" /S || rc=$?
[ "$rc" = 2 ] || fail "the silent setup over a running Orlavex ended with $rc, not 2"
installation_state >"$work/installation-after.txt"
diff "$work/installation-before.txt" "$work/installation-after.txt" >&2 ||
  fail "the uninstaller or the setup program changed the installation of a running Orlavex"

step "while Orlavex runs: both ask for it to be closed; Cancel ends with 2, Retry goes on once it is closed"
running_text() {
  printf '%s' "Orlavex açık olduğu için $1 sürdürülemiyor; şu program çalışıyor:
$win_inst\\orlavex.exe

Orlavex'i (ve açıksa orlavex-yedek penceresini) kapatıp Yeniden Dene'yi seçin. Vazgeçmek için İptal'i seçin."
}
wine "$inst/kaldir.exe" "_?=$win_inst" &
uninstaller=$!
expect_box_text 'Orlavex Kaldırma' "$uninstaller" "$(running_text kaldırma)"
xdotool windowfocus --sync "$(find_window 'Orlavex Kaldırma' "$uninstaller")" key Escape
rc=0; wait "$uninstaller" || rc=$?
[ "$rc" = 2 ] || fail "the uninstaller cancelled beside a running Orlavex ended with $rc, not 2"
wine "$setup" &
wizard_pid=$!
expect_box_text 'Orlavex Kurulumu' "$wizard_pid" "$(running_text kurulum)"
installation_state >"$work/installation-after.txt"
diff "$work/installation-before.txt" "$work/installation-after.txt" >&2 ||
  fail "a cancelled uninstall or an asking setup program changed the installation"
# Orlavex ends (ended here, since its box is not in front), and with one
# box left Retry (the default button) finds it closed: the wizard shows.
kill "$launcher"
wait "$launcher" || true
xdotool windowfocus --sync "$(find_window 'Orlavex Kurulumu' "$wizard_pid")" key Return
for _ in $(seq 1 240); do
  wine "$box_text" 'Orlavex Kurulumu' 2>/dev/null | grep -q 'Orlavex açık' || break
  sleep 0.5
done
kill -0 "$wizard_pid" 2>/dev/null || fail "the setup program ended at Retry although Orlavex was closed"
wine "$box_text" 'Orlavex Kurulumu' 2>/dev/null | grep -q 'Orlavex açık' && fail "the setup program still asks after Retry"
wineserver -k
wait "$wizard_pid" || true
wineserver -w

step "silent uninstall keeps the data folder"
for sub in data backups logs; do
  mkdir -p "$data_root/$sub"
  printf 'öğretmenin %s dosyası\n' "$sub" >"$data_root/$sub/elle-konan.txt"
done
snapshot "$data_root" >"$work/data-before.txt"
uninstall_silently "$inst"
[ ! -e "$inst" ] || { find "$inst" >&2; fail "program files left behind in $inst"; }
[ ! -e "$start_lnk" ] || fail "Start-menu shortcut left behind"
[ ! -e "$desktop_lnk" ] || fail "desktop shortcut left behind"
[ ! -e "$tool_lnk" ] || fail "the restore tool's Start-menu shortcut left behind"
! wine reg query "$key" >/dev/null 2>&1 || fail "uninstall entry left behind"
snapshot "$data_root" >"$work/data-after.txt"
diff "$work/data-before.txt" "$work/data-after.txt" >&2 || fail "uninstall changed the data folder"

step "installed into the data folder itself, the uninstall takes only its own files"
install_silently 'C:\users\'"$(basename "$profile")"'\AppData\Local\Orlavex'
check_bundle_in "$data_root"
uninstall_silently "$data_root"
snapshot "$data_root" >"$work/data-after.txt"
diff "$work/data-before.txt" "$work/data-after.txt" >&2 ||
  fail "uninstall from the data folder changed what was there before"

step "install through the wizard without the WebView2 runtime: the Turkish hint"
# What an uninstalled or half-removed runtime leaves in the three keys the
# launcher reads counts as no runtime here too: an empty version, 0.0.0.0,
# and 0.0.0.0 among spaces.
client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
for entry in "HKLM\\SOFTWARE\\WOW6432Node|" "HKLM\\SOFTWARE|0.0.0.0" "HKCU\\SOFTWARE| 0.0.0.0 "; do
  runtime_key="${entry%%|*}\\$client" runtime_version="${entry#*|}"
  wine reg add "$runtime_key" /v pv /d "$runtime_version" /f >/dev/null
  wine reg query "$runtime_key" /v pv | tr -d '\r' | grep -xF "    pv    REG_SZ    $runtime_version" >/dev/null ||
    fail "the registry does not hold the version '$runtime_version' in $runtime_key"
done
# Runs the setup program's wizard to its end and compares the WebView2 box
# with $1; the files must be in place by then.
wizard_hint_is() {
  local expected="$1" wizard_pid wizard text="" box
  wine "$setup" &
  wizard_pid=$!
  wizard="$(find_window 'Orlavex Kurulumu' "$wizard_pid")"
  # Welcome, components, folder: Return takes the default button of each page.
  xdotool windowfocus --sync "$wizard" key --delay 300 Return Return Return
  for _ in $(seq 1 240); do
    text="$(wine "$box_text" 'Orlavex Kurulumu' 2>/dev/null)" && break
    kill -0 "$wizard_pid" 2>/dev/null || break
    sleep 0.5
  done
  [ "$text" = "$expected" ] || { diff <(printf "%s\n" "$expected") <(printf "%s\n" "$text") | cat -A >&2; fail "the setup program's WebView2 hint differs"; }
  box="$(find_window 'Orlavex Kurulumu' "$wizard_pid")"
  xdotool windowfocus --sync "$box" key Return
  # The files are in place once the hint shows; the finish page is no
  # concern here.
  wineserver -k
  wait "$wizard_pid" || true
  check_bundle_in "$inst"
}
hint_head="Orlavex kuruldu, ancak bu bilgisayarda Microsoft Edge WebView2 Çalışma Zamanı bulunamadı; Orlavex'in penceresi onsuz açılmaz."
hint_tail="Kurulum yetkiniz yoksa okul bilişim sorumlusundan 'WebView2 Runtime' kurulumunu isteyin."
# The bundle carries no runtime setup file: the box names Microsoft's page.
wizard_hint_is "$hint_head

Microsoft Edge WebView2 Çalışma Zamanı'nı Microsoft'un indirme sayfasından indirip kurun:
https://developer.microsoft.com/microsoft-edge/webview2/

$hint_tail"

step "the wizard again, with the runtime's setup file put into the install folder: the hint names it"
# As a school's IT might leave it there; the setup program does not remove
# a file that is not its own.
printf 'MZ' >"$inst/MicrosoftEdgeWebView2Setup.exe"
wizard_hint_is "$hint_head

Kurulum klasöründeki 'MicrosoftEdgeWebView2Setup.exe' dosyasını çalıştırıp WebView2'yi kurun:
$win_inst

$hint_tail"
[ -f "$inst/MicrosoftEdgeWebView2Setup.exe" ] || fail "the setup program removed the runtime's setup file"
rm "$inst/MicrosoftEdgeWebView2Setup.exe"

step "the current version over an older one leaves none of the old files"
install_silently "" "$old_setup"
[ -f "$inst/eski klasör/dosya.txt" ] || fail "the older setup program did not install its own files"
[ "$(reg_value "$key" DisplayVersion)" = 0.0.9 ] || fail "uninstall entry: DisplayVersion is not 0.0.9"
install_silently ""
diff -r --exclude=kaldir.exe "$bundle" "$inst" >&2 || fail "files of the older version stayed in $inst"
[ "$(reg_value "$key" DisplayVersion)" = "$version" ] || fail "uninstall entry: DisplayVersion is not $version"
snapshot "$data_root" >"$work/data-after.txt"
diff "$work/data-before.txt" "$work/data-after.txt" >&2 || fail "the update changed the data folder"

step "all passed"
