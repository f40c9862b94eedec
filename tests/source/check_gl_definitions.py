#!/usr/bin/env python3
"""check_gl_definitions.py SRC_DIR [ALLOWED...]: no OpenGL function-pointer type or GL constant is
defined in the library's sources outside the generated dispatch (which is not in SRC_DIR) and the
one constants header. Prints each offending line and exits 1; exits 0 when there is none.

check_gl_definitions.py --self-test: the patterns against lines that must and must not match.
"""

import os
import re
import sys

# What a definition of our own looks like; a use (GL_TEXTURE_2D, gl::glViewport()) does not match.
PATTERNS = [
    ("function-pointer type named like the system headers' (PFNGL...PROC)", re.compile(r"\bPFNW?GL\w*PROC\b")),
    ("function-pointer type with the OpenGL calling convention",
     re.compile(r"\(\s*(?:SL_)?(?:APIENTRY|GLAPIENTRY)\s*\*")),
    ("typedef of an OpenGL function", re.compile(r"\btypedef\b.*\b(?:APIENTRY|SL_APIENTRY)\b")),
    ("#define of a GL constant", re.compile(r"^\s*#\s*define\s+W?GL_[A-Z0-9_]+\b")),
    ("kGL_ style constant", re.compile(r"\bkW?GL_\w+")),
    ("constant of an OpenGL type", re.compile(r"\b(?:const|constexpr)\s+(?:GLenum|GLint|GLuint|GLbitfield)\b[^;(]*=")),
    ("GL constant defined with a value", re.compile(r"\bW?GL_[A-Z0-9_]+\s*=(?!=)")),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".c", ".cc", ".cpp", ".S")


def offences(text):
    """(line number, reason, line) of every line that defines what only the dispatch or the
    constants header may define."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        code = line.split("//", 1)[0]
        for reason, pattern in PATTERNS:
            if pattern.search(code):
                found.append((number, reason, line.strip()))
                break
    return found


def check(src, allowed):
    failed = False
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            if not name.endswith(SOURCE_SUFFIXES) or rel in allowed:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, reason, line in offences(f.read()):
                    print(f"{rel}:{number}: {reason}: {line}")
                    failed = True
    if failed:
        print("OpenGL types and constants come from the generated dispatch (src/gl/gl_functions.txt) "
              "and src/gl/gl_constants.h; see \"Calling OpenGL from the library\" in README.md.")
    return 1 if failed else 0


SELF_TEST = [
    ("typedef void (APIENTRY *PFNGLUSEPROGRAMPROC)(GLuint program);", True),
    ("static PFNWGLSWAPINTERVALEXTPROC swapInterval;", True),
    ("using UseProgram = void(SL_APIENTRY*)(unsigned);", True),
    ("using UseProgram = void (APIENTRY *)(unsigned);", True),
    ("typedef void SL_APIENTRY UseProgramFn(unsigned);", True),
    ("#define GL_TEXTURE_2D 0x0DE1", True),
    ("  #  define WGL_CONTEXT_FLAGS_ARB 0x2094", True),
    ("constexpr unsigned kGL_TEXTURE_2D = 0x0DE1;", True),
    ("static const GLenum kGLFramebuffer = 0x8D40;", True),
    ("enum : unsigned { GL_RGBA8 = 0x8058 };", True),
    ("constexpr unsigned GL_FRAMEBUFFER_SRGB=0x8DB9;", True),
    ("int glFlags[kGLExtensionCount] = {};", False),
    ("void SL_APIENTRY glUseProgram(unsigned program) {", False),
    ("int SL_APIENTRY wglSwapBuffers(void* dc);", False),
    ("using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);", False),
    ("gl::glBindTexture()(GL_TEXTURE_2D, texture);", False),
    ("case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return \"attachment\";", False),
    ("if (format == GL_RGBA) return 4;", False),
    ("unsigned target = GL_TEXTURE_2D;", False),
    ("// #define GL_TEXTURE_2D is in the constants header", False),
]


def self_test():
    wrong = [(line, expected) for line, expected in SELF_TEST if bool(offences(line)) != expected]
    for line, expected in wrong:
        print(("not caught: " if expected else "caught by mistake: ") + line)
    return 1 if wrong else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(check(sys.argv[1], set(sys.argv[2:])))
