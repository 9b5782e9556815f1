# The Debian packages as a user meets them: scripts/package on a fresh clone makes `beamlet` and
# `tovik-theme-default` at the project's version, lintian finds no error or warning in them, and
# once dpkg has installed them /usr/bin/beamlet finds the theme in /usr/share/tovik/themes with no
# TOVIK_THEMES_DIR and shows the code of its address; `dpkg --purge` leaves nothing behind.
# It changes the system, so it runs only when asked with TOVIK_PACKAGE_TEST=1, as root.
source "$(dirname "$0")/lib.sh"
source "$src/tests/e2e/beamlet_screen.sh"

if [[ ${TOVIK_PACKAGE_TEST:-} != 1 ]]; then
  echo "skipped: installs the packages into the system only with TOVIK_PACKAGE_TEST=1"
  exit 77
fi
[[ $(id -u) == 0 ]] || fail "TOVIK_PACKAGE_TEST=1 needs root: the test installs the packages with dpkg"

packages=(beamlet tovik-theme-default)
# Empty for a package dpkg has never heard of, not-installed once it is purged.
status() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true; }
absent() { [[ $(status "$1") == "" || $(status "$1") == not-installed ]]; }
for p in "${packages[@]}"; do
  absent "$p" && continue
  # Unpacked but never configured, or left with its configuration: what a run of this test that was
  # killed between its install and its purge leaves. A package that is installed is someone's own.
  [[ $(status "$p") != installed ]] || fail "$p is already installed; purge it first"
  echo "purging $p ($(status "$p")), left by an interrupted run"
  dpkg --purge "$p" >/dev/null || fail "dpkg --purge $p failed"
done
[[ ! -e /usr/share/tovik ]] || fail "/usr/share/tovik already exists; the test needs a system without it"

work=$(mktemp -d)
installed=
pid=
cleanup() {
  [[ -n $installed ]] && dpkg --purge "${packages[@]}" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

git clone --quiet "$src" "$work/clone"
# Niced, so that the unit tests that ctest runs beside it keep their timing.
env -u TOVIK_PACKAGE_BUILD_DIR nice "$work/clone/scripts/package" "$work/debs" >"$work/package.log" 2>&1 ||
  fail "scripts/package failed: $(tail -n 30 "$work/package.log")"

version=$(sed -n 's/^project(beamlet VERSION \([^ ]*\) .*/\1/p' "$src/CMakeLists.txt")
program=$work/debs/beamlet_${version}_$(dpkg --print-architecture).deb
theme=$work/debs/tovik-theme-default_${version}_all.deb
debs=("$work/debs"/*.deb)
[[ ${debs[*]} == "$program $theme" ]] || fail "scripts/package made ${debs[*]}, not $program $theme"
field() { dpkg-deb -f "$1" "$2"; }
# The program exits without a theme: it depends on the default one or another that provides
# tovik-theme, which the theme package does.
theme_dependency=
IFS=, read -ra depends <<<"$(field "$program" Depends)"
for dependency in "${depends[@]}"; do
  dependency=$(echo "$dependency" | xargs)
  [[ $dependency == *tovik-theme* ]] && theme_dependency=$dependency
done
[[ $theme_dependency == "tovik-theme-default | tovik-theme" ]] ||
  fail "beamlet's dependency on a theme is '$theme_dependency': $(field "$program" Depends)"
# The dependencies come from the libraries the program links, with their versions.
for lib in libwayland-client0 libxkbcommon0 libqrcodegencpp1 librsvg2-2; do
  [[ $(field "$program" Depends) == *"$lib ("* ]] || fail "beamlet depends on no $lib: $(field "$program" Depends)"
done
[[ $(field "$theme" Architecture) == all ]] || fail "the theme is for $(field "$theme" Architecture)"
[[ $(field "$theme" Provides) == tovik-theme ]] || fail "the theme provides '$(field "$theme" Provides)'"

# A warning is a packaging fault too (a missing manual page, a file in the wrong place).
lintian --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
cat "$work/lintian.log"

installed=1
dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
(
  up --compositor sway
  mkdir "$work/home"
  # Nothing points at a theme: the only one to be found is the installed one.
  env -u TOVIK_THEMES_DIR -u XDG_DATA_HOME HOME="$work/home" NO_COLOR=1 /usr/bin/beamlet --light \
    >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for_code grim_shot
  [[ $decoded == "$url" ]] || fail "QR code reads '$decoded', expected '$url'"
  check_screen "$work/shot.png" light
  ! grep -F "using embedded B/W fallback" "$work/err" || fail "the installed beamlet fell back to the built-in theme"
  stop
) || exit 1

dpkg --purge "${packages[@]}" >"$work/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.log")"
installed=
for p in "${packages[@]}"; do absent "$p" || fail "$p is still $(status "$p") after the purge"; done
for path in /usr/share/tovik /usr/bin/beamlet /usr/share/man/man1/beamlet.1.gz /usr/share/doc/beamlet \
    /usr/share/doc/tovik-theme-default; do
  [[ ! -e $path ]] || fail "the purge left $path"
done
echo "packages: built, installed, shown on sway from /usr/share/tovik/themes and purged"
