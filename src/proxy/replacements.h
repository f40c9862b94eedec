#pragma once
// The functions wglGetProcAddress hands out instead of the system ones, declared from
// intercepted_names.txt with the signatures of gl_functions.txt (GL types spelt out: enums and
// names are 32-bit unsigned). The forward-only ones are generated; the others are written where
// their behaviour lives (the shader pipeline, the stereo uniforms).

#include "gl_replacements.h"
