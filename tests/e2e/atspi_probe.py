#!/usr/bin/python3
"""The app as a screen reader sees it, read over AT-SPI from outside the app's process.

Started by the Tab-chain test with the private X server and session bus the app runs on. It reads
commands on standard input, one a line, and answers each with one JSON line on standard output:

  app NAME      waits for an application of that name on the desktop: {"app": NAME}
  tab, backtab  types Tab (Shift+Tab) on the X server through xdotool and waits for the focus the
                app reports: {"stop": NODE}, or {"stop": null} when no focus event came
  count         the focusable nodes shown now: {"named": N, "unnamed": N, "focusable": [NODE...]}
  type TEXT     types TEXT through xdotool: {"typed": TEXT}
  key KEYS      presses KEYS through xdotool ("Return", "shift+Tab"): {"pressed": KEYS}
  hear TEXT     waits for a notification of the app to show saying TEXT (what a screen reader speaks
                for a notification is its showing): {"heard": NAME, "before": [NAME...]}, the
                notifications shown before it since the last hear; {"heard": null, "before": [...]}
                when none came
  forget        drops the notifications heard so far: {"forgot": N}
  children      the app's window's children, in the order the app gives them now (not as events
                so far left them in the cache): {"children": [{"id", "role", "name"}...], "heard": N}, with the number
                of notifications heard and not yet taken by a hear
  trail KEYS|NAME
                presses KEYS through xdotool and keeps every focus the app reports until one on a
                node named NAME (a regular expression): {"trail": [NODE...], "reached": true}, or
                "reached": false with the focuses that came when none did
  quit          ends

A "stop" also says "caret_first": whether the node had its caret or selection moved before the
focus came (a reader then takes the focus as already there and says nothing for it).

NODE is {"name", "role", "states", "box": [x, y, w, h], "path": [ancestors' "role:name", outermost
first], "id": the object's path on the bus (one object, one id)}. The focus listener is registered before "app" answers, so it is in place before the app
under test starts (the app reads the listeners it must send to when its bridge comes up).
"""
import json
import os
import re
import subprocess
import sys

import pyatspi
from gi.repository import GLib

# Safety nets only: every wait ends as soon as what it waits for arrives. A notification that must
# show is waited for as long as the driver waits for a state after a step (e2e_driver.h, sized for a
# loaded 2-core machine, where one has taken longer than 20 s). A focus that does not move is an
# answer of its own (a screen of one stop), so that wait stays short.
STATE_WAIT_MS = int(os.environ.get("VEXARIN_E2E_STATE_MS", "60000"))
FOCUS_WAIT_MS = 10000
APP_WAIT_MS = 60000
HEAR_WAIT_MS = STATE_WAIT_MS

state = {"app": None, "want_app": None, "app_timer": 0, "waiting": False, "timer": 0, "focus_events": 0,
         "text_moves": [], "heard": [], "hearing": None, "hear_timer": 0,
         "trail": None, "trail_until": None, "trail_timer": 0}


def reply(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def role_of(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return "?"


def name_of(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def describe(acc):
    try:
        states = acc.getState()
        shown = [pyatspi.stateToString(s) for s in states.getStates()]
    except Exception:
        shown = []
    try:
        ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = [ext.x, ext.y, ext.width, ext.height]
    except Exception:
        box = [0, 0, 0, 0]
    path = []
    try:
        at = acc.parent
        while at is not None and role_of(at) != "application":
            path.insert(0, role_of(at) + ":" + name_of(at))
            at = at.parent
    except Exception:
        pass
    try:
        node_id = acc.path
    except Exception:
        node_id = ""
    return {"name": name_of(acc), "role": role_of(acc), "states": shown, "box": box, "path": path, "id": node_id}


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
        except Exception:
            continue
        if app is not None and name_of(app) == name:
            return app
    return None


def in_app(acc):
    try:
        return state["app"] is not None and acc.getApplication() == state["app"]
    except Exception:
        return False


def on_focus(event):
    if not event.detail1 or not in_app(event.source):
        return
    if state["trail"] is not None:
        # Every focus the app sends counts on a trail, one the focus has already left included: a
        # reader speaks each as it comes.
        node = describe(event.source)
        state["trail"].append(node)
        if state["trail_until"].search(node["name"]):
            finish_trail(True)
        return
    try:
        # The state as the app holds it now, not as the events so far left it in the cache: a
        # focus event that comes in late (focus has moved on since) is not the focus any more.
        event.source.clearCache()
        if not event.source.getState().contains(pyatspi.STATE_FOCUSED):
            return
    except Exception:
        return
    state["focus_events"] += 1
    caret_first = any(same(moved, event.source) for moved in state["text_moves"])
    state["text_moves"] = []
    if state["waiting"]:
        state["waiting"] = False
        if state["timer"]:
            GLib.source_remove(state["timer"])
            state["timer"] = 0
        stop = describe(event.source)
        stop["caret_first"] = caret_first
        reply({"stop": stop})


def same(a, b):
    try:
        return a == b
    except Exception:
        return False


def on_text_move(event):
    # Only what comes between a Tab and its focus counts.
    if state["waiting"] and in_app(event.source):
        state["text_moves"].append(event.source)


def on_showing(event):
    if not event.detail1 or not in_app(event.source) or role_of(event.source) != "notification":
        return
    state["heard"].append(name_of(event.source))
    check_heard()


def check_heard():
    wanted = state["hearing"]
    if wanted is None:
        return
    for i, said in enumerate(state["heard"]):
        if wanted in said:
            before = state["heard"][:i]
            state["heard"] = state["heard"][i + 1:]
            finish_hearing({"heard": said, "before": before})
            return


def finish_hearing(answer):
    state["hearing"] = None
    if state["hear_timer"]:
        GLib.source_remove(state["hear_timer"])
        state["hear_timer"] = 0
    reply(answer)


def hear_timed_out():
    state["hear_timer"] = 0
    if state["hearing"] is not None:
        before = state["heard"]
        state["heard"] = []
        finish_hearing({"heard": None, "before": before})
    return False


def finish_trail(reached):
    if state["trail_timer"]:
        GLib.source_remove(state["trail_timer"])
        state["trail_timer"] = 0
    trail = state["trail"]
    state["trail"] = None
    state["trail_until"] = None
    reply({"trail": trail, "reached": reached})


def trail_timed_out():
    state["trail_timer"] = 0
    if state["trail"] is not None:
        finish_trail(False)
    return False


def check_app():
    if state["want_app"] is None:
        return False
    app = find_app(state["want_app"])
    if app is None:
        return True
    state["app"] = app
    reply({"app": state["want_app"]})
    state["want_app"] = None
    if state["app_timer"]:
        GLib.source_remove(state["app_timer"])
        state["app_timer"] = 0
    return False


def app_timed_out():
    state["app_timer"] = 0
    if state["want_app"] is not None:
        reply({"app": None})
        state["want_app"] = None
    return False


def focus_timed_out():
    state["timer"] = 0
    if state["waiting"]:
        state["waiting"] = False
        reply({"stop": None})
    return False


def count():
    named, unnamed, focusable = 0, 0, []

    def walk(acc, depth):
        nonlocal named, unnamed
        if acc is None or depth > 120:
            return
        try:
            states = acc.getState()
        except Exception:
            return
        # A node that is not shown shows none of its children either.
        if depth > 0 and not states.contains(pyatspi.STATE_SHOWING):
            return
        if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_VISIBLE):
            if name_of(acc).strip():
                named += 1
            else:
                unnamed += 1
            focusable.append(describe(acc))
        try:
            n = acc.childCount
        except Exception:
            return
        for i in range(n):
            try:
                walk(acc.getChildAtIndex(i), depth + 1)
            except Exception:
                pass

    if state["app"] is not None:
        for i in range(state["app"].childCount):
            walk(state["app"].getChildAtIndex(i), 0)
    reply({"named": named, "unnamed": unnamed, "focusable": focusable})


def window_children():
    app = state["app"]
    window = app.getChildAtIndex(0) if app is not None and app.childCount > 0 else None
    if window is None:
        return []
    window.clearCache()
    out = []
    for i in range(window.childCount):
        child = window.getChildAtIndex(i)
        out.append({"id": child.path, "role": role_of(child), "name": name_of(child)} if child is not None else {"id": ""})
    return out


def press(keys):
    subprocess.run(["xdotool", "key", keys], check=False, env=os.environ)


def on_command(_fd, condition):
    if condition & (GLib.IO_HUP | GLib.IO_ERR):
        pyatspi.Registry.stop()
        return False
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    verb, _, arg = line.strip().partition(" ")
    if verb == "app":
        state["want_app"] = arg
        if check_app():
            state["app_timer"] = GLib.timeout_add(APP_WAIT_MS, app_timed_out)
            GLib.timeout_add(200, check_app)
    elif verb in ("tab", "backtab"):
        state["waiting"] = True
        state["timer"] = GLib.timeout_add(FOCUS_WAIT_MS, focus_timed_out)
        press("Tab" if verb == "tab" else "shift+Tab")
    elif verb == "count":
        count()
    elif verb == "type":
        subprocess.run(["xdotool", "type", "--delay", "20", arg], check=False, env=os.environ)
        reply({"typed": arg})
    elif verb == "key":
        press(arg)
        reply({"pressed": arg})
    elif verb == "forget":
        reply({"forgot": len(state["heard"])})
        state["heard"] = []
    elif verb == "children":
        reply({"children": window_children(), "heard": len(state["heard"])})
    elif verb == "hear":
        state["hearing"] = arg
        state["hear_timer"] = GLib.timeout_add(HEAR_WAIT_MS, hear_timed_out)
        check_heard()
    elif verb == "trail":
        keys, _, until = arg.partition("|")
        state["trail"] = []
        state["trail_until"] = re.compile(until)
        state["trail_timer"] = GLib.timeout_add(FOCUS_WAIT_MS, trail_timed_out)
        press(keys)
    elif verb == "quit":
        pyatspi.Registry.stop()
        return False
    else:
        reply({"error": "unknown command " + verb})
    return True


def main():
    # A call the app doesn't answer within the library's default 800 ms fails, and the node reads as
    # role-less and nameless: on a loaded machine an app building a page answers later than that.
    # The app is waited for, as a screen reader would; the driver's own safety net is longer still.
    pyatspi.setTimeout(FOCUS_WAIT_MS, APP_WAIT_MS)
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(on_text_move, "object:text-caret-moved", "object:text-selection-changed")
    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_command)
    reply({"listening": True})
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
