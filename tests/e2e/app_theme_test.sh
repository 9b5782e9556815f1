# Beamlet's start-up when the default theme is missing, broken, or has no logo it can render:
# the message, the exit status, and neither a window nor a server where the theme cannot be
# loaded.
source "$(dirname "$0")/lib.sh"
beamlet=${TOVIK_BUILD_DIR:?}/beamlet/beamlet
# The system's theme directory is always searched last, so it must hold no default theme here.
[[ ! -e /usr/share/tovik/themes/default ]] ||
  fail "/usr/share/tovik/themes/default exists (tovik-theme-default installed?); the test needs it absent"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty" "$work/home" "$work/data"

# Runs Beamlet with `themes` as the only theme directory; stdout, stderr and status in $work.
start() {
  local themes=$1
  local status=0
  env NO_COLOR="${no_color-1}" TOVIK_THEMES_DIR="$themes" HOME="$work/home" XDG_DATA_HOME="$work/data" \
    WAYLAND_DISPLAY=tovik-no-compositor timeout 10 "$beamlet" >"$work/out" 2>"$work/err" || status=$?
  echo "$status" >"$work/status"
}
status() { cat "$work/status"; }
expect_line() { grep -qF -- "$2" "$work/$1" || fail "$3: no '$2' in $1: $(cat "$work/out" "$work/err")"; }

start "$work/empty"
[[ $(status) == 1 ]] || fail "no theme: status $(status)"
expect_line out "ERROR beamlet: beamlet: default theme not loadable (theme \`default\` not found in any search path). Install tovik-theme-default or set TOVIK_THEMES_DIR." "no theme"
! grep -q "listening" "$work/out" || fail "no theme: the server started"
[[ ! -s $work/err ]] || fail "no theme: standard error has $(cat "$work/err")"
! grep -q $'\e\[' "$work/out" || fail "NO_COLOR=1 left colours in the log"
# An empty NO_COLOR leaves the colours on.
no_color= start "$work/empty"
grep -q $'\e\[' "$work/out" || fail "NO_COLOR empty turned the colours off"

mkdir -p "$work/broken/default"
printf '{\n  "theme": {"id": "x",\n    "name": }\n}\n' >"$work/broken/default/theme.json"
start "$work/broken"
[[ $(status) == 1 ]] || fail "broken theme: status $(status)"
expect_line out "ERROR beamlet: beamlet: default theme not loadable (parsing $work/broken/default: " "broken theme"
expect_line out " at line 3 column 13). Install tovik-theme-default or set TOVIK_THEMES_DIR." "broken theme"
! grep -q "listening" "$work/out" || fail "broken theme: the server started"

mkdir -p "$work/nologo/default"
cp "$src/themes/default/theme.json" "$work/nologo/default/"
start "$work/nologo"
[[ $(status) == 101 ]] || fail "theme without logo: status $(status)"
[[ $(cat "$work/err") == "beamlet: active theme has no branding/light/logo/horizontal.svg" ]] ||
  fail "theme without logo: standard error has $(cat "$work/err")"
expect_line out "INFO beamlet: Velquin Beamlet starting..." "theme without logo"

# A logo that is there but cannot be loaded stops start-up as a missing one does, with status 101
# and the reason, whether the SVG renderer would abort on it or it is no regular file.
mkdir -p "$work/hostile/default/branding/light/logo"
cp "$src/themes/default/theme.json" "$work/hostile/default/"
logo=$work/hostile/default/branding/light/logo/horizontal.svg
tail -c +2 "$src/fuzz/corpus/svg/huge-font-size" >"$logo"
start "$work/hostile"
[[ $(status) == 101 ]] || fail "logo with a huge font size: status $(status)"
[[ $(cat "$work/err") == "beamlet: cannot load the light logo $logo: its text may be set at "*" px the SVG renderer takes" ]] ||
  fail "logo with a huge font size: standard error has $(cat "$work/err")"
rm "$logo"
mkfifo "$logo"
start "$work/hostile"
[[ $(status) == 101 ]] || fail "logo that is a FIFO: status $(status)"
[[ $(cat "$work/err") == "beamlet: cannot load the light logo $logo: not a regular file" ]] ||
  fail "logo that is a FIFO: standard error has $(cat "$work/err")"

# A theme.json that is no regular file is passed over, and without another theme the message
# says why it was.
for kind in fifo zero; do
  mkdir -p "$work/$kind/default"
  if [[ $kind == fifo ]]; then mkfifo "$work/$kind/default/theme.json"; else ln -s /dev/zero "$work/$kind/default/theme.json"; fi
  start "$work/$kind"
  [[ $(status) == 1 ]] || fail "theme.json $kind: status $(status)"
  expect_line out "beamlet: default theme not loadable (reading $work/$kind/default/theme.json: not a regular file)." "theme.json $kind"
done

echo "beamlet: theme failures end start-up with their messages"
