#!/usr/bin/env python3
"""fetch_imgui.py DEST [--apt-etc DIR]: Dear ImGui's core sources from Debian's `imgui` source package.
(fetch_sources does the same for any source packages; the OpenXR loader's fetch uses it.)

Runs apt-get against a private apt state under DEST (its own sources list, lists and cache),
so the machine's package lists are never touched. The archive's URI is read at run time from
the machine's apt configuration; the source package is verified by apt against the archive's
signed index as usual. On success DEST/src holds the unpacked upstream tree and DEST/stamp
names its version; a second run with the stamp present does nothing. An archive that cannot
be reached fails the fetch with the reason apt gave. --apt-etc reads the archive's entry from
another apt configuration folder than /etc/apt (tests give it an unreachable one).
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tarfile
import urllib.parse

PACKAGE = "imgui"
UPSTREAM_VERSION = "1.86"
DEFAULT_KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def fail(message, who="fetch_imgui"):
    sys.stderr.write(who + ": " + message + "\n")
    sys.exit(1)


def deb822_stanzas(text):
    stanza, key = {}, None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if stanza:
                yield stanza
            stanza, key = {}, None
        elif line[0] in " \t" and key:
            stanza[key] += " " + line.strip()
        elif ":" in line:
            key, value = line.split(":", 1)
            key = key.strip().lower()
            stanza[key] = value.strip()


def read_entries(etc="/etc/apt"):
    """(uri, suites, components, keyring) of every enabled 'deb' or 'deb-src' entry."""
    entries = []
    for path in sorted(glob.glob(os.path.join(etc, "sources.list.d", "*.sources"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            for s in deb822_stanzas(f.read()):
                if s.get("enabled", "yes").lower() == "no":
                    continue
                if not set(s.get("types", "").split()) & {"deb", "deb-src"}:
                    continue
                for uri in s.get("uris", "").split():
                    entries.append((uri, s.get("suites", "").split(), s.get("components", "").split(),
                                    s.get("signed-by", "").split()[:1]))
    lists = [os.path.join(etc, "sources.list")] + sorted(glob.glob(os.path.join(etc, "sources.list.d", "*.list")))
    for path in lists:
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                m = re.match(r"^(deb|deb-src)\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)$", line)
                if not m:
                    continue
                options = dict(o.split("=", 1) for o in (m.group(2) or "").split() if "=" in o)
                keyring = options.get("signed-by")
                entries.append((m.group(3), [m.group(4)], m.group(5).split(), [keyring] if keyring else []))
    return entries


def release_codename():
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("VERSION_CODENAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return None


def choose_archive(entries, codename):
    """The Debian archive entry: its suite is the release itself (not -security or -updates)."""
    for uri, suites, components, keyring in entries:
        if "main" not in components:
            continue
        for suite in suites:
            if suite == codename or (codename is None and "-" not in suite and suite != "nodistro"):
                if uri.rstrip("/").endswith("/debian") or (keyring and "debian-archive" in keyring[0]):
                    return uri, suite, keyring[0] if keyring else None
    return None


def run_apt(apt_options, args, log):
    """(succeeded, output) of one apt-get run; the output is appended to `log` too."""
    command = ["apt-get", "-q"] + apt_options + args
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=os.path.dirname(log),
                            env=dict(os.environ, LC_ALL="C"))
    output = result.stdout.decode("utf-8", "replace")
    with open(log, "a", encoding="utf-8") as out:
        out.write("$ " + " ".join(command) + "\n" + output)
    return result.returncode == 0, output


def fetch_failure(output, uri):
    """Why apt could not fetch an index ("" when it fetched them all). apt-get update exits 0
    when the archive cannot be reached, so its report is read. The archive's host is not named."""
    causes = []
    for line in output.splitlines():
        m = re.match(r"^(?:W|E): Failed to fetch \S+\s+(.*)$", line)
        if m is not None and m.group(1).strip() not in causes:
            causes.append(m.group(1).strip())
    if not causes:
        lines = output.splitlines()
        for i, line in enumerate(lines):
            if line.startswith("Err:") and i + 1 < len(lines) and lines[i + 1].startswith(" "):
                causes.append(lines[i + 1].strip())
    host = urllib.parse.urlsplit(uri).hostname or ""
    text = "; ".join(causes)
    return text.replace(host, "the archive's host") if host else text


def fetch_sources(dest, packages, etc="/etc/apt", who="fetch_imgui"):
    """Fetches and unpacks each (package, upstream version, marker file) of `packages` through one
    private apt state under DEST: DEST/<package>/src holds the upstream tree (the folder of the
    tarball that holds the marker file) and DEST/<package>/stamp its tarball's name. Packages
    already fetched are skipped; the first failure ends the program with the reason."""
    dest = os.path.abspath(dest)
    wanted = []
    for package, version, marker in packages:
        home = os.path.join(dest, package) if len(packages) > 1 else dest
        if not (os.path.isfile(os.path.join(home, "stamp")) and os.path.isfile(os.path.join(home, "src", marker))):
            wanted.append((package, version, marker, home))
    if not wanted:
        return 0
    names = ("the '%s' source package" % wanted[0][0] if len(wanted) == 1
             else "the source packages " + ", ".join("'%s'" % w[0] for w in wanted))
    if shutil.which("apt-get") is None:
        fail(who=who, message="apt-get not found: the sources come from Debian's archive (%s)" % names)

    archive = choose_archive(read_entries(etc), release_codename())
    if archive is None:
        fail(who=who, message="no Debian archive with the 'main' component found in %s/sources.list "
              "or %s/sources.list.d/: cannot fetch %s" % (etc, etc, names))
    uri, suite, keyring = archive
    keyring = keyring or (DEFAULT_KEYRING if os.path.isfile(DEFAULT_KEYRING) else None)

    apt = os.path.join(dest, "apt")
    download = os.path.join(dest, "download")
    for d in ("etc", "state/lists/partial", "cache/archives/partial"):
        os.makedirs(os.path.join(apt, d), exist_ok=True)
    shutil.rmtree(download, ignore_errors=True)
    os.makedirs(download)
    options = "[signed-by=%s] " % keyring if keyring else ""
    with open(os.path.join(apt, "etc", "sources.list"), "w", encoding="utf-8") as f:
        f.write("deb-src %s%s %s main\n" % (options, uri, suite))
    apt_options = [
        "-o", "Dir::State=" + os.path.join(apt, "state"),
        "-o", "Dir::State::Lists=" + os.path.join(apt, "state", "lists"),
        "-o", "Dir::State::status=/dev/null",
        "-o", "Dir::Cache=" + os.path.join(apt, "cache"),
        "-o", "Dir::Etc::SourceList=" + os.path.join(apt, "etc", "sources.list"),
        "-o", "Dir::Etc::SourceParts=/dev/null",
    ]
    log = os.path.join(download, "apt.log")
    updated, output = run_apt(apt_options, ["update"], log)
    cause = fetch_failure(output, uri)
    if cause:
        fail(who=who, message="the Debian archive could not be reached, so %s cannot be fetched: "
              "%s (see %s)" % (names, cause, log))
    if not updated:
        fail(who=who, message="apt-get update of the private source list failed (see %s)" % log)
    if not glob.glob(os.path.join(apt, "state", "lists", "*_Sources*")):
        fail(who=who, message="apt-get update fetched no source index from the Debian archive (see %s)" % log)
    for package, version, marker, home in wanted:
        if not run_apt(apt_options, ["source", "--download-only", package], log)[0]:
            fail(who=who, message="apt-get source %s failed (see %s)" % (package, log))
        tarballs = glob.glob(os.path.join(download, "%s_%s*.orig.tar.*" % (package, version)))
        if len(tarballs) != 1:
            found = ", ".join(sorted(os.listdir(download)))
            fail(who=who, message="expected one %s %s upstream tarball, found: %s" % (package, version, found))
        unpack = os.path.join(dest, "unpack")
        shutil.rmtree(unpack, ignore_errors=True)
        with tarfile.open(tarballs[0]) as tar:
            for member in tar.getmembers():
                name = os.path.normpath(member.name)
                if name.startswith("..") or os.path.isabs(name) or not (member.isfile() or member.isdir()):
                    fail(who=who, message="unexpected entry in %s: %s" % (tarballs[0], member.name))
            tar.extractall(unpack)
        markers = glob.glob(os.path.join(unpack, "*", marker)) + glob.glob(os.path.join(unpack, marker))
        if len(markers) != 1:
            fail(who=who, message="%s not found in %s" % (marker, tarballs[0]))
        source = os.path.join(home, "src")
        os.makedirs(home, exist_ok=True)
        shutil.rmtree(source, ignore_errors=True)
        os.rename(markers[0][:-len(marker)].rstrip(os.sep) or unpack, source)
        shutil.rmtree(unpack, ignore_errors=True)
        with open(os.path.join(home, "stamp"), "w", encoding="utf-8") as f:
            f.write(os.path.basename(tarballs[0]) + "\n")
    return 0


def parse_args(argv, program):
    """(DEST, apt configuration folder) of `program DEST [--apt-etc DIR]`; a wrong line ends it."""
    args, etc = list(argv), "/etc/apt"
    if len(args) == 3 and args[1] == "--apt-etc":
        etc = args[2]
        args = args[:1]
    if len(args) != 1:
        sys.stderr.write("usage: %s DEST [--apt-etc DIR]\n" % program)
        sys.exit(1)
    return args[0], etc


def main():
    dest, etc = parse_args(sys.argv[1:], "fetch_imgui.py")
    return fetch_sources(dest, [(PACKAGE, UPSTREAM_VERSION, "imgui.h")], etc)


if __name__ == "__main__":
    sys.exit(main())
