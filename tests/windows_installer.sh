#!/usr/bin/env bash
# The Windows installer under Wine: a silent install lays out the program's folder as staged; the installed
# program, on the demo catalogue, installs a package through its own buttons; the uninstaller then removes
# exactly what was installed, leaving what the user put beside it.
#   tests/windows_installer.sh SETUP.exe STAGED-FOLDER DRIVEN.exe LINUX-BIN    (WINEPREFIX set)
# DRIVEN.exe is the program built with the driver that clicks for a user; it runs from the installed folder,
# with the installed DLLs, plugins, 7z.exe and translations. LINUX-BIN holds kov-make-demo and kov-serve.
set -euo pipefail
setup=$1
staged=$2
driven=$3
linux_bin=$4
drive=$WINEPREFIX/drive_c
fail() { echo "windows_installer: $*" >&2; exit 1; }
windows_variable() { wine cmd /c "echo %$1%" | tr -d '\r'; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KovVazuv'

# Per user, where such programs go, without administrator rights.
target_windows="$(windows_variable LOCALAPPDATA)\\Programs\\KovVazuv"
target=$(winepath -u "$target_windows")
rm -rf "$target"
wine "$setup" /S
[ -d "$target" ] || fail "nothing installed in $target"
wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "not listed among the user's programs"
# Every staged file, byte for byte.
(cd "$staged" && find . -type f) | while read -r file; do
    cmp -s "$staged/$file" "$target/$file" || fail "not installed as staged: $file"
done
[ -f "$target/Uninstall.exe" ] || fail "no uninstaller"
shortcut=$(find "$drive/users" -path '*Start Menu*' -name 'KovVazuv.lnk' | head -n 1)
[ -n "$shortcut" ] || fail "no Start-menu entry"

# The demo: a signed catalogue served on 127.0.0.1:8787 and a stand-in X-Plane folder; the demo key joins
# the installed keys/ as a publisher's key added by the user would.
demo=$(mktemp -d)
server=
trap 'rm -rf "$demo"; [ -z "$server" ] || kill "$server" 2>/dev/null || true' EXIT
QT_QPA_PLATFORM=offscreen "$linux_bin/kov-make-demo" --out "$demo" --keys "$target/keys" >/dev/null
# The stand-in X-Plane folder is made for Linux; Windows knows X-Plane by X-Plane.exe.
echo "MZ" > "$demo/X-Plane 12/X-Plane.exe"
appdata=$(winepath -u "$(windows_variable APPDATA)")
data="$appdata/Tarrowmere/KOV Vazuv"
rm -rf "$data" "$appdata/Tarrowmere/KOV Vazuv.ini"
mkdir -p "$data"
xplane_windows="$(winepath -w "$demo/X-Plane 12")\\"
printf '[General]\r\nInstallation=%s\r\n' "${xplane_windows//\\/\\\\}" > "$appdata/Tarrowmere/KOV Vazuv.ini"
"$linux_bin/kov-serve" --root "$demo/served" --port 8787 > "$demo/serve.log" 2>&1 &
server=$!
for _ in $(seq 50); do
    grep -q 'listening' "$demo/serve.log" 2>/dev/null && break
    sleep 0.1
done
cp "$driven" "$target/kov-driven.exe"
# Wine hands a program no QT_* variable; WINEQT_* reach it as QT_*.
told=$(KOV_DRIVE="install:Ground Traffic" WINEQT_QPA_PLATFORM=offscreen \
    WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu' timeout 300 wine "$target/kov-driven.exe" | tr -d '\r') \
    || fail "the installed program ended with status $? (it told: $told; log: $(tail -n 20 "$data/log.txt"))"
[[ "$told" == installed* ]] || fail "the installed program told: $told"
[ "$(cat "$demo/X-Plane 12/Resources/plugins/GroundTraffic/README.txt")" = "Ground Traffic 1.0.0" ] \
    || fail "Ground Traffic's files are not in place"
rows=$(sqlite3 "$data/packages.db" 'SELECT package_id, status, version FROM packages ORDER BY package_id')
[ "$rows" = $'1|1|1.1.0\n2|1|1.0.0' ] || fail "packages.db holds: $rows"
rm -f "$target/kov-driven.exe"
for key in "$target"/keys/*; do
    [ -f "$staged/keys/$(basename "$key")" ] || rm -f "$key"
done
rmdir "$target/keys" 2>/dev/null || true

echo "the user's notes" > "$target/notes.txt"
mkdir -p "$target/platforms/mine" && echo "mine" > "$target/platforms/mine/own.txt"
# _? runs the uninstaller where it is, and waits for it.
wine "$target/Uninstall.exe" /S "_?=$target_windows"
rm -f "$target/Uninstall.exe"
left=$(cd "$target" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./notes.txt ./platforms/mine/own.txt " ] || fail "left after uninstalling: $left"
[ -z "$(find "$drive/users" -path '*Start Menu*' -name 'KovVazuv.lnk')" ] || fail "the Start-menu entry is left"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "still listed among the user's programs"
rm -rf "$target"
echo "windows_installer: installed $(cd "$staged" && find . -type f | wc -l) files, installed Ground Traffic" \
    "through the installed program (${told#installed } ms from the click), uninstalled, kept the user's files"
