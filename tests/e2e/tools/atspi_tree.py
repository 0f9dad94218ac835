#!/usr/bin/python3
# Prints the accessible tree of one application on the desktop's accessibility bus, one JSON
# object a line: depth, role, name, description and whether it is showing.
import json
import sys

import pyatspi

MAX_NODES = 6000


def walk(node, depth, out):
    if node is None or len(out) >= MAX_NODES:
        return
    try:
        states = node.getState()
        out.append({
            "depth": depth,
            "role": node.getRoleName(),
            "name": node.name or "",
            "description": node.description or "",
            "showing": states.contains(pyatspi.STATE_SHOWING),
        })
        for index in range(node.childCount):
            walk(node.getChildAtIndex(index), depth + 1, out)
    except Exception:  # an object that went away while it was read
        return


def main():
    application = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == application:
            walk(app, 0, out)
    for node in out:
        print(json.dumps(node, ensure_ascii=False))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
