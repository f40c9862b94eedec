#!/usr/bin/env python3
"""Checks the built opengl32.dll with objdump.

  check_dll.py exports    OBJDUMP DLL EXPORT_LIST   export directory and import table
  check_dll.py forwarders OBJDUMP DLL EXPORT_LIST   every plain export is one jmp through its entry
"""
import re
import subprocess
import sys

# DLLs that ship with every 64-bit Windows; the DLL may import nothing else.
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll",
                "shell32.dll", "ole32.dll", "oleaut32.dll", "ws2_32.dll", "winmm.dll",
                "dwmapi.dll", "version.dll", "shlwapi.dll", "comdlg32.dll", "imm32.dll",
                "gdiplus.dll", "dxgi.dll", "d3d9.dll", "d3d11.dll", "xinput1_4.dll",
                "xinput9_1_0.dll", "d3dcompiler_47.dll", "api-ms-win-crt-runtime-l1-1-0.dll"}


def read_list(path):
    entries = []
    for line in open(path, encoding="ascii"):
        line = line.strip()
        if line and not line.startswith("#"):
            parts = line.split()
            entries.append((parts[0], len(parts) > 1 and parts[1] == "own"))
    return entries


def objdump(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def parse_exports(text):
    base = int(re.search(r"Ordinal Base\s+(\d+)", text).group(1))
    module = re.search(r"^Name\s+\S+\s+(\S+)$", text, re.M).group(1)
    forwarders = re.findall(r"Forwarder RVA", text)
    rvas = [int(m.group(1), 16) for m in re.finditer(r"^\s*\[\s*\d+\] \+base\[\s*\d+\]\s+([0-9a-f]+) Export RVA", text, re.M)]
    names_part = text.split("[Ordinal/Name Pointer] Table", 1)[1]
    names = []
    for m in re.finditer(r"^\s*\[\s*(\d+)\] (\S+)$", names_part, re.M):
        names.append((int(m.group(1)), m.group(2)))
    return module, base, rvas, names, forwarders


def check_exports(tool, dll, list_path):
    expected = [name for name, _ in read_list(list_path)]
    text = objdump(tool, "-p", dll)
    module, base, rvas, names, forwarders = parse_exports(text)
    if module != "opengl32.dll":
        fail(f"module name {module!r}")
    if base != 7:
        fail(f"ordinal base {base}, expected 7")
    if len(expected) != 361:
        fail(f"export list holds {len(expected)} names, expected 361")
    if len(rvas) != 361:
        fail(f"{len(rvas)} export address entries, expected 361 (no ordinal-only exports)")
    if forwarders:
        fail(f"{len(forwarders)} forwarder entries")
    if [n for _, n in names] != expected:
        missing = set(expected) - {n for _, n in names}
        extra = {n for _, n in names} - set(expected)
        fail(f"export names differ from the list; missing {sorted(missing)[:5]}, extra {sorted(extra)[:5]}")
    # Each name's ordinal is its position in ASCII order plus 7.
    for position, (index, name) in enumerate(names):
        if index != position:
            fail(f"{name} has ordinal {index + base}, expected {position + base}")
    if sorted(expected) != expected:
        fail("export list is not in ASCII order")
    imports = {m.group(1).lower() for m in re.finditer(r"DLL Name: (\S+)", text)}
    foreign = sorted(imports - WINDOWS_DLLS)
    if foreign:
        fail(f"imports DLLs that are not part of Windows: {foreign}")
    print(f"ok: 361 exports at ordinals 7-367 in ASCII order; imports {sorted(imports)}")


def check_forwarders(tool, dll, list_path):
    entries = read_list(list_path)
    text = objdump(tool, "-p", dll)
    _, _, rvas, _, _ = parse_exports(text)
    image_base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", text, re.M).group(1), 16)
    disassembly = objdump(tool, "-d", "--no-show-raw-insn", dll)
    instructions = {}
    for m in re.finditer(r"^\s*([0-9a-f]+):\s+(.*)$", disassembly, re.M):
        instructions[int(m.group(1), 16)] = m.group(2).strip()
    targets = {}
    for i, ((name, own), rva) in enumerate(zip(entries, rvas)):
        first = instructions.get(image_base + rva)
        if first is None:
            fail(f"{name}: no code at its export address")
        m = re.match(r"jmp\s+\*0x([0-9a-f]+)\(%rip\)\s+# ([0-9a-f]+)", first)
        if own:
            if m:
                fail(f"{name} has its own behaviour but is a plain jump")
            continue
        if not m:
            fail(f"{name}: first instruction is {first!r}, expected jmp *entry(%rip)")
        targets[i] = int(m.group(2), 16)
    base = targets[0] - 0  # glAccum is entry 0
    for i, target in targets.items():
        if target != base + 8 * i:
            fail(f"{entries[i][0]} jumps through {target:#x}, expected its own entry {base + 8 * i:#x}")
    print(f"ok: {len(targets)} plain exports are each a single jmp *SystemEntryTable[i](%rip)")


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("exports", "forwarders"):
        sys.exit(__doc__)
    _, what, tool, dll, list_path = sys.argv
    (check_exports if what == "exports" else check_forwarders)(tool, dll, list_path)


if __name__ == "__main__":
    main()
