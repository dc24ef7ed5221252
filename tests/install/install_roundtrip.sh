#!/usr/bin/env bash
# `make install` into a throwaway prefix and home, then what a desktop would see: a valid entry with
# our icon, every icon size, and vexarin:// handed to the entry; `make uninstall` leaves the tree
# exactly as it was, the player's own association file with its earlier vexarin:// handler
# included. Usage: install_roundtrip.sh <source-dir> <build-dir>
set -euo pipefail
src="$1"
build="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
export HOME="$tmp/home" XDG_DATA_HOME="$prefix/share" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_DIRS="$tmp/no-system-data"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
fail() { echo "FAIL: $*"; exit 1; }
tree() { (cd "$tmp" && find . -printf '%p %y %m\n' | sort); }
# grep reads the whole listing (no -q): under pipefail, readelf cut off by an early exit would fail the check.
symbols() { readelf -S --wide "$1" | grep -F '.symtab' >/dev/null; }

# Another program handled vexarin:// before, and an association line already names our entry.
mimeapps="$XDG_CONFIG_HOME/mimeapps.list"
printf '%s\n' '[Default Applications]' 'text/html=firefox.desktop' 'x-scheme-handler/vexarin=other-client.desktop' '' \
  '[Added Associations]' 'x-scheme-handler/vexarin=vexarin.desktop;other-client.desktop;' >"$mimeapps"
cp "$mimeapps" "$tmp/mimeapps.before"
built="$(sha256sum <"$build/vexarin")"

before="$(tree)"
bash "$src/scripts/desktop-install" check && fail "the handler counts as registered before install"

make -s -C "$src" install PREFIX="$prefix" NO_BUILD=1 BUILD_DIR="$build"

entry="$prefix/share/applications/vexarin.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx 'Icon=vexarin' "$entry" || fail "the entry names no Icon=vexarin"
# Unquoted: xdg-open outside a desktop environment runs the first word of Exec as it stands.
grep -qx "Exec=$prefix/bin/vexarin %u" "$entry" || fail "the entry does not run the installed binary: $(grep ^Exec= "$entry")"
[ -x "$prefix/bin/vexarin" ] || fail "the installed binary is not executable"
version="$("$prefix/bin/vexarin" --version || true)"
grep -q '^Vexarin ' <<<"$version" || fail "the installed binary does not run"
symbols "$prefix/bin/vexarin" && fail "the installed binary still carries its symbol table"
symbols "$build/vexarin" || fail "the build's own binary lost its symbols"
[ "$(sha256sum <"$build/vexarin")" = "$built" ] || fail "install changed the build's own binary"

handler="$(LC_ALL=C gio mime x-scheme-handler/vexarin)"
grep -q '^Default application for .*: vexarin.desktop$' <<<"$handler" || fail "gio names another handler: $handler"
bash "$src/scripts/desktop-install" check || fail "the run-time check does not see the handler"

icons="$prefix/share/icons/hicolor"
grep -q '<svg' "$icons/scalable/apps/vexarin.svg" || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/vexarin.png"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x${h}, not ${size}x${size}"
done

make -s -C "$src" uninstall PREFIX="$prefix"
after="$(tree)"
if [ "$before" != "$after" ]; then
  echo "FAIL: uninstall did not restore the tree"
  diff <(echo "$before") <(echo "$after") || true
  exit 1
fi
if ! cmp -s "$tmp/mimeapps.before" "$mimeapps"; then
  echo "FAIL: uninstall did not put the association file back as it was"
  diff "$tmp/mimeapps.before" "$mimeapps" || true
  exit 1
fi
bash "$src/scripts/desktop-install" check && fail "the handler is still registered after uninstall"

# Another change to the file while installed is the player's and stays; the handler still goes back.
make -s -C "$src" install PREFIX="$prefix" NO_BUILD=1 BUILD_DIR="$build" >/dev/null
sed -i 's|^text/html=firefox.desktop$|text/html=chromium.desktop|' "$mimeapps"
make -s -C "$src" uninstall PREFIX="$prefix" >/dev/null
expected="$(sed 's|^text/html=firefox.desktop$|text/html=chromium.desktop|' "$tmp/mimeapps.before")"
[ "$(cat "$mimeapps")" = "$expected" ] || fail "uninstall after another change to the file left: $(cat "$mimeapps")"
echo "install round trip passed"
