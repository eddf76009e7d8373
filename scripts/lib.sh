# Shared by the scripts: the build folder, a private Xvfb and a persistent wineserver,
# all stopped again when the calling script exits.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${UPSINFO_BUILD_DIR:-$repo/build}
export WINEPREFIX=${WINEPREFIX:-$build_dir/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}

xvfb_pid=
wineserver_started=

configure_and_build() {
  cmake --preset mingw-i686 -B "$build_dir" >/dev/null
  cmake --build "$build_dir" -j "$(nproc)"
}

# Starts Xvfb on a free display unless a display is already there.
ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
}

# A persistent wineserver, and one first Wine process with its streams on /dev/null,
# so the helpers Wine starts do not hold a caller's pipes open.
start_wine() {
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wineserver_started=1
  "$build_dir/wine-run" cmd /c exit </dev/null >/dev/null 2>&1
}

stop_environment() {
  if [ -n "$wineserver_started" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop_environment EXIT
