#pragma once
// The exports with behaviour of their own (GL types spelt out): glScissor and wglGetProcAddress
// here, the draw calls and glMatrixMode with the stereo uniforms, the swaps and wglMakeCurrent
// with the frame driver.

#include "frame/frame_driver.h"
#include "gl/entry_table.h"
#include "shaders/uniforms.h"

extern "C" {
void SL_APIENTRY glScissor(int x, int y, int width, int height);
void* SL_APIENTRY wglGetProcAddress(const char* name);
}
