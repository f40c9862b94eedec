#!/usr/bin/env python3
"""check_layers.py SRC_DIR: every source file of a layer (a folder of SRC_DIR) includes headers
only of its own layer and of the layers below it, in the order SRC_DIR/CMakeLists.txt adds them.
The generated header of a layer's own replacements (gl_replacements_LAYER.h) counts as that
layer's. Prints each offending include and exits 1; exits 0 when there is none.

The native link check (<library>_link_check) catches calls into a higher layer; this catches
what a call does not show: declarations, inline functions and types of a higher layer.

check_layers.py --self-test: the rule against a small tree with one include of each kind.
"""

import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LAYER_ORDER = re.compile(r"^\s*add_subdirectory\((\w+)\)", re.M)
OWN_REPLACEMENTS = re.compile(r"^gl_replacements_(\w+)\.h$")
SOURCE_SUFFIXES = (".h", ".cpp", ".c", ".inc", ".hlsl", ".rc")


def layers_of(src):
    with open(os.path.join(src, "CMakeLists.txt"), encoding="utf-8") as f:
        return LAYER_ORDER.findall(f.read())


def offences(src):
    order = layers_of(src)
    rank = {layer: i for i, layer in enumerate(order)}
    found = []
    for layer in order:
        for folder, _, files in os.walk(os.path.join(src, layer)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for number, line in enumerate(text.splitlines(), 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    owner = OWN_REPLACEMENTS.match(target)
                    included = owner.group(1) if owner else target.split("/", 1)[0]
                    if included in rank and rank[included] > rank[layer]:
                        rel = os.path.relpath(path, src).replace(os.sep, "/")
                        found.append(f"{rel}:{number}: {layer} includes {target}, of the higher layer {included}")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as src:
        files = {
            "CMakeLists.txt": "add_subdirectory(base)\nadd_subdirectory(middle)\nadd_subdirectory(top)\n",
            "base/a.h": '#include "base/b.h"\n#include <vector>\n',
            "base/bad.cpp": '#include "middle/m.h"\n',
            "middle/m.cpp": '#include "base/a.h"\n#include "gl_replacements_middle.h"\n#include "gl_dispatch.h"\n',
            "middle/bad.h": '  #  include "gl_replacements_top.h"\n',
            "top/t.cpp": '#include "middle/m.h"\n#include "top/t.h"\n',
        }
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)) or src, exist_ok=True)
            with open(os.path.join(src, rel), "w", encoding="utf-8") as f:
                f.write(text)
        got = sorted(offences(src))
        want = ["base/bad.cpp:1: base includes middle/m.h, of the higher layer middle",
                "middle/bad.h:1: middle includes gl_replacements_top.h, of the higher layer top"]
        if got != want:
            print("self-test failed:\n  got  " + "\n       ".join(got) + "\n  want " + "\n       ".join(want))
            return 1
    print("self-test passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    found = offences(sys.argv[1])
    for line in found:
        print(line)
    if found:
        print("A layer may include only its own headers and those of the layers below it (README, "
              "\"Library layout\"); a lower layer reaches a higher one through a function the higher "
              "one registers at start-up.")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
