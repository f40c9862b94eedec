#!/usr/bin/env python3
"""fetch_openxr_loader.py DEST [--apt-etc DIR]: the Khronos OpenXR loader's sources from Debian's
`openxr-sdk-source` source package, with the JSON reader it builds with.

Debian's package leaves out the loader's bundled copy of jsoncpp (Debian builds it against the
system library, which has no Windows build), so the same version of jsoncpp comes from Debian's
`libjsoncpp` source package and goes where the loader's build looks for its bundled copy:
DEST/src/src/external/jsoncpp. Both are fetched through a private apt state, as Dear ImGui is
(fetch_imgui.fetch_sources). On success DEST/stamp names both tarballs; a second run does nothing.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fetch_imgui  # noqa: E402

PACKAGES = [("openxr-sdk-source", "1.0.20", os.path.join("src", "loader", "loader_core.cpp")),
            ("libjsoncpp", "1.9.5", os.path.join("src", "lib_json", "json_reader.cpp"))]


def main():
    dest, etc = fetch_imgui.parse_args(sys.argv[1:], "fetch_openxr_loader.py")
    dest = os.path.abspath(dest)
    stamp = os.path.join(dest, "stamp")
    bundled = os.path.join(dest, "src", "src", "external", "jsoncpp")
    if os.path.isfile(stamp) and os.path.isfile(os.path.join(bundled, PACKAGES[1][2])):
        return 0
    packages = os.path.join(dest, "packages")
    fetch_imgui.fetch_sources(packages, PACKAGES, etc, who="fetch_openxr_loader")
    source = os.path.join(dest, "src")
    shutil.rmtree(source, ignore_errors=True)
    shutil.copytree(os.path.join(packages, PACKAGES[0][0], "src"), source)
    shutil.copytree(os.path.join(packages, PACKAGES[1][0], "src"), bundled)
    with open(stamp, "w", encoding="utf-8") as f:
        for package, _, _ in PACKAGES:
            with open(os.path.join(packages, package, "stamp"), encoding="utf-8") as s:
                f.write(s.read())
    return 0


if __name__ == "__main__":
    sys.exit(main())
