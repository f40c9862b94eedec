// The names the logs give an incomplete framebuffer: one table for the presenters' short texts
// and the Depth3D log's names, worded as the logs always were.

#include "gl/gl_errors.h"

#include <gtest/gtest.h>

#include "gl/gl_constants.h"

namespace sl {
namespace {

TEST(FramebufferStatusNames, EachStatusHasTheTextsTheLogsWrite) {
  const struct {
    unsigned status;
    const char* text;
    const char* name;
  } cases[] = {
      {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, "attachment", "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"},
      {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT, "missing attachment", "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT"},
      {0x8CD9, "dimensions", "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT"},
      {0x8CDA, "formats", "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT"},
      {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER, "draw buffer", "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT"},
      {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER, "read buffer", "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT"},
      {GL_FRAMEBUFFER_UNSUPPORTED, "unsupported", "FGL_FRAMEBUFFER_UNSUPPORTED_EXT"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(FramebufferStatusText(c.status), c.text) << std::hex << c.status;
    EXPECT_STREQ(FramebufferStatusName(c.status), c.name) << std::hex << c.status;
  }
  // Complete, or a status the table lacks: the callers log their own line.
  for (unsigned status : {unsigned{GL_FRAMEBUFFER_COMPLETE}, 0x8CD8u, 0u}) {
    EXPECT_EQ(FramebufferStatusText(status), nullptr) << std::hex << status;
    EXPECT_EQ(FramebufferStatusName(status), nullptr) << std::hex << status;
  }
}

}  // namespace
}  // namespace sl
