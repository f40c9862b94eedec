#pragma once
// The internal formats a depth buffer is found or asked in, with the names the settings file
// (DepthBufferInternalFormat), the log and the depth editor give them. The settings layer is
// below the one with the GL_ names, so the values are written out; a test holds them to those.

#include <cstdint>

namespace sl {

struct NamedDepthFormat {
  int32_t format;
  const char* name;
};

inline constexpr NamedDepthFormat kDepthFormatNames[] = {
    {0x1902, "GL_DEPTH_COMPONENT"},   {0x1903, "GL_RED"},
    {0x1907, "GL_RGB"},               {0x1908, "GL_RGBA"},
    {0x81A5, "GL_DEPTH_COMPONENT16"}, {0x81A6, "GL_DEPTH_COMPONENT24"},
    {0x81A7, "GL_DEPTH_COMPONENT32"}, {0x84F9, "GL_DEPTH_STENCIL"},
    {0x88F0, "GL_DEPTH24_STENCIL8"},  {0x8CAC, "GL_DEPTH_COMPONENT32F"},
    {0x8CAD, "GL_DEPTH32F_STENCIL8"},
};

// The name of a format; null for one the table lacks.
constexpr const char* DepthFormatName(int32_t format) {
  for (const NamedDepthFormat& entry : kDepthFormatNames)
    if (entry.format == format) return entry.name;
  return nullptr;
}

}  // namespace sl
