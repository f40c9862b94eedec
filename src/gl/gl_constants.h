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
#ifndef GL_CLAMP
#define GL_CLAMP 0x2900
#endif
#ifndef GL_PROJECTION_MATRIX
#define GL_PROJECTION_MATRIX 0x0BA7
#endif
// WGL_NV_DX_interop (<GL/wglext.h> is MinGW's only).
#ifndef WGL_ACCESS_READ_WRITE_NV
#define WGL_ACCESS_READ_WRITE_NV 0x0001
#endif
// EXT_framebuffer_object's statuses that the core profile dropped (older drivers still answer them).
#ifndef GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT
#define GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT 0x8CD9
#endif
#ifndef GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT
#define GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT 0x8CDA
#endif
// Compatibility-profile matrix and client-array state (the OpenGL presenter, LegacyMode).
#ifndef GL_MATRIX_MODE
#define GL_MATRIX_MODE 0x0BA0
#endif
#ifndef GL_CLIENT_VERTEX_ARRAY_BIT
#define GL_CLIENT_VERTEX_ARRAY_BIT 0x00000002
#endif
#ifndef GL_VERTEX_ARRAY
#define GL_VERTEX_ARRAY 0x8074
#endif
#ifndef GL_NORMAL_ARRAY
#define GL_NORMAL_ARRAY 0x8075
#endif
#ifndef GL_COLOR_ARRAY
#define GL_COLOR_ARRAY 0x8076
#endif
#ifndef GL_INDEX_ARRAY
#define GL_INDEX_ARRAY 0x8077
#endif
#ifndef GL_TEXTURE_COORD_ARRAY
#define GL_TEXTURE_COORD_ARRAY 0x8078
#endif
#ifndef GL_EDGE_FLAG_ARRAY
#define GL_EDGE_FLAG_ARRAY 0x8079
#endif
#ifndef GL_FOG_COORD_ARRAY
#define GL_FOG_COORD_ARRAY 0x8457
#endif
#ifndef GL_SECONDARY_COLOR_ARRAY
#define GL_SECONDARY_COLOR_ARRAY 0x845E
#endif
#ifndef GL_MAX_TEXTURE_COORDS
#define GL_MAX_TEXTURE_COORDS 0x8871
#endif
