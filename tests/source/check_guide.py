#!/usr/bin/env python3
"""check_guide.py REPO: the README's pictures and its troubleshooting table hold.

- Every picture the README links (docs/pictures/NAME.png) exists, every PNG file of
  docs/pictures is linked, and none is larger than MAX_PICTURE_BYTES.
- Every log line the troubleshooting table quotes (in double quotes, in its second column) is
  one the library writes: with "…" standing for what varies, each fixed part appears in a
  string literal of src/ (adjacent literals joined, as the compiler joins them).

Prints each fault and exits 1; exits 0 when there is none.

check_guide.py --self-test: the checks against a small tree with one fault of each kind.
"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "package"))
from guide import SECTION, picture_links, quoted_lines, troubleshooting_rows  # noqa: E402

MAX_PICTURE_BYTES = 100 * 1024
# A run of string literals with only white space between them: the compiler joins them.
LITERAL_RUN = re.compile(r'"(?:[^"\\\n]|\\.)*"(?:\s*"(?:[^"\\\n]|\\.)*")*')
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
SOURCE_SUFFIXES = (".h", ".cpp", ".inc")
# The ends of a fixed part that a line may build from several literals ("Shader of program " +
# number + ", CRC32 " ...): punctuation and spaces there are not looked for.
LOOSE_ENDS = " ,:;()"


def picture_faults(repo):
    with open(os.path.join(repo, "README.md"), encoding="utf-8") as f:
        linked = {path for _, path in picture_links(f.read())}
    faults = [f"README links {link}, which does not exist" for link in sorted(linked)
              if not os.path.isfile(os.path.join(repo, link))]
    folder = os.path.join(repo, "docs", "pictures")
    present = sorted(name for name in os.listdir(folder) if name.endswith(".png")) if os.path.isdir(folder) else []
    for name in present:
        path = os.path.join(folder, name)
        if f"docs/pictures/{name}" not in linked:
            faults.append(f"docs/pictures/{name} is not linked from the README")
        if os.path.getsize(path) > MAX_PICTURE_BYTES:
            faults.append(f"docs/pictures/{name} takes {os.path.getsize(path)} bytes, more than {MAX_PICTURE_BYTES}")
    return faults


def source_literals(src):
    literals = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for run in LITERAL_RUN.finditer(text):
                joined = "".join(LITERAL.findall(run.group(0)))
                literals.append(joined.replace('\\"', '"').replace("\\\\", "\\"))
    return literals


def log_line_faults(repo):
    with open(os.path.join(repo, "README.md"), encoding="utf-8") as f:
        rows = troubleshooting_rows(f.read())
    if not rows:
        return [f"README has no table under {SECTION!r}"]
    literals = source_literals(os.path.join(repo, "src"))
    faults = []
    for seen, cell, _ in rows:
        for line in quoted_lines(cell):
            parts = [p.strip(LOOSE_ENDS) for p in line.split("…")]
            missing = [p for p in parts if p and not any(p in literal for literal in literals)]
            if missing:
                faults.append(f"troubleshooting ({seen}): the library writes no line {line!r} "
                              f"(no literal holds {missing[0]!r})")
    return faults


def self_test():
    with tempfile.TemporaryDirectory() as repo:
        os.makedirs(os.path.join(repo, "docs", "pictures"))
        os.makedirs(os.path.join(repo, "src", "present"))
        for name, size in (("shown.png", 10), ("unlinked.png", 10), ("huge.png", MAX_PICTURE_BYTES + 1)):
            with open(os.path.join(repo, "docs", "pictures", name), "wb") as f:
                f.write(b"\0" * size)
        with open(os.path.join(repo, "src", "present", "presenter.cpp"), "w", encoding="utf-8") as f:
            f.write('WriteLog("Window size: %u, %u", w, h);\n'
                    'line = type + " Shader of program " + n + ", CRC32 " + crc + ": " + "attached the "\n'
                    '       "game\'s own text";\n')
        with open(os.path.join(repo, "README.md"), "w", encoding="utf-8") as f:
            f.write("![a](docs/pictures/shown.png) ![b](docs/pictures/missing.png) ![c](docs/pictures/huge.png)\n\n"
                    f"{SECTION}\n\n| Seen | Log line | Change |\n|---|---|---|\n"
                    '| Cut | "Window size: …, …" | resolution |\n'
                    '| Flat | "… Shader of program …, CRC32 …: attached the game\'s own text" | points |\n'
                    '| Black | "Window size was: …" | nothing |\n'
                    '| Waits | none | "SplashScreen=false" is not in the second column |\n\n## Next\n')
        got = picture_faults(repo) + log_line_faults(repo)
    expected = ["README links docs/pictures/missing.png, which does not exist",
                "docs/pictures/huge.png takes 102401 bytes, more than 102400",
                "docs/pictures/unlinked.png is not linked from the README",
                "troubleshooting (Black): the library writes no line 'Window size was: …' "
                "(no literal holds 'Window size was')"]
    if got != expected:
        print("check_guide self-test: expected\n  " + "\n  ".join(expected) + "\ngot\n  " + "\n  ".join(got))
        return 1
    print("check_guide self-test: ok")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    faults = picture_faults(argv[1]) + log_line_faults(argv[1])
    for fault in faults:
        print(fault)
    if not faults:
        print("check_guide: every picture is there and linked; every quoted log line is the library's")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
