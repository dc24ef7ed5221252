#!/usr/bin/env bash
# A browser sign-in's way back, as the desktop takes it: a copy runs (the sandbox: the whole app in a
# throwaway home, against loopback fakes, on ports of its own), the app is installed for that same
# user, and the desktop's opener starts the installed entry's Exec line with 'vexarin://...':
# `gio open`, or `xdg-open` with no desktop set (its generic mode, which reads Exec itself, as on
# LXDE, sway and most tiling setups). That second process must hand the link to the running copy
# over its socket and end without starting a copy of its own. Run under an X display (xvfb-run);
# the opener gets a session bus of its own.
#   Usage: deep_link_handover.sh <source-dir> <build-dir> gio|xdg-open
# The caller checks what this script cannot see: under gio the second process is an orphan, so its
# exit status and any process left behind are reported to the nearest subreaper, the test that
# runs this. xdg-open waits for it and ends with its status.
set -euo pipefail
src="$1"
build="$2"
opener="${3:-gio}"
case "$opener" in gio | xdg-open) ;; *) echo "FAIL: unknown opener $opener"; exit 1 ;; esac
tmp="$(mktemp -d)"
sandbox_pid=""
cleanup() {
  if [ -n "$sandbox_pid" ] && kill -0 "$sandbox_pid" 2>/dev/null; then
    kill -TERM "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  # The consoles first, so the reason stays the last line however the output is cut.
  for log in sandbox opener; do
    if [ -f "$tmp/$log.log" ]; then echo "--- $log output:"; tail -n 40 "$tmp/$log.log"; fi
  done
  echo "FAIL: $*"
  exit 1
}
# Polls for what another process writes; the bound is a safety net only.
wait_for() {
  local file="$1" text="$2" what="$3" i
  for ((i = 0; i < 600; i++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    [ -n "$sandbox_pid" ] && ! kill -0 "$sandbox_pid" 2>/dev/null && fail "the sandbox ended while waiting for $what"
    sleep 0.1
  done
  fail "no $what"
}

# The desktop session of whoever runs this stays out of it.
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID WAYLAND_DISPLAY
[ -n "${DISPLAY:-}" ] || fail "no X display (run under xvfb-run)"

# The running copy. Its home is made under TMPDIR and named on its console; the ports are the block
# the calling test holds for its children when there is one, otherwise free ones the sandbox picks.
ports=()
[ -n "${VEXARIN_TEST_PORT_BASE:-}" ] && ports=(--ports "$VEXARIN_TEST_PORT_BASE")
# It takes commands on a pipe held open here, as a player's clicks.
mkfifo "$tmp/control"
TMPDIR="$tmp" QT_QPA_PLATFORM=offscreen "$build/tools/sandbox" --control "${ports[@]}" <"$tmp/control" >"$tmp/sandbox.log" 2>&1 &
sandbox_pid=$!
exec 3>"$tmp/control"
wait_for "$tmp/sandbox.log" "[Sandbox] home: " "home on the sandbox's console"
home="$(sed -n 's/^\[Sandbox\] home: \([^ ]*\).*$/\1/p' "$tmp/sandbox.log" | head -n 1)"
case "$home" in "$tmp"/vexarin-sandbox-*) ;; *) fail "the sandbox's home is not under $tmp: $home" ;; esac

# The same user as the running copy: every folder the sandbox gives its app, so the process the
# desktop starts finds that copy's data folder and its socket there.
export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime"
socket="$XDG_DATA_HOME/Vexarin/deeplink.sock"
for ((i = 0; i < 600; i++)); do
  [ -S "$socket" ] && break
  kill -0 "$sandbox_pid" 2>/dev/null || fail "the sandbox ended before its deep-link socket was there"
  sleep 0.1
done
[ -S "$socket" ] || fail "the running copy has no deep-link socket at $socket"

# Installed the way a player does it; the desktop reads the prefix as one of its data folders.
prefix="$tmp/prefix"
export XDG_DATA_DIRS="$prefix/share"
make -s -C "$src" install PREFIX="$prefix" NO_BUILD=1 BUILD_DIR="$build" >"$tmp/install.log" 2>&1 || fail "make install: $(cat "$tmp/install.log")"
handler="$(LC_ALL=C gio mime x-scheme-handler/vexarin 2>&1 || true)"
grep -q '^Default application for .*: vexarin.desktop$' <<<"$handler" || fail "gio names another handler: $handler"

# The player starts the browser sign-in on the running copy's sign-in page; the sandbox shows the
# address the app would open in the browser, with the sign-in's one-time state in it. One click
# at a time, each answered, until the page shows the button.
for ((n = 1; n <= 600; n++)); do
  echo "click sign-in-steam-button" >&3
  for ((i = 0; i < 600; i++)); do
    [ "$(grep -c '^\[Sandbox\] click sign-in-steam-button ' "$tmp/sandbox.log")" -ge "$n" ] && break
    kill -0 "$sandbox_pid" 2>/dev/null || fail "the sandbox ended while waiting for an answer to the click"
    sleep 0.1
  done
  grep -q '^\[Sandbox\] click sign-in-steam-button done' "$tmp/sandbox.log" && break
  sleep 0.1
done
wait_for "$tmp/sandbox.log" "the app asked to open " "browser sign-in address"
login="$(sed -n 's/^\[Sandbox\] the app asked to open \(.*\) (not opened)$/\1/p' "$tmp/sandbox.log" | head -n 1)"
state="$(printf '%s' "$login" | sed -n 's/.*[?&]state=\([^&]*\).*/\1/p')"
[ -n "$state" ] || fail "the browser sign-in address carries no state: $login"
read -r steam_id token < <(sed -n 's/^\[Sandbox\] sign in with Steam id \([0-9]*\) and API token \([^ ]*\) .*/\1 \2/p' "$tmp/sandbox.log" | head -n 1)
[ -n "$token" ] || fail "the sandbox named no sample player"
# The link the backend sends the browser back with; its values must not reach the app's log lines.
link="vexarin://auth/callback?state=$state&steam_id=$steam_id&token=$token"
described="vexarin://auth/callback params=[state,steam_id,token]"
# The opener starts the entry's Exec line with its own environment (the display, the folders
# above); the started process writes to the opener's output, which is kept here. As on a desktop,
# it draws on the X display: the toolkit's platform is not forced for it.
if [ "$opener" = gio ]; then
  env -u QT_QPA_PLATFORM dbus-run-session -- gio open "$link" >"$tmp/opener.log" 2>&1 || fail "gio open failed"
else
  env -u QT_QPA_PLATFORM dbus-run-session -- xdg-open "$link" >"$tmp/opener.log" 2>&1 || fail "xdg-open failed with $?"
fi

wait_for "$tmp/sandbox.log" "[DeepLink] received $described" "link received by the running copy"
wait_for "$tmp/sandbox.log" "[App] deep link $described" "link reaching the running copy's window"
wait_for "$tmp/opener.log" "[main] deep link handed to the running copy: $described" "hand-over line from the process $opener started"
# The app's own lines about the link name its parameters only (the sandbox's lines above show the
# address and the sample player, as the sandbox does for a developer).
link_lines="$(grep -hE '^\[(DeepLink|App|main)\] .*deep link|^\[DeepLink\]' "$tmp/sandbox.log" "$tmp/opener.log" || true)"
if grep -qF -e "$state" -e "$token" <<<"$link_lines"; then
  fail "a log line about the link shows one of its values"
fi
# The running copy took the browser's answer as the sign-in it started.
wait_for "$tmp/sandbox.log" "[AuthFlow] Callback parsed steam_id/token successfully" "sign-in completed by the link"
# The started process ended at the hand-over: nothing of a start-up of its own is on its console.
other_lines="$(grep -v -F "[main] deep link handed to the running copy: " "$tmp/opener.log" || true)"
if grep -q '^\[' <<<"$other_lines"; then
  fail "the process $opener started did more than hand the link over: $(cat "$tmp/opener.log")"
fi
[ "$(grep -c '^\[DeepLink\] received ' "$tmp/sandbox.log")" = 1 ] || fail "the running copy received the link more than once"

# Signed in, the running copy starts its coach; it ends as a player quits it, once that start is
# done, and then the install is taken away again.
wait_for "$tmp/sandbox.log" "coach is up (pid " "coach started after the sign-in"
kill -TERM "$sandbox_pid"
code=0
wait "$sandbox_pid" || code=$?
sandbox_pid=""
[ "$code" = 0 ] || fail "the sandbox ended with $code"
make -s -C "$src" uninstall PREFIX="$prefix" >/dev/null || fail "make uninstall failed"
[ -z "$(find "$prefix" -type f 2>/dev/null)" ] || fail "uninstall left files: $(find "$prefix" -type f)"
echo "deep link handed to the running copy"
