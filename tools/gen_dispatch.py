#!/usr/bin/env python3
"""Generates sl::gl, the typed dispatch of the OpenGL and WGL functions the library calls itself,
from src/gl/gl_functions.txt, and the interception table from src/proxy/intercepted_names.txt.

  gen_dispatch.py LIST INTERCEPTED OUTDIR

LIST holds one function a line: `name source return-type (parameters)`, source being export,
slot, proc or loader. INTERCEPTED holds one intercepted name a line: `name slot replacement`,
replacement being forward, own:LAYER (written by hand in that layer) or another listed name.
"#" starts a comment.

writes into OUTDIR:
  gl_dispatch.h    enum class Entry, one function-pointer type (gl::fn::NAME) and one accessor
                   (gl::NAME()) per name; gl::stored::NAME() for slots, without the lookup
  gl_dispatch.cpp  the names, sources and backing table indices of the entries
  gl_replacements.h    the forward-only replacements' declarations and the interception table
  gl_replacements.cpp  the interception table and the forward-only replacements (the proxy's)
  gl_replacements_LAYER.h  for each layer named by own:LAYER, the declarations of the
                       replacements it defines (so no header of a lower layer declares them)
"""
import os
import re
import sys

from generated_files import write_if_changed

SOURCES = ("export", "slot", "proc", "loader")

# GL and Windows type names spelt out, so the header needs no GL or Windows header.
TYPES = {
    "GLenum": "unsigned", "GLuint": "unsigned", "GLbitfield": "unsigned", "GLhandleARB": "unsigned",
    "GLint": "int", "GLsizei": "int", "GLboolean": "unsigned char", "GLubyte": "unsigned char",
    "GLfloat": "float", "GLsizeiptr": "intptr_t", "GLchar": "char", "UINT": "unsigned", "BOOL": "int", "LPCSTR": "const char*",
    "HDC": "void*", "HGLRC": "void*", "HANDLE": "void*", "PROC": "void*",
    "GLsizeiptr": "intptr_t",
}
TYPE_PATTERN = re.compile(r"\b(" + "|".join(TYPES) + r")\b")
LINE = re.compile(r"^(\w+)\s+(\w+)\s+([^(]+?)\s*\((.*)\)$")


def spelt_out(text):
    return TYPE_PATTERN.sub(lambda m: TYPES[m.group(1)], text)


def read_list(path):
    entries = []
    with open(path, encoding="ascii") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            match = LINE.match(line)
            if not match or match.group(2) not in SOURCES:
                sys.exit(f"{path}:{number}: expected 'name {'|'.join(SOURCES)} return-type (parameters)'")
            name, source, result, params = match.groups()
            entries.append((name, source, spelt_out(result), spelt_out(params)))
    names = [e[0] for e in entries]
    if len(set(names)) != len(names):
        sys.exit(f"{path}: a name is listed twice")
    return entries


def lines_of(path):
    with open(path, encoding="ascii") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if line:
                yield number, line


# The layers that may define replacements of their own (one generated header each).
OWNERS = ("shaders", "depth3d")


def has_own_replacement(replacement):
    return replacement == "forward" or replacement.startswith("own:")


def read_intercepted(path, entries):
    """(name, slot, replacement) rows; replacement is "forward", "own:LAYER" or a listed name."""
    slots = {name for name, source, *_ in entries if source == "slot"}
    rows = []
    for number, line in lines_of(path):
        fields = line.split()
        if len(fields) != 3:
            sys.exit(f"{path}:{number}: expected 'name slot forward|own:LAYER|NAME'")
        name, slot, replacement = fields
        if replacement.startswith("own") and replacement[4:] not in OWNERS:
            sys.exit(f"{path}:{number}: own:LAYER names one of {', '.join(OWNERS)}")
        if slot not in slots:
            sys.exit(f"{path}:{number}: {slot} is not a slot entry of the dispatch list")
        if has_own_replacement(replacement) and slot != name:
            sys.exit(f"{path}:{number}: a name with a replacement of its own has its own slot")
        rows.append((name, slot, replacement))
    names = [name for name, *_ in rows]
    if len(set(names)) != len(names):
        sys.exit(f"{path}: a name is listed twice")
    own = {name for name, _, replacement in rows if has_own_replacement(replacement)}
    for name, _, replacement in rows:
        if not has_own_replacement(replacement) and replacement not in own:
            sys.exit(f"{path}: {name} shares the replacement of {replacement}, which has none of its own")
    unused = slots - {slot for _, slot, _ in rows}
    if unused:
        sys.exit(f"{path}: no intercepted name fills the slot {', '.join(sorted(unused))}")
    return rows


def argument_names(params):
    """The names of a parameter list: the last word of each parameter."""
    if not params.strip():
        return ""
    return ", ".join(re.findall(r"(\w+)\s*$", p)[0] for p in params.split(","))


def write_replacements(entries, rows, out):
    banner = ("// Generated by tools/gen_dispatch.py from src/proxy/intercepted_names.txt and "
              "gl_functions.txt. Do not edit.\n")
    signature = {name: (result, params) for name, source, result, params in entries}
    mine = [(name, replacement) for name, _, replacement in rows if has_own_replacement(replacement)]

    def declarations(which):
        lines = ["namespace sl::replacement {", ""]
        for name, replacement in mine:
            if replacement == which:
                result, params = signature[name]
                lines.append(f"{result} SL_APIENTRY {name}({params});")
        return lines + ["", "}  // namespace sl::replacement", ""]

    for owner in OWNERS:
        o = [banner, "#pragma once", f"// The replacements the {owner} layer defines.", "",
             '#include "gl_dispatch.h"', ""] + declarations("own:" + owner)
        write_if_changed(os.path.join(out, f"gl_replacements_{owner}.h"), "\n".join(o))

    h = [banner, "#pragma once", "", '#include "gl_dispatch.h"', ""] + declarations("forward")
    h += ["namespace sl::gl {", "",
          "struct InterceptedName {", "  const char* name;", "  Entry slot;", "  void* replacement;", "};",
          f"inline constexpr int kInterceptedNameCount = {len(rows)};",
          "extern const InterceptedName kInterceptedNames[kInterceptedNameCount];", "",
          "}  // namespace sl::gl", ""]
    write_if_changed(os.path.join(out, "gl_replacements.h"), "\n".join(h))

    c = [banner, '#include "gl_replacements.h"']
    c += [f'#include "gl_replacements_{owner}.h"' for owner in OWNERS]
    c += ["", "namespace sl {", "", "namespace replacement {", "",
         "// Forward-only: the slot exists so the library's own state block and presenters can reach the",
         "// real function. A function the system lacks is not called."]
    for name, replacement in mine:
        if replacement != "forward":
            continue
        result, params = signature[name]
        args = argument_names(params)
        c.append(f"{result} SL_APIENTRY {name}({params}) {{")
        if result == "void":
            c.append(f"  if (auto system = gl::{name}()) system({args});")
        else:
            c += [f"  auto system = gl::{name}();", f"  return system ? system({args}) : {result}{{}};"]
        c.append("}")
    c += ["", "}  // namespace replacement", "", "namespace gl {", "",
          "const InterceptedName kInterceptedNames[kInterceptedNameCount] = {"]
    for name, slot, replacement in rows:
        target = name if has_own_replacement(replacement) else replacement
        c.append(f'    {{"{name}", Entry::{slot}, reinterpret_cast<void*>(&replacement::{target})}},')
    c += ["};", "", "}  // namespace gl", "", "}  // namespace sl", ""]
    write_if_changed(os.path.join(out, "gl_replacements.cpp"), "\n".join(c))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    entries = read_list(sys.argv[1])
    rows = read_intercepted(sys.argv[2], entries)
    out = sys.argv[3]
    os.makedirs(out, exist_ok=True)
    banner = "// Generated by tools/gen_dispatch.py from src/gl/gl_functions.txt. Do not edit.\n"

    h = [banner, "#pragma once", "", '#include "gl/entry_table.h"', "", "namespace sl::gl {", "",
         "enum class Entry : int {"]
    h += [f"  {name}," for name, *_ in entries]
    h += ["};", f"inline constexpr int kEntryCount = {len(entries)};", "",
          "// Where an entry's pointer comes from (see gl_functions.txt).",
          "enum class Source : unsigned char { kExport, kSlot, kProc, kLoader };",
          "extern const char* const kEntryNames[kEntryCount];",
          "extern const Source kEntrySources[kEntryCount];",
          "// Index into SystemEntryTable (export) or the loader's pointers (loader); else -1.",
          "extern const int kBackingIndex[kEntryCount];", "",
          "// The entry as stored (export entries are SystemEntryTable's, loader entries the",
          "// loader's): what the interception and the test fakes write.",
          "void*& EntryPointer(Entry entry);",
          "// The entry, looked up first when a slot or proc entry is still null.",
          "void* Resolved(Entry entry);", "",
          "namespace fn {"]
    for name, source, result, params in entries:
        h.append(f"using {name} = {result}(SL_APIENTRY*)({params});")
    h += ["}  // namespace fn", ""]
    for name, source, result, params in entries:
        if source == "export":
            h.append(f"inline fn::{name} {name}() {{ return reinterpret_cast<fn::{name}>("
                     f"SystemEntryTable[static_cast<int>(Export::{name})]); }}")
        else:
            h.append(f"inline fn::{name} {name}() {{ return reinterpret_cast<fn::{name}>("
                     f"Resolved(Entry::{name})); }}")
    h += ["", "// A slot as it stands, without the lookup: only what the game was handed (the state block",
          "// puts back only what the game could have changed).", "namespace stored {"]
    for name, source, result, params in entries:
        if source == "slot":
            h.append(f"inline fn::{name} {name}() {{ return reinterpret_cast<fn::{name}>("
                     f"EntryPointer(Entry::{name})); }}")
    h += ["}  // namespace stored", "", "}  // namespace sl::gl", ""]
    write_if_changed(os.path.join(out, "gl_dispatch.h"), "\n".join(h))

    source_names = {"export": "kExport", "slot": "kSlot", "proc": "kProc", "loader": "kLoader"}
    c = [banner, '#include "gl_dispatch.h"', "", '#include "gl/gl_loader.h"', "", "namespace sl::gl {", "",
         "const char* const kEntryNames[kEntryCount] = {"]
    c += [f'    "{name}",' for name, *_ in entries]
    c += ["};", "", "const Source kEntrySources[kEntryCount] = {"]
    c += [f"    Source::{source_names[source]}," for _, source, *_ in entries]
    c += ["};", "", "const int kBackingIndex[kEntryCount] = {"]
    for name, source, *_ in entries:
        if source == "export":
            c.append(f"    static_cast<int>(Export::{name}),")
        elif source == "loader":
            c.append(f"    static_cast<int>(LoaderEntry::{name}),")
        else:
            c.append("    -1,")
    c += ["};", "", "}  // namespace sl::gl", ""]
    write_if_changed(os.path.join(out, "gl_dispatch.cpp"), "\n".join(c))
    write_replacements(entries, rows, out)


if __name__ == "__main__":
    main()
