#!/usr/bin/python3
"""The include rule of the tree, as CODE-MAP.md draws it: every room includes only
the rooms below it. Prints each include that breaks the rule and fails; silent and
successful when there is none.

    tools/check-includes.py [SOURCE-DIR]
"""

import os
import re
import sys

# What each room may include besides itself. A room is a directory of sources; the
# launcher's top (launcher/*.cpp, *.h) may include any room of the launcher.
LAUNCHER = ["launcher/base", "launcher/private", "launcher/drop", "launcher/line",
            "launcher/lock", "launcher/marker", "launcher/door", "launcher/status"]
HOST = ["common", "platform/base"]
ALLOWED = {
    "common": [],
    "platform/base": ["common"],
    "platform": ["common", "platform/base"],
    "notice": ["common"],
    "stamp": ["common"],
    "launcher/base": HOST,
    "launcher/private": HOST + ["launcher/base"],
    "launcher/drop": HOST + ["launcher/base", "launcher/private"],
    "launcher/line": HOST + ["launcher/base"],
    "launcher/lock": HOST + ["launcher/base"],
    "launcher/marker": HOST + ["launcher/base", "launcher/private", "launcher/lock"],
    "launcher/door": HOST + ["launcher/base", "launcher/private", "launcher/drop", "launcher/line",
                             "launcher/lock", "launcher/marker"],
    "launcher/status": HOST + ["launcher/base", "launcher/lock", "launcher/marker"],
    "launcher": HOST + LAUNCHER,
}
# A program's main file hands the program to the platform that runs it.
MAIN_FILES = {"notice/main.cpp": ["platform"], "stamp/main.cpp": ["platform"]}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path):
    """The room a file is in: its directory."""
    return os.path.dirname(path)


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    broken = []
    for room in ALLOWED:
        directory = os.path.join(top, room)
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = f"{room}/{name}"
            allowed = ALLOWED[room] + MAIN_FILES.get(path, [])
            with open(os.path.join(top, path), encoding="utf-8") as source:
                for included in INCLUDE.findall(source.read()):
                    target = room_of(included)
                    if target != room and target not in allowed:
                        broken.append(f"{path}: includes {included}, but {room}/ may include "
                                      f"only {', '.join(d + '/' for d in allowed) or 'itself'}")
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
