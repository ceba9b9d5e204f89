#!/usr/bin/env bash
# The Windows installer under Wine: a silent install lays out the program's folder as staged, and the
# uninstaller removes exactly what was installed, leaving what the user put beside it.
#   tests/windows_installer.sh SETUP.exe STAGED-FOLDER      (WINEPREFIX set)
set -euo pipefail
setup=$1
staged=$2
drive=$WINEPREFIX/drive_c
target=$drive/KovVazuv-installer-test
rm -rf "$target"
fail() { echo "windows_installer: $*" >&2; exit 1; }

wine "$setup" /S '/D=C:\KovVazuv-installer-test'
[ -d "$target" ] || fail "nothing installed in $target"
# Every staged file, byte for byte.
(cd "$staged" && find . -type f) | while read -r file; do
    cmp -s "$staged/$file" "$target/$file" || fail "not installed as staged: $file"
done
[ -f "$target/Uninstall.exe" ] || fail "no uninstaller"

echo "the user's notes" > "$target/notes.txt"
mkdir -p "$target/platforms/mine" && echo "mine" > "$target/platforms/mine/own.txt"
# _? runs the uninstaller where it is, and waits for it.
wine "$target/Uninstall.exe" /S '_?=C:\KovVazuv-installer-test'
rm -f "$target/Uninstall.exe"
left=$(cd "$target" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./notes.txt ./platforms/mine/own.txt " ] || fail "left after uninstalling: $left"
rm -rf "$target"
echo "windows_installer: installed $(cd "$staged" && find . -type f | wc -l) files, uninstalled them, kept the user's"
