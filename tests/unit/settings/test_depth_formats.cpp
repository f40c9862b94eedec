// The names of depth formats: the settings layer writes the values out, so they are held here to
// OpenGL's own names for them.

#include "settings/depth_formats.h"

#include <gtest/gtest.h>

#include <string>

#include "gl/gl_constants.h"
#include "settings/settings_keys.h"

namespace sl {
namespace {

#define SL_NAMED(constant) {static_cast<int32_t>(constant), #constant}

TEST(DepthFormats, NamesAreOpenGLsOwn) {
  const NamedDepthFormat expected[] = {
      SL_NAMED(GL_DEPTH_COMPONENT),   SL_NAMED(GL_RED),
      SL_NAMED(GL_RGB),               SL_NAMED(GL_RGBA),
      SL_NAMED(GL_DEPTH_COMPONENT16), SL_NAMED(GL_DEPTH_COMPONENT24),
      SL_NAMED(GL_DEPTH_COMPONENT32), SL_NAMED(GL_DEPTH_STENCIL),
      SL_NAMED(GL_DEPTH24_STENCIL8),  SL_NAMED(GL_DEPTH_COMPONENT32F),
      SL_NAMED(GL_DEPTH32F_STENCIL8),
  };
  ASSERT_EQ(std::size(kDepthFormatNames), std::size(expected));
  for (const NamedDepthFormat& e : expected) {
    ASSERT_NE(DepthFormatName(e.format), nullptr) << e.name;
    EXPECT_STREQ(DepthFormatName(e.format), e.name);
  }
  EXPECT_EQ(DepthFormatName(0x1234), nullptr);
}

// The settings file names a depth format by a text that contains its name; of names contained in
// one another the longest wins, and only depth formats count.
TEST(DepthFormats, TheSettingsFileChoosesByTheLongestNameContained) {
  const struct {
    const char* value;
    int32_t format;
  } cases[] = {
      {"GL_DEPTH_COMPONENT", GL_DEPTH_COMPONENT},
      {"GL_DEPTH_COMPONENT32F", GL_DEPTH_COMPONENT32F},
      {"GL_DEPTH_COMPONENT32", GL_DEPTH_COMPONENT32},
      {"GL_DEPTH32F_STENCIL8", GL_DEPTH32F_STENCIL8},
      {"use GL_DEPTH24_STENCIL8 please", GL_DEPTH24_STENCIL8},
      {"GL_DEPTH_STENCIL", GL_DEPTH_STENCIL},
      {"GL_RGBA", 0},
      {"gl_depth_component24", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseDepthBufferFormat(c.value), c.format) << c.value;
}

}  // namespace
}  // namespace sl
