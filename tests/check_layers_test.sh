#!/usr/bin/env bash
# scripts/check-layers on a tree of its own: what it lets through, and the one line it prints for
# each back edge, sideways edge, application edge, unplaced unit, include ring inside a unit and
# way by which the input glue reaches a Wayland, EGL or OpenGL ES header.
set -euo pipefail
check="$(cd "$(dirname "$0")/.." && pwd)/scripts/check-layers"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

add() {  # file, lines...
    mkdir -p "$(dirname "$tree/$1")"
    printf '%s\n' "${@:2}" >"$tree/$1"
}
expect() {  # status, output
    local output status=0
    output=$("$check" "$tree") || status=$?
    if [[ $status != "$1" || $output != "$2" ]]; then
        printf 'wanted status %s and:\n%s\ngot status %s and:\n%s\n' "$1" "$2" "$status" "$output"
        exit 1
    fi
}

add scripts/layers.txt '# bottom first' 'low' 'high side  # two units on one line' \
    'event_loop/text_editing' 'event_loop' 'tovik' 'beamlet'
add tovik/src/low/a.hpp '#pragma once'
add tovik/src/side/s.hpp '#pragma once' '#include "low/a.hpp"'
add tovik/src/high/b.cpp '#include "high/b.hpp"' '#include "low/a.hpp"' '#include "x-client-protocol.h"'
add tovik/src/high/b.hpp '#pragma once'
add tovik/src/high/c.cpp '#include "high/c.hpp"' '#include "high/b.hpp"'  # a chain, no ring
add tovik/src/high/c.hpp '#pragma once' '#include "b.hpp"'
add tovik/src/event_loop/text_editing/e.hpp '#include "high/b.hpp"'
add tovik/src/event_loop/l.hpp '#include "event_loop/text_editing/e.hpp"'
add tovik/src/event_loop/seat_events/g.cpp '#include "event_loop/l.hpp"' '#include <vector>'
add tovik/src/tovik.hpp '#include "event_loop/l.hpp"'
add beamlet/src/main.cpp '#include "tovik.hpp"' '#include "app.hpp"'
add beamlet/src/app.hpp '#pragma once'
expect 0 ''

add tovik/src/low/c.cpp '#include "low/a.hpp"' '  #  include "high/b.hpp"'
add tovik/src/side/t.cpp '#include "high/b.hpp"'
add tovik/src/event_loop/text_editing/e.cpp '#include "event_loop/l.hpp"'
add beamlet/src/app.cpp '#include "app.hpp"' '#include "low/a.hpp"'
add tovik/src/fresh/f.hpp '#pragma once'
# Two rings of modules in one unit, one through a header alone; the shorter way round is named.
add tovik/src/high/b.cpp '#include "high/b.hpp"' '#include "high/d.hpp"'
add tovik/src/high/d.hpp '#pragma once' '#include "c.hpp"'
add tovik/src/high/c.cpp '#include "high/c.hpp"' '#include "high/b.hpp"' '#include "high/d.hpp"'
add tovik/src/event_loop/m.cpp '#include "event_loop/n.hpp"'
add tovik/src/event_loop/n.cpp '#include "event_loop/m.hpp"'
add tovik/src/event_loop/m.hpp '#pragma once'
add tovik/src/event_loop/n.hpp '#pragma once'
# The glue names an EGL header and reaches a Wayland one through two headers of the loop.
add tovik/src/event_loop/w.hpp '#pragma once' '#include <wayland-client.h>'
add tovik/src/event_loop/v.hpp '#pragma once' '#include "w.hpp"'
add tovik/src/event_loop/seat_events/g.cpp '#include "event_loop/l.hpp"' '#include "event_loop/v.hpp"' \
    '#include <EGL/egl.h>'
expect 1 'tovik/src/fresh/f.hpp: unit fresh is not listed in scripts/layers.txt
beamlet/src/app.cpp:2: beamlet includes low (only tovik.hpp may be included)
tovik/src/event_loop/text_editing/e.cpp:1: event_loop/text_editing includes event_loop (only units below it may be included)
tovik/src/low/c.cpp:2: low includes high (only units below it may be included)
tovik/src/side/t.cpp:1: side includes high (only units below it may be included)
tovik/src/event_loop/seat_events/g.cpp: the input glue includes EGL/egl.h
tovik/src/event_loop/seat_events/g.cpp: the input glue reaches wayland-client.h through tovik/src/event_loop/v.hpp
tovik/src/event_loop/m: include ring in unit event_loop: m -> n -> m
tovik/src/high/b: include ring in unit high: b -> d -> c -> b'

# A listed ring is let through; a listed ring that is gone is reported.
add scripts/known-rings.txt '# still to be broken' 'include ring in unit event_loop: m -> n -> m' \
    'include ring in unit low: x -> y -> x'
expect 1 'tovik/src/fresh/f.hpp: unit fresh is not listed in scripts/layers.txt
beamlet/src/app.cpp:2: beamlet includes low (only tovik.hpp may be included)
tovik/src/event_loop/text_editing/e.cpp:1: event_loop/text_editing includes event_loop (only units below it may be included)
tovik/src/low/c.cpp:2: low includes high (only units below it may be included)
tovik/src/side/t.cpp:1: side includes high (only units below it may be included)
tovik/src/event_loop/seat_events/g.cpp: the input glue includes EGL/egl.h
tovik/src/event_loop/seat_events/g.cpp: the input glue reaches wayland-client.h through tovik/src/event_loop/v.hpp
tovik/src/high/b: include ring in unit high: b -> d -> c -> b
scripts/known-rings.txt: '"'"'include ring in unit low: x -> y -> x'"'"' is gone; remove its line'
