#!/usr/bin/env bash
# `cmake --install` puts the default theme under the prefix's share/tovik/themes, and configuring
# says in one line when that is a directory the theme search path does not read.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

note() {
  echo "Themes install to $1, which the theme search path does not read: configure with" \
    "-DCMAKE_INSTALL_PREFIX=/usr, or run with TOVIK_THEMES_DIR=$1"
}

failed=0
# prefix | XDG_DATA_HOME (- for unset) | the themes directory the note names, if any
while IFS='|' read -r prefix xdg unread; do
  build=$work/build
  rm -rf "$build" "$work/stage"
  vars=(HOME=/home/u)
  [[ $xdg == - ]] || vars+=(XDG_DATA_HOME="$xdg")
  printed=$(env -u XDG_DATA_HOME "${vars[@]}" cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DTOVIK_BUILD_TESTS=OFF -DTOVIK_BUILD_BENCH=OFF 2>&1 >/dev/null)
  expected=
  [[ -z $unread ]] || expected=$(note "$unread")
  if [[ $printed != "$expected" ]]; then
    printf 'prefix %s, XDG_DATA_HOME %s: wanted\n%s\ngot\n%s\n' "$prefix" "$xdg" "$expected" "$printed"
    failed=1
  fi
  DESTDIR=$work/stage cmake --install "$build" --component theme >/dev/null
  [[ -f $work/stage$prefix/share/tovik/themes/default/theme.json ]] ||
    { echo "prefix $prefix: no theme in $prefix/share/tovik/themes"; failed=1; }
done <<'CASES'
/usr|-|
/usr/local|-|/usr/local/share/tovik/themes
/home/u/.local|-|
/home/u/.local|/x|/home/u/.local/share/tovik/themes
/x|/x/share/|
CASES
exit $failed
