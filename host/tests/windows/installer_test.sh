#!/usr/bin/env bash
# A silent install and uninstall of tovira-setup.exe under Wine (run by
# run.sh, which sets up WINE, WINESERVER, WINEPREFIX and the display).
#
#   installer_test.sh BUILD_DIR
#
# One line per check, "ok NAME" or "FAIL NAME: why".
set -uo pipefail
out="$1"
setup="$out/tovira-setup.exe"
program="$out/tovira.exe"

check() {  # NAME COMMAND...
  local name=$1
  shift
  if "$@"; then echo "ok $name"; else echo "FAIL $name"; fi
}

wine_text() { "$WINE" "$@" 2>/dev/null | tr -d '\r'; }
# The value of a registry value, or nothing when it does not exist.
reg_value() {  # KEY VALUE-NAME (empty: the default value)
  local out
  if [ -z "$2" ]; then out=$(wine_text reg query "$1" /ve) || return 1
  else out=$(wine_text reg query "$1" /v "$2") || return 1; fi
  sed -n -E 's/^ +[^ ].* +REG_[A-Z_]+ +(.*)$/\1/p; s/^ +[^ ].* +REG_[A-Z_]+$//p' <<<"$out" | head -n1
}
reg_exists() { wine_text reg query "$@" >/dev/null; }
unix_path() { wine_text winepath.exe -u "$1"; }

[ -f "$setup" ] || { echo "FAIL setup built: $setup is missing"; exit 1; }

appdata_win=$(wine_text cmd.exe /c echo '%APPDATA%')
localappdata_win=$(wine_text cmd.exe /c echo '%LOCALAPPDATA%')
appdata=$(unix_path "$appdata_win")
localappdata=$(unix_path "$localappdata_win")
install_dir="$localappdata/Programs/Tovira"
install_dir_win="$localappdata_win\\Programs\\Tovira"
[ -n "$appdata" ] && [ -n "$localappdata" ] || { echo "FAIL known folders: none from Wine"; exit 1; }

# The user's data from an earlier run, which an uninstall must keep.
rm -rf "$install_dir"
mkdir -p "$appdata/at.qelt.widget" "$localappdata/at.qelt.widget"
printf '{"initialized":true}' >"$appdata/at.qelt.widget/autostart.json"
printf 'not really a database' >"$localappdata/at.qelt.widget/local.db"

classes='HKCU\Software\Classes\qelt-widget'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\at.qelt.widget'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
approved_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'

# --- silent install -------------------------------------------------------------
"$WINE" "$setup" /S >/dev/null 2>&1
rc=$?
"$WINESERVER" -w
check "silent install exits 0" test "$rc" -eq 0
check "tovira.exe installed unchanged" cmp -s "$program" "$install_dir/tovira.exe"
check "uninstaller installed" test -f "$install_dir/uninstall.exe"

check "link scheme: URL protocol" reg_exists "$classes" /v 'URL Protocol'
check "link scheme: described" test "$(reg_value "$classes" '')" = "URL:Tovira"
check "link scheme: open command" test "$(reg_value "$classes\\shell\\open\\command" '')" = "\"$install_dir_win\\tovira.exe\" \"%1\""
check "link scheme: icon" test "$(reg_value "$classes\\DefaultIcon" '')" = "\"$install_dir_win\\tovira.exe\",0"
check "uninstall entry: name" test "$(reg_value "$uninstall_key" DisplayName)" = "Tovira"
check "uninstall entry: version" test "$(reg_value "$uninstall_key" DisplayVersion)" = "0.1.15"
check "uninstall entry: quiet command" test "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$install_dir_win\\uninstall.exe\" /S"
check "no administrator entries" bash -c '! "$WINE" reg query "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\at.qelt.widget" >/dev/null 2>&1'

# The installed program runs: its headless harness answers a command.
answer=$(printf '%s\n' '{"id":1,"cmd":"updater_status","args":{}}' '{"id":2,"cmd":"shell_quit","args":{}}' |
  (cd "$install_dir" && "$WINE" ./tovira.exe --sim --stdio 2>/dev/null) | tr -d '\r' | grep '"id":1')
check "installed program answers" test "$answer" = '{"id":1,"ok":true,"value":{"enabled":true,"currentVersion":"0.1.15"}}'

# The start at logon as the program's first run registers it.
"$WINE" reg add "$run_key" /v Tovira /d "\"$install_dir_win\\tovira.exe\"" /f >/dev/null 2>&1
"$WINE" reg add "$approved_key" /v Tovira /t REG_BINARY /d 020000000000000000000000 /f >/dev/null 2>&1

# --- silent uninstall ---------------------------------------------------------
# The uninstaller runs from a copy of itself in the temporary folder; wait
# until every process of the prefix has ended.
"$WINE" "$install_dir/uninstall.exe" /S >/dev/null 2>&1
rc=$?
"$WINESERVER" -w
check "silent uninstall exits 0" test "$rc" -eq 0
check "program files removed" test ! -e "$install_dir"
if reg_exists "$classes"; then echo "FAIL link scheme unregistered"; else echo "ok link scheme unregistered"; fi
if reg_exists "$uninstall_key"; then echo "FAIL uninstall entry removed"; else echo "ok uninstall entry removed"; fi
if reg_exists "$run_key" /v Tovira; then echo "FAIL start at logon removed"; else echo "ok start at logon removed"; fi
if reg_exists "$approved_key" /v Tovira; then echo "FAIL start-up approval removed"; else echo "ok start-up approval removed"; fi
check "settings kept" test "$(cat "$appdata/at.qelt.widget/autostart.json")" = '{"initialized":true}'
check "local database kept" test "$(cat "$localappdata/at.qelt.widget/local.db")" = 'not really a database'

rm -rf "$appdata/at.qelt.widget" "$localappdata/at.qelt.widget"
