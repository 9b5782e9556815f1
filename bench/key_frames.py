#!/usr/bin/env python3
"""Key presses and the frames that answer them, from a client's Wayland log (WAYLAND_DEBUG=client).

For each frame (a commit of a surface with a buffer attached since the last key) it takes the
oldest key press still waiting, the time from it to the commit, and the toolkit's own build and
paint time: from the last event read before the commit to the commit. Events the log shows only
when a private queue is dispatched do not count as read: a buffer release, and an event of an
object whose delete_id came before it (Mesa's EGL reads the release and the answer to its
wl_display.sync on its own queue and dispatches them at the next frame's first EGL call, in the
middle of that frame's paint). Prints the counts, the medians and the worst wait, and the damage
the frames named (a buffer damage that covers the whole buffer attached counts as whole-surface).

Usage: key_frames.py LOG [LABEL]
"""
import re
import statistics
import sys

LINE = re.compile(r"^\[\s*(\d+)\.(\d+)\]\s+(->\s+)?([\w]+)@(\d+)\.(\w+)\((.*)\)")
NEW_ID = re.compile(r"new id \w+@(\d+)")


def main(path, label):
    keys, waits, own, frames_after = [], [], [], []
    waiting = []        # stamps of the key presses no frame has answered yet
    last_event = None
    deleted = set()     # ids whose delete_id came, until they are used again
    attached = set()
    buffer_size = {}    # wl_buffer id: (width, height), of the shared-memory buffers
    attached_size = {}  # wl_surface id: the size of the buffer attached to it, where known
    full_damage = partial_damage = 0
    for line in open(path, errors="replace"):
        m = LINE.match(line)
        if not m:
            continue
        stamp = int(m[1]) + int(m[2]) / 1000.0
        sent, interface, oid, name, args = m[3], m[4], m[5], m[6], m[7]
        deleted.difference_update(NEW_ID.findall(args))
        if not sent:
            if interface == "wl_display" and name == "delete_id":
                deleted.add(args.strip())
            if oid not in deleted and (interface, name) != ("wl_buffer", "release"):
                last_event = stamp
            if interface == "wl_keyboard" and name == "key" and args.rstrip().endswith(", 1"):
                waiting.append(stamp)
                attached.clear()
                keys.append(stamp)
            continue
        if interface == "wl_shm_pool" and name == "create_buffer":
            made = NEW_ID.findall(args)
            fields = [f.strip() for f in args.split(",")]
            if made and len(fields) >= 4:
                buffer_size[made[0]] = (int(fields[2]), int(fields[3]))
        if not waiting or interface != "wl_surface":
            continue
        if name == "attach":
            attached.add(oid)
            buffer = re.match(r"\s*wl_buffer@(\d+)", args)
            attached_size[oid] = buffer_size.get(buffer[1]) if buffer else None
        elif name in ("damage", "damage_buffer") and oid in attached:
            rect = [int(f) for f in args.replace(" ", "").split(",")]
            size = attached_size.get(oid)
            whole = rect[2:] == [2147483647, 2147483647] or (
                name == "damage_buffer" and size is not None and rect[:2] == [0, 0] and
                rect[2] >= size[0] and rect[3] >= size[1])
            if whole:
                full_damage += 1
            else:
                partial_damage += 1
        elif name == "commit" and oid in attached:
            waits.append(stamp - waiting[0])
            own.append(stamp - last_event)
            frames_after.append(len(waiting))
            waiting.clear()
            attached.discard(oid)
    if not waits:
        sys.exit(f"{label}: no frame followed a key")
    waits_sorted = sorted(waits)
    print(f"{label}: {len(keys)} keys, {len(waits)} frames, up to {max(frames_after)} keys in one frame")
    print(f"{label}: key to commit: median {statistics.median(waits):.2f} ms, "
          f"p90 {waits_sorted[int(0.9 * len(waits))]:.2f}, worst {waits_sorted[-1]:.2f}")
    print(f"{label}: build and paint: median {statistics.median(own):.2f} ms")
    print(f"{label}: waiting: {statistics.median(waits) - statistics.median(own):.2f} ms")
    print(f"{label}: damage requests after keys: {full_damage} whole-surface, {partial_damage} partial")
    print(f"{label}: unanswered keys at the end: {len(waiting)}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "client")
