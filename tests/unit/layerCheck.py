#!/usr/bin/env python3
"""The stack of the project's own sources, checked include by include.

    layerCheck.py ROOT          checks every source under ROOT; exit 1 with
                                one line per wrong include (file:line: why)
    layerCheck.py --self-test   checks the checker on small trees of its own

The stack, from the top down (an arrow may only point down, or stay in its
own folder):

    app/          the programs and their composition root
    ui/           windows, panels, dialogs
    fleet/        the fleet model and the batch runner
    store/        firmware catalogue and download
    link/         the device link
    texts/        the language texts
    platform/     the interfaces the core needs (platform/*.h)

platform/qt/ implements the interfaces on Qt: it may include platform/*.h,
and only ui/ and app/ may include it. Qt headers (<Q...>, <Qt...>) belong in
platform/qt/, ui/ and app/ only. tools/ (the interface emulator) and bench/
stand apart: they include nothing of the stack, and nothing includes them.
The generated "zornflashVersion.h" is for ui/ and app/.
"""

import os
import re
import sys
import tempfile

LAYERS = ["platform", "texts", "link", "store", "fleet", "ui", "app"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
APART = ["tools", "bench"]
QT_ALLOWED = {"platform/qt", "ui", "app"}
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z]|^Qt")


def room_of(path):
    """The room of a path relative to the root: "platform/qt", a layer, a
    folder that stands apart, or None (tests, scripts: not checked)."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2 and parts[1] == "qt":
        return "platform/qt"
    if parts[0] in RANK or parts[0] in APART:
        return parts[0]
    return None


def may_include(source_room, target_room):
    if target_room is None or source_room == target_room:
        return True
    if source_room in APART or target_room in APART:
        return False
    if target_room == "platform/qt":
        return source_room in ("ui", "app")
    if source_room == "platform/qt":
        return target_room == "platform"
    return RANK[target_room] < RANK[source_room]


def check_file(root, path):
    """The wrong includes of one file, as "path:line: why" texts."""
    room = room_of(path)
    problems = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            bracket, name = m.group(1), m.group(2)
            where = f"{path}:{number}"
            if bracket == "<":
                if QT_HEADER.match(name) and room not in QT_ALLOWED:
                    problems.append(f"{where}: Qt header <{name}> in {room}/, where only standard C++ belongs")
                continue
            if name == "zornflashVersion.h":
                if room not in ("ui", "app"):
                    problems.append(f'{where}: "{name}" is for ui/ and app/ only')
                continue
            if "/" not in name:
                continue  # beside the file itself
            target = room_of(name)
            if target is None:
                if name.split("/")[0] == "tests":
                    problems.append(f'{where}: "{name}": the program never includes a test file')
                continue
            if not may_include(room, target):
                problems.append(f'{where}: "{name}" runs against the stack ({room}/ may not include {target}/)')
    return problems


def check_tree(root):
    problems = []
    for folder in LAYERS + APART:
        top = os.path.join(root, folder)
        for directory, _, files in os.walk(top):
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                    problems.extend(check_file(root, path))
    return sorted(problems)


def self_test():
    cases = [
        # (file, content, expected part of a problem, or None for no problem)
        ("link/a.cpp", '#include "ui/language.h"\n', "link/a.cpp:1:"),
        ("store/a.cpp", "#include <QString>\n", "Qt header <QString>"),
        ("texts/a.h", '#include "link/defines.h"\n', "texts/ may not include link/"),
        ("link/b.cpp", '#include "platform/qt/taskTimer.h"\n', "link/ may not include platform/qt/"),
        ("platform/qt/a.cpp", '#include "link/defines.h"\n', "platform/qt/ may not include link/"),
        ("tools/x/a.cpp", '#include "link/bufferHelper.h"\n', "tools/ may not include link/"),
        ("link/c.cpp", '#include "zornflashVersion.h"\n', "for ui/ and app/ only"),
        ("store/b.cpp", '#include "tests/support/x.h"\n', "never includes a test file"),
        ("store/d.cpp", '#include "fleet/fleet.h"\n', "store/ may not include fleet/"),
        ("fleet/a.cpp", '#include "ui/frMain.h"\n', "fleet/ may not include ui/"),
        ("fleet/b.cpp", "#include <QObject>\n", "Qt header <QObject>"),
        ("store/c.cpp", '#include "link/defines.h"\n#include "texts/language.h"\n#include <vector>\n', None),
        ("ui/a.cpp", '#include "platform/qt/taskTimer.h"\n#include <QWidget>\n#include "zornflashVersion.h"\n', None),
        ("fleet/c.cpp", '#include "store/updatePlan.h"\n#include "link/deviceLink.h"\n#include <map>\n', None),
        ("ui/b.cpp", '#include "fleet/fleet.h"\n', None),
        ("platform/qt/b.cpp", '#include "platform/udpEndpoint.h"\n#include <QUdpSocket>\n', None),
        ("app/a.cpp", '#include "ui/frMain.h"\n#include "store/x.h"\n', None),
        ("tools/x/b.cpp", '#include "codec.h"\n#include <sys/socket.h>\n', None),
    ]
    failures = 0
    for path, content, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(content)
            problems = check_tree(root)
        if expected is None:
            ok = not problems
        else:
            ok = len(problems) == 1 and expected in problems[0]
        if not ok:
            failures += 1
            print(f"self-test {path}: expected {expected!r}, got {problems!r}")
    print(f"layerCheck self-test: {len(cases) - failures} of {len(cases)} cases as expected")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check_tree(argv[1])
    for problem in problems:
        print(problem)
    if problems:
        print(f"layerCheck: {len(problems)} include(s) against the stack")
        return 1
    print("layerCheck: every include follows the stack")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
