#!/usr/bin/python3
"""Hears the launcher window as a Linux screen reader does, and says it as JSON lines.

Run inside its own session bus (dbus-run-session): it starts the accessibility bus there, prints
{"kind": "bus", "address": ...} for the launcher to join, then one line per thing a screen
reader would say:
  {"kind": "live", "politeness": ..., "region": ..., "text": ...}   a node added to a live region
  {"kind": "focus", "name": ..., "role": ..., "id": ..., "posinset": ..., "setsize": ...}
  {"kind": "announcement", "text": ...}                             the engine's own announcement
It ends when its standard input closes.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

EMBEDDED = "\ufffc"


def say(line):
    sys.stdout.write(json.dumps(line) + "\n")
    sys.stdout.flush()


def start_accessibility_bus():
    # The bus's socket is named after the display in the runtime folder: one of its own, so that
    # listeners of other tests on the same display never meet it.
    os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="noxar-atspi-")
    # Its daemons would write to our standard output, which carries only what is said.
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL)
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + 20
    while True:
        try:
            reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                      "GetAddress", None, GLib.VariantType("(s)"),
                                      Gio.DBusCallFlags.NO_AUTO_START, 1000, None)
            return launcher, reply.unpack()[0]
        except GLib.Error:
            if time.monotonic() > deadline or launcher.poll() is not None:
                raise
            time.sleep(0.05)


def attributes(node):
    try:
        return node.get_attributes() or {}
    except GLib.Error:
        return {}


def text_of(node, depth=0):
    """What a screen reader reads for a node: its text, with embedded objects read in place."""
    if node is None or depth > 8:
        return ""
    try:
        if "Text" in (node.get_interfaces() or []):
            raw = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
            if raw:
                parts, child = [], 0
                for ch in raw:
                    if ch == EMBEDDED:
                        parts.append(" " + text_of(node.get_child_at_index(child), depth + 1) + " ")
                        child += 1
                    else:
                        parts.append(ch)
                return " ".join("".join(parts).split())
        name = node.get_name() or ""
        if name:
            return name
        return " ".join(filter(None, (text_of(node.get_child_at_index(i), depth + 1)
                                      for i in range(node.get_child_count()))))
    except GLib.Error:
        return ""


def live_politeness(node):
    """The politeness of the live region a node is in (itself or an ancestor), or None."""
    for _ in range(32):
        if node is None:
            return None, None
        attrs = attributes(node)
        live = attrs.get("live") or attrs.get("container-live")
        if live and live != "off":
            return live, attrs.get("id", "")
        try:
            node = node.get_parent()
        except GLib.Error:
            return None, None
    return None, None


def on_children_added(event):
    child = event.any_data
    if child is None:
        return
    politeness, region = live_politeness(event.source)
    if politeness is None:
        # An alert is said when it appears, wherever it is added.
        politeness, region = live_politeness_of_itself(child)
    if politeness is None:
        return
    text = text_of(child)
    if text:
        say({"kind": "live", "politeness": politeness, "region": region, "text": text})


def live_politeness_of_itself(node):
    attrs = attributes(node)
    live = attrs.get("live") or attrs.get("container-live")
    return (live, attrs.get("id", "")) if live and live != "off" else (None, None)


def on_focus(event):
    if not event.detail1:
        return
    node = event.source
    attrs = attributes(node)
    try:
        name, role = node.get_name() or "", node.get_role_name() or ""
    except GLib.Error:
        return
    say({"kind": "focus", "name": name, "role": role, "id": attrs.get("id", ""),
         "posinset": attrs.get("posinset"), "setsize": attrs.get("setsize")})
    enter_dialog(node)


last_dialog = None


def enter_dialog(node):
    """A screen reader reads the dialog the focus has entered, its content and labels included,
    once per dialog. The engine reports changes only under objects a reader has asked for, so
    without this nothing said inside a new dialog would be heard."""
    global last_dialog
    for _ in range(32):
        if node is None:
            return
        try:
            if node.get_role_name() in ("dialog", "alert"):
                break
            node = node.get_parent()
        except GLib.Error:
            return
    else:
        return
    if node is None or node == last_dialog:
        return
    last_dialog = node
    started = time.monotonic()
    read_through(node)
    say({"kind": "read", "role": "dialog", "ms": round((time.monotonic() - started) * 1000)})


def read_through(node, depth=0):
    if node is None or depth > 16:
        return
    try:
        for i in range(min(node.get_child_count(), 200)):
            read_through(node.get_child_at_index(i), depth + 1)
    except GLib.Error:
        pass


def on_announcement(event):
    text = event.any_data if isinstance(event.any_data, str) else str(event.any_data or "")
    say({"kind": "announcement", "text": text})


def main():
    launcher, address = start_accessibility_bus()
    os.environ["AT_SPI_BUS_ADDRESS"] = address
    Atspi.init()
    listeners = []
    for kind, callback in (("object:children-changed:add", on_children_added),
                           ("object:state-changed:focused", on_focus),
                           ("object:announcement", on_announcement)):
        listener = Atspi.EventListener.new(callback)
        listener.register(kind)
        listeners.append(listener)
    say({"kind": "bus", "address": address})

    def stdin_closed(*_):
        Atspi.event_quit()
        return False

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, stdin_closed)
    Atspi.event_main()
    launcher.terminate()
    launcher.wait(10)
    shutil.rmtree(os.environ["XDG_RUNTIME_DIR"], ignore_errors=True)


if __name__ == "__main__":
    main()
