#pragma once
// The exports with behaviour of their own (GL types spelt out).

#include "proxy/entry_table.h"

extern "C" {
void SL_APIENTRY glScissor(int x, int y, int width, int height);
void SL_APIENTRY glDrawArrays(unsigned mode, int first, int count);
void SL_APIENTRY glDrawElements(unsigned mode, int count, unsigned type, const void* indices);
void SL_APIENTRY glMatrixMode(unsigned mode);
void* SL_APIENTRY wglGetProcAddress(const char* name);
int SL_APIENTRY wglSwapBuffers(void* dc);
int SL_APIENTRY wglSwapLayerBuffers(void* dc, unsigned planes);
int SL_APIENTRY wglMakeCurrent(void* dc, void* context);
}
