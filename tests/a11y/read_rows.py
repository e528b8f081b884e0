#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads the main window's lists and its folder tree through the accessibility bus, as a screen
reader does: the real program starts over a fixture tree with the folder tree shown, lists its
files with Add files, takes a command, and every row text, the selection and the focused row must
be readable; in the folder tree too, where a folder opened through its expand button shows its
children below it.

Usage: read_rows.py BREVANTO   (under a display and a D-Bus session with the AT-SPI bus, e.g.
xvfb-run -a dbus-run-session -- read_rows.py build/app/brevanto). Any failure, the bus or the
program missing included, ends with a non-zero status."""

import os
import subprocess
import sys
import tempfile
import time

import pyatspi

TIMEOUT = 30.0


class Failure(Exception):
    pass


def wait_for(what, find, timeout=TIMEOUT):
    """Polls `find` until it returns something true; a Failure naming `what` after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = find()
        except Exception:  # the tree changes while it is walked: ask again
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.2)


def walk(accessible, depth=0):
    if accessible is None or depth > 40:
        return
    yield accessible
    for i in range(accessible.childCount):
        yield from walk(accessible.getChildAtIndex(i), depth + 1)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def by_role(root, role):
    return [a for a in walk(root) if a.getRole() == role]


def button(root, name):
    for a in by_role(root, pyatspi.ROLE_PUSH_BUTTON):
        if a.name == name and showing(a):
            return a
    return None


def press(accessible):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate"):
            action.doAction(i)
            return
    raise Failure("no click action on " + accessible.name)


def tables(root):
    return [a for a in walk(root)
            if a.getRole() in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE) and showing(a)]


def headers(table):
    t = table.queryTable()
    names = []
    for c in range(t.nColumns):
        header = t.getColumnHeader(c)
        names.append(header.name if header is not None else "")
    return names


def cell_text(cell):
    """A cell's text; a cell of an image and a text is read from its parts, as Orca does."""
    if cell.name or cell.childCount == 0:
        return cell.name
    return " ".join(part for part in (cell_text(cell.getChildAtIndex(i))
                                      for i in range(cell.childCount)) if part)


def rows(table, column=0):
    t = table.queryTable()
    return [cell_text(t.getAccessibleAt(r, column)) for r in range(t.nRows)]


def focused_row(table):
    t = table.queryTable()
    for r in range(t.nRows):
        for c in range(t.nColumns):
            if t.getAccessibleAt(r, c).getState().contains(pyatspi.STATE_FOCUSED):
                return r
    return None


def expect(condition, message):
    if not condition:
        raise Failure(message)


def names(table):
    """The folder tree's row names, without the indentation that shows their depth."""
    return [name.strip() for name in rows(table, 1)]


def selected_rows(table):
    t = table.queryTable()
    return [r for r in range(t.nRows) if t.isRowSelected(r)]


def check_folder_tree(frame, tree):
    """The tree has opened the start folder: its row is selected with its children below it."""
    def folder_tree():
        for t in tables(frame):
            if t.queryTable().nColumns != 2:
                continue
            shown = names(t)
            selected = selected_rows(t)
            if len(selected) == 1 and shown[selected[0]] == "tree" \
                    and shown[selected[0] + 1:selected[0] + 3] == ["alpha", "beta"]:
                return t
        return None
    folders = wait_for("the start folder selected in the folder tree", folder_tree)
    top = selected_rows(folders)[0]
    path = names(folders)[:top + 1]
    expect(path[0] == "/", "the tree starts at the root: %r" % path)
    expect(tree.strip("/").split("/")[-1] == path[-1], "the selected folder: %r" % path)

    # The expand button of "alpha" opens it: its child comes in below it.
    alpha = top + 1
    button_cell = folders.queryTable().getAccessibleAt(alpha, 0)
    press(button_cell)
    wait_for("alpha's child in the folder tree",
             lambda: names(folders)[alpha:alpha + 3] == ["alpha", "deep", "beta"])

    # Focusing a row selects its folder.
    folders.queryTable().getAccessibleAt(alpha + 1, 1).queryComponent().grabFocus()
    wait_for("the focused folder row", lambda: focused_row(folders) == alpha + 1)
    wait_for("the focused folder selected", lambda: selected_rows(folders) == [alpha + 1])


def fixture(base):
    tree = os.path.join(base, "tree")
    for rel in ("alpha/one.txt", "alpha/deep/two.txt", "beta/three.txt", "beta/skip.dat"):
        path = os.path.join(tree, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("text\n")
    config = os.path.join(base, "config")
    os.makedirs(config)
    os.makedirs(os.path.join(base, "home"))
    # The window starts at the fixture with the tree shown, Add to start of line chosen.
    with open(os.path.join(config, "Brevanto.conf"), "w") as f:
        f.write("WorkingDir=%s\nCurrentDo=1\nUseExplorer=1\nCurrentFilter=*.txt\n"
                "IncludeSubdirectories=1\n" % tree)
    return tree, config


def check(program, base):
    tree, config = fixture(base)
    env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=os.path.join(base, "home"))
    env.pop("NO_AT_BRIDGE", None)  # GTK talks to the bus unless told not to
    proc = subprocess.Popen([program], env=env)
    try:
        app = wait_for("the program on the accessibility bus", lambda: find_app(proc.pid))
        frame = wait_for("the main window", lambda: next(
            (a for a in by_role(app, pyatspi.ROLE_FRAME) if a.name == "Brevanto"), None))

        press(wait_for("the Add files button", lambda: button(frame, "Add files")))

        def file_list():
            for t in tables(frame):
                if headers(t)[:2] == ["Name", "Folder"] and t.queryTable().nRows == 3:
                    return t
            return None
        files = wait_for("three rows in the file list", file_list)
        # In list order: each folder's files before its subfolders'.
        expect(rows(files, 0) == ["one.txt", "three.txt", "two.txt"],
               "file names: %r" % rows(files, 0))
        expect(rows(files, 1) == ["alpha", "beta", "alpha/deep"], "folders: %r" % rows(files, 1))

        # A command: the text goes into the visible edit, then Add.
        edits = [a for a in by_role(frame, pyatspi.ROLE_TEXT)
                 if showing(a) and a.getState().contains(pyatspi.STATE_MULTI_LINE)]
        expect(len(edits) == 1, "one command text is shown (%d)" % len(edits))
        edits[0].queryEditableText().setTextContents("XYZ")
        press(wait_for("the Add button", lambda: button(frame, "Add")))

        def command_list():
            for t in tables(frame):
                names = rows(t)
                if t is not files and len(names) == 1 and "XYZ" in names[0]:
                    return t
            return None
        commands = wait_for("the command's row", command_list)
        expect(rows(commands)[0].startswith("Add "), "command row: %r" % rows(commands))

        # The focused row: focusing a row's cell moves the keyboard focus there and selects it.
        files.queryTable().getAccessibleAt(1, 0).queryComponent().grabFocus()
        wait_for("the focused file row", lambda: focused_row(files) == 1)
        expect(files.queryTable().isRowSelected(1), "the focused row is selected")
        expect(not files.queryTable().isRowSelected(0), "only the focused row is selected")

        check_folder_tree(frame, tree)
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as base:
        try:
            check(os.path.abspath(sys.argv[1]), base)
        except Failure as failure:
            print("FAILED: " + str(failure), file=sys.stderr)
            return 1
    print("rows, selection and focus are readable through AT-SPI")
    return 0


if __name__ == "__main__":
    sys.exit(main())
