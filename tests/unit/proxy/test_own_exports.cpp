/*
 * Checks that the proxy's own glScissor export forwards to the system unless the global settings
 * disable scissor clipping, in which case every call is dropped.
 */
#include <gtest/gtest.h>

#include "fakes/fake_system_gl.h"
#include "proxy/own_exports.h"
#include "settings/settings.h"


namespace sl {
namespace {

class OwnExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalSettings(&settings); }
  void TearDown() override { SetGlobalSettings(nullptr); }
  WrapperSettings settings;
  testing::FakeSystemGL gl;
};

// After the flag is set both later calls are dropped, including the one with negative and zero
// values, so only the first call reaches the system.
TEST_F(OwnExportsTest, ScissorForwardsUnlessClippingIsDisabled) {
  glScissor(1, 2, 3, 4);
  settings.DisableScissorClipping = true;
  glScissor(5, 6, 7, 8);
  glScissor(-1, -1, 0, 0);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"glScissor(1,2,3,4)"}));
}

}  // namespace
}  // namespace sl
