#!/usr/bin/env bash
# run-sample.sh BUILD_DIR [FOLDER] - makes a sample GSL folder with the
# project's own tools (a default archive "cfs2.gsl" and two add-on archives,
# built from layout text), installs one add-on and uninstalls it again with
# skerrow, showing each step; opens varnel on the folder when a display is
# present.
set -euo pipefail

build="$(cd "${1:?usage: run-sample.sh BUILD_DIR [FOLDER]}" && pwd)"
folder="${2:-$build/sample}"
gsltool="$build/gsltool/gsltool"
skerrow="$build/console/skerrow"
varnel="$build/desktop/varnel"

rm -rf "$folder"
mkdir -p "$folder/layouts"
cd "$folder"

# Layouts: a reference point, then one line per object (name, metres east,
# metres north, heading).
printf 'V1.0,N35 33.0000,E139 46.8000\nhangar,0.0,0.0,90.0\nhangar,60.0,0.0,90.0\ntower,-40.0,25.0,0.0\n' > layouts/base-a.lay
printf 'V1.0,N35 10.0000,E139 30.0000\nbarracks,0.0,0.0,45.0\nbarracks,30.0,0.0,45.0\ntent,15.0,-20.0,270.0\n' > layouts/base-b.lay
printf 'V1.0,S33 54.0000,E151 12.0000\nhut,100.0,-50.0,45.0\nhut,120.0,-50.0,45.0\n' > layouts/base-c.lay
printf 'V1.0,N34 20.0000,E139 10.0000\npier,0.0,0.0,180.0\ncrane,12.0,5.0,90.0\nwarehouse,-20.0,10.0,0.0\n' > layouts/harbour-1.lay
printf 'V1.0,N34 50.0000,E138 50.0000\nlighthouse,0.0,0.0,0.0\n' > layouts/harbour-2.lay
printf 'V1.0,S9 26.0000,E147 13.0000\nrunway_light,0.0,0.0,120.0\nrunway_light,0.0,300.0,120.0\nfuel_dump,50.0,150.0,30.0\n' > layouts/airfield.lay

# An archive from layouts: the first gob is a one-area archive, the others
# are inserted into it.
make_archive() {
  local archive="$1"
  shift
  local first=1
  for layout in "$@"; do
    local gob="layouts/$(basename "$layout" .lay).gob"
    "$gsltool" lay2gob "$layout" "$gob" >/dev/null
    if ((first)); then
      cp "$gob" "$archive"
      first=0
    else
      "$gsltool" add "$gob" "$archive" >/dev/null
    fi
  done
}

make_archive cfs2.gsl layouts/base-a.lay layouts/base-b.lay layouts/base-c.lay
make_archive harbour.gsl layouts/harbour-1.lay layouts/harbour-2.lay
make_archive airfield.gsl layouts/airfield.lay
rm -f layouts/*.gob

echo "== Sample folder $folder"
ls -l "$folder"
echo
echo "== The default archive"
"$gsltool" list cfs2.gsl
echo
echo "== Installing harbour.gsl through the ledger (what varnel's Add does)"
"$gsltool" install harbour.gsl --dry-run
"$gsltool" install harbour.gsl
"$gsltool" status
"$gsltool" list cfs2.gsl
echo
echo "== Uninstalling it with skerrow"
status=0
"$skerrow" harbour.gsl || status=$?
echo "(exit status $status: the number of areas removed)"
echo
"$gsltool" list cfs2.gsl
"$gsltool" check cfs2.gsl

if [[ -n "${DISPLAY:-}" && -x "$varnel" ]]; then
  echo
  echo "== Opening varnel on $folder"
  "$varnel" "$folder"
else
  echo
  echo "No display: to use the desktop program, run on a desktop session:"
  echo "  $varnel $folder"
  echo "or, without a display: xvfb-run -a $varnel $folder"
fi
