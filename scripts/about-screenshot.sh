#!/usr/bin/env bash
# about-screenshot.sh BUILD_DIR FOLDER OUT.png - a picture of the About
# dialog of the real varnel, as a player opens it: varnel is started on
# FOLDER under Xvfb, its About button is clicked, and the dialog's window is
# saved. ABOUT_TAB_X=198 shows the DLLs page instead. Needs xvfb-run,
# xdotool, xwd (x11-apps) and netpbm.
set -euo pipefail

build="$(cd "${1:?usage: about-screenshot.sh BUILD_DIR FOLDER OUT.png}" && pwd)"
folder="${2:?usage: about-screenshot.sh BUILD_DIR FOLDER OUT.png}"
out="${3:?usage: about-screenshot.sh BUILD_DIR FOLDER OUT.png}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

if [[ -z "${ABOUT_SCREENSHOT_INSIDE:-}" ]]; then
  ABOUT_SCREENSHOT_INSIDE=1 exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb
"$build/desktop/varnel" "$folder" &
varnel=$!
trap 'kill "$varnel" 2>/dev/null || true' EXIT

# A visible window whose title matches, once it has appeared.
window() {
  local id=""
  for _ in $(seq 50); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)"
    [[ -n "$id" ]] && break
    sleep 0.2
  done
  [[ -n "$id" ]] || { echo "about-screenshot: no window $1 appeared" >&2; exit 1; }
  sleep 0.5
  echo "$id"
}

# The main window's About button: the bottom row of buttons.
main="$(window '^Varnel')"
xdotool mousemove --window "$main" "${ABOUT_BUTTON_X:-248}" "${ABOUT_BUTTON_Y:-268}" click 1
about="$(window '^About $')"
[[ -n "${ABOUT_TAB_X:-}" ]] && xdotool mousemove --window "$about" "$ABOUT_TAB_X" 12 click 1 && sleep 0.5
xwd -silent -id "$about" | xwdtopnm 2>/dev/null | pnmtopng >"$out"
echo "$out"
