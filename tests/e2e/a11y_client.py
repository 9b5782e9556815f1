"""A small assistive-technology client for the accessibility test, one command per run:

  tree APP_ID                      "role|name" of every node under the application's frame
  set-value APP_ID ROLE N VALUE    sets the value of the N-th node of ROLE through Value
  set-text APP_ID TEXT             sets the first entry's text through EditableText
  text APP_ID                      the first entry's text, read through Text
  focus APP_ID ROLE NAME           asks for the focus through Action, prints the focus event heard
  listen APP_ID                    prints "listening", then "event|role|name|detail1" for each focus
                                   and focused-state event of the application, for up to 30 s
  listen-text APP_ID               prints "listening", then "event|role|detail1|detail2|text" for each
                                   text-changed event of the application, for up to 30 s
  keys APP_ID CONSUMED             registers a keystroke listener that consumes the key typing
                                   CONSUMED, prints "listening" once the application knows of it,
                                   then "press|keysym|text" or "release|..." for each key heard,
                                   for up to 30 s
  states APP_ID ROLE NAME [N]      the state names, sorted, on one line, of the N-th node of ROLE and
                                   NAME (the first without N)
  actions APP_ID ROLE NAME         the names of its actions on one line, "none" without any
  do APP_ID ROLE NAME INDEX        carries out its action number INDEX through Action
  extents APP_ID ROLE NAME         its x, y, width and height on the screen

It waits up to 5 s (A11Y_CLIENT_WAIT seconds when set) for the application to show its frame;
it exits 1 with a line on failure.
"""
import os
import sys
import time

import pyatspi
from gi.repository import GLib


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def application(app_id):
    deadline = time.monotonic() + float(os.environ.get("A11Y_CLIENT_WAIT", "5"))
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == app_id and app.childCount > 0:
                frame = app.getChildAtIndex(0)
                if frame.childCount > 0:
                    return frame
        time.sleep(0.1)
    fail(f"no frame with children for {app_id}")


def nodes(root):
    for i in range(root.childCount):
        child = root.getChildAtIndex(i)
        yield child
        yield from nodes(child)


def find(frame, role, name=None, index=0):
    found = [n for n in nodes(frame) if n.getRoleName() == role and (name is None or n.name == name)]
    if len(found) <= index:
        fail(f"no {role} {name or ''} #{index}")
    return found[index]


def main(command, app_id, *args):
    frame = application(app_id)
    if command == "tree":
        print(f"{frame.getRoleName()}|{frame.name}")
        for node in nodes(frame):
            print(f"{node.getRoleName()}|{node.name}")
    elif command == "set-value":
        role, index, value = args
        find(frame, role, index=int(index)).queryValue().currentValue = float(value)
    elif command == "set-text":
        if not find(frame, "entry").queryEditableText().setTextContents(args[0]):
            fail("the entry refused the text")
    elif command == "text":
        text = find(frame, "entry").queryText()
        print(text.getText(0, text.characterCount))
    elif command == "focus":
        role, name = args
        target = find(frame, role, name)
        heard = []

        def on_event(event):
            if event.detail1 == 1 and event.source.name == name and event.source.getRoleName() == role:
                heard.append(f"focused {role} {name}")
                pyatspi.Registry.stop()

        def act():
            action = target.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            if "focus" not in names:
                fail(f"{role} {name} offers no focus action: {names}")
            action.doAction(names.index("focus"))
            return False

        def give_up():
            pyatspi.Registry.stop()
            return False

        pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
        GLib.timeout_add(300, act)
        GLib.timeout_add(5000, give_up)
        pyatspi.Registry.start()
        if not heard:
            fail(f"no focus event for {role} {name}")
        print(heard[0])
    elif command == "listen":
        def on_event(event):
            source = event.source
            if source.getApplication().name == app_id:
                print(f"{event.type}|{source.getRoleName()}|{source.name}|{event.detail1}", flush=True)

        def give_up():
            pyatspi.Registry.stop()
            return False

        pyatspi.Registry.registerEventListener(on_event, "focus:", "object:state-changed:focused")
        print("listening", flush=True)
        GLib.timeout_add(30000, give_up)
        pyatspi.Registry.start()
    elif command == "listen-text":
        def on_event(event):
            source = event.source
            if source.getApplication().name == app_id:
                print(f"{event.type}|{source.getRoleName()}|{event.detail1}|{event.detail2}|{event.any_data}",
                      flush=True)

        def give_up():
            pyatspi.Registry.stop()
            return False

        pyatspi.Registry.registerEventListener(on_event, "object:text-changed")
        print("listening", flush=True)
        GLib.timeout_add(30000, give_up)
        pyatspi.Registry.start()
    elif command == "keys":
        consumed = args[0]

        def on_key(event):
            kind = "press" if event.type == pyatspi.KEY_PRESSED_EVENT else "release"
            print(f"{kind}|{event.id}|{event.event_string}", flush=True)
            return event.event_string == consumed

        def give_up():
            pyatspi.Registry.stop()
            return False

        pyatspi.Registry.registerKeystrokeListener(
            on_key, kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT))
        # The registry tells the application of the listener before it answers the registration,
        # and the bus keeps that order, so the application answers this call only once it has
        # counted the listener.
        text = find(frame, "entry").queryText()
        text.getText(0, text.characterCount)
        print("listening", flush=True)
        GLib.timeout_add(30000, give_up)
        # Without the idle callback that sleeps 10 ms at a time to release the GIL (this client
        # has no other thread), the key is answered as soon as it comes.
        pyatspi.Registry.start(gil=False)
    elif command == "states":
        role, name, *index = args
        states = find(frame, role, name, int(index[0]) if index else 0).getState().getStates()
        print(" ".join(sorted(state.value_nick for state in states)))
    elif command == "actions":
        try:
            action = find(frame, *args).queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            names = []
        print(" ".join(names) or "none")
    elif command == "do":
        role, name, index = args
        if not find(frame, role, name).queryAction().doAction(int(index)):
            fail(f"{role} {name} refused action {index}")
    elif command == "extents":
        box = find(frame, *args).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x, box.y, box.width, box.height)
    else:
        fail(f"unknown command {command}")


if __name__ == "__main__":
    main(*sys.argv[1:])
