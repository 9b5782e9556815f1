# The render back end under headless sway: the banner line names what each environment leads to,
# and a canvas of that back end shows on the output.
source "$(dirname "$0")/lib.sh"
binary=${TOVIK_BUILD_DIR:?}/tests/e2e/egl_test

rig_up --compositor sway
log=$TOVIK_RIG_DIR/egl.log

# Runs the tests of `filter` in a process of their own, with the environment given after the
# banner pattern (an extended regular expression for the text after "render backend: ").
run() {
  local banner=$1 filter=$2
  shift 2
  swaymsg -q output HEADLESS-1 resolution 1080x1920 scale 1  # as an earlier test may have left it
  if ! env "$@" "$binary" --gtest_filter="$filter" --gtest_brief=1 2>"$log"; then
    cat "$log" >&2
    fail "$filter with ${*:-the default environment}"
  fi
  local lines
  lines=$(grep -c '^\[tovik\] render backend: ' "$log" || true)
  [[ $lines == 1 ]] || { cat "$log" >&2; fail "$lines banner lines with ${*:-the default environment}"; }
  grep -qE "^\[tovik\] render backend: $banner\$" "$log" ||
    { cat "$log" >&2; fail "banner with ${*:-the default environment}: want $banner"; }
}

run 'GLES3' 'SwayEgl.AClearedGlesCanvas*'
run 'GLES2' 'SwayEgl.AClearedGlesCanvas*' MESA_GLES_VERSION_OVERRIDE=2.0
run 'GLES3' 'SwayEglFallback.*'
run 'SOFTWARE \(TOVIK_FORCE_SOFTWARE=1\)' 'SwayEgl.Without*' TOVIK_FORCE_SOFTWARE=1
run 'SOFTWARE \(eglGetDisplay returned NULL\)' 'SwayEgl.Without*' __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json

# libEGL hidden behind broken files of its names, and behind a library that is not an EGL.
hidden=$TOVIK_RIG_DIR/hidden-egl
mkdir "$hidden"
: >"$hidden/libEGL.so.1"
: >"$hidden/libEGL.so"
run "SOFTWARE \(load libEGL: $hidden/libEGL.so: file too short\)" 'SwayEgl.Without*' LD_LIBRARY_PATH="$hidden"
# awk reads to the end: an early exit would fail ldconfig's writes, and the pipeline with them.
zlib=$(ldconfig -p | awk '$1 == "libz.so.1" && !found { print $NF; found = 1 }')
ln -sf "$zlib" "$hidden/libEGL.so.1"
ln -sf "$zlib" "$hidden/libEGL.so"
run 'SOFTWARE \(load libEGL: libEGL.so has no eglChooseConfig\)' 'SwayEgl.Without*' LD_LIBRARY_PATH="$hidden"
echo "render back end: GLES3, GLES2 and every software reason under sway"
