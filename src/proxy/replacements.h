#pragma once
// The functions wglGetProcAddress hands out instead of the system ones, declared from
// intercepted_names.txt with the signatures of gl_functions.txt (GL types spelt out: enums and
// names are 32-bit unsigned). The forward-only ones are generated; the others are written in
// the layer their behaviour lives in (the shader pipeline, the depth discovery), each declared
// by that layer's generated header.

#include "gl_replacements.h"
#include "gl_replacements_depth3d.h"
#include "gl_replacements_shaders.h"
