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

# The main window, then its About button, found by its caption's place in
# the window: the bottom row of buttons.
main=""
for _ in $(seq 50); do
  main="$(xdotool search --onlyvisible --name '^Varnel' 2>/dev/null | head -n1 || true)"
  [[ -n "$main" ]] && break
  sleep 0.2
done
[[ -n "$main" ]] || { echo "about-screenshot: varnel's window did not appear" >&2; exit 1; }
sleep 0.5
x="${ABOUT_BUTTON_X:-248}"
y="${ABOUT_BUTTON_Y:-268}"
xdotool mousemove --window "$main" "$x" "$y" click 1

about=""
for _ in $(seq 50); do
  about="$(xdotool search --onlyvisible --name '^About $' 2>/dev/null | head -n1 || true)"
  [[ -n "$about" ]] && break
  sleep 0.2
done
[[ -n "$about" ]] || { echo "about-screenshot: the About dialog did not appear" >&2; exit 1; }
sleep 0.5
[[ -n "${ABOUT_TAB_X:-}" ]] && xdotool mousemove --window "$about" "$ABOUT_TAB_X" 12 click 1 && sleep 0.5
xwd -silent -id "$about" | xwdtopnm 2>/dev/null | pnmtopng >"$out"
echo "$out"
