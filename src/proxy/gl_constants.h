#pragma once
// The one home of OpenGL constants: the standard GL_ names from the system's own
// <GL/glcorearb.h> (MinGW and Debian ship it), which declares no functions, plus the few
// compatibility-profile and WGL names that header leaves out.

// Without APIENTRY set, glcorearb.h pulls in <windows.h>, whose wglGetProcAddress differs from
// this library's own export.
#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY __stdcall
#define SL_GL_CONSTANTS_SET_APIENTRY
#endif
#include <GL/glcorearb.h>
#ifdef SL_GL_CONSTANTS_SET_APIENTRY
#undef APIENTRY
#undef SL_GL_CONSTANTS_SET_APIENTRY
#endif

// Compatibility profile (in <GL/gl.h>, which would declare the functions this library exports).
#ifndef GL_ALPHA_TEST
#define GL_ALPHA_TEST 0x0BC0
#endif
#ifndef GL_PROJECTION
#define GL_PROJECTION 0x1701
#endif
#ifndef GL_PROJECTION_MATRIX
#define GL_PROJECTION_MATRIX 0x0BA7
#endif
// WGL_NV_DX_interop (<GL/wglext.h> is MinGW's only).
#ifndef WGL_ACCESS_READ_WRITE_NV
#define WGL_ACCESS_READ_WRITE_NV 0x0001
#endif
