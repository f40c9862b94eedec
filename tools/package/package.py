#!/usr/bin/env python3
"""package.py --build DIR --out DIR: writes Stereoloom-<version>-win64.zip for players.

The zip holds the stripped opengl32.dll and shaderfix.exe of the win64 build in DIR, the
sample Stereoloom.ini, the player guide as README.txt (with the README's troubleshooting table)
and the README's pictures in Stereoloom-pictures/. The version is the one the log
prints at start-up (kVersion in src/settings/version.h). Prints the zip's path. Python standard
library and the MinGW strip only."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import guide

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
STRIP = "x86_64-w64-mingw32-strip"

# (path relative to the build tree or the repository, name in the zip, strip it)
BUILT = [("src/proxy/opengl32.dll", "opengl32.dll", True),
         ("tools/shaderfix/shaderfix.exe", "shaderfix.exe", True)]
SOURCES = [("Stereoloom.ini", "Stereoloom.ini")]
PICTURES_FOLDER = "Stereoloom-pictures"
# The Depth3D shaders go next to the game in their own folder.
SOURCES += [(f"stereoShaders/{name}", f"stereoShaders/{name}")
            for name in sorted(os.listdir(os.path.join(REPO, "stereoShaders")))]


def version():
    with open(os.path.join(REPO, "src", "settings", "version.h"), encoding="utf-8") as f:
        match = re.search(r'kVersion\s*=\s*"([^"]+)"', f.read())
    if not match:
        raise SystemExit("package.py: no kVersion in src/settings/version.h")
    return match.group(1)


def build_package(build, out):
    """Writes the zip into `out` (created when missing) and returns its path."""
    name = f"Stereoloom-{version()}-win64"
    os.makedirs(out, exist_ok=True)
    target = os.path.join(out, name + ".zip")
    with tempfile.TemporaryDirectory() as staging:
        entries = []
        for relative, entry, strip in BUILT:
            source = os.path.join(build, relative)
            if not os.path.isfile(source):
                raise SystemExit(f"package.py: {source} is missing: build the win64 configuration first")
            staged = os.path.join(staging, entry)
            shutil.copyfile(source, staged)
            if strip:
                subprocess.run([STRIP, "--strip-all", staged], check=True)
            entries.append((staged, entry))
        entries += [(os.path.join(REPO, relative), entry) for relative, entry in SOURCES]
        with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        with open(os.path.join(HERE, "PLAYER_GUIDE.txt"), encoding="utf-8") as f:
            text = guide.text_guide(f.read(), readme, PICTURES_FOLDER)
        staged = os.path.join(staging, "README.txt")
        with open(staged, "w", encoding="utf-8", newline="\r\n") as f:
            f.write(text)
        entries.append((staged, "README.txt"))
        for _, path in guide.picture_links(readme):
            entries.append((os.path.join(REPO, path), f"{PICTURES_FOLDER}/{os.path.basename(path)}"))
        # Written beside the target and renamed: a half-written zip never carries the name.
        partial = target + ".partial"
        with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
            for path, entry in entries:
                archive.write(path, entry)  # at the root: unpacked straight into the game folder
        os.replace(partial, target)
    return target


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the win64 build tree")
    parser.add_argument("--out", required=True, help="folder for the zip")
    args = parser.parse_args(argv)
    target = build_package(os.path.abspath(args.build), os.path.abspath(args.out))
    with zipfile.ZipFile(target) as archive:
        for info in archive.infolist():
            print(f"  {info.file_size:>9}  {info.filename}")
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
