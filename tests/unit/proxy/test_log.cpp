/*
 * Checks the development log. WriteLog appends one line per message to the log file in the working
 * directory, and only while the global settings have DevMode on. BeginLog deletes the previous
 * run's file, and in dev mode it writes a banner. CheckGLError logs its context and the name of
 * one pending GL error. The fixture installs its settings globally for the length of each test,
 * and TempGameFolder supplies the directory.
 */
#include <gtest/gtest.h>

#include "fakes/fake_system_gl.h"
#include "fakes/temp_folder.h"
#include "gl/gl_errors.h"
#include "settings/log.h"
#include "settings/settings.h"

namespace sl {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalSettings(&settings); }
  void TearDown() override { SetGlobalSettings(nullptr); }
  WrapperSettings settings;
  testing::TempGameFolder folder;
};

// With dev mode off neither call produces output, and BeginLog does not create the file either.
TEST_F(LogTest, DevModeOffWritesNothingAndCreatesNoFile) {
  settings.DevMode = false;
  WriteLog("hello %d", 1);
  BeginLog();
  EXPECT_FALSE(folder.Exists("Stereoloom.log"));
}

// Traced: "" becomes "\n"; a message already ending in a line feed gets no second one;
// "two\nlines" keeps its inner line feed and gains a final one.
TEST_F(LogTest, EachMessageIsOneLineFeedTerminatedLine) {
  settings.DevMode = true;
  WriteLog("%s", "");
  WriteLog("value %d of %s", 7, "x");
  WriteLog("ends in a line feed\n");
  WriteLog("two\nlines");
  EXPECT_EQ(folder.Read("Stereoloom.log"), "\nvalue 7 of x\nends in a line feed\n\ntwo\nlines\n");
}

// The old contents are gone, not appended to; only the banner remains.
TEST_F(LogTest, BeginLogReplacesThePreviousRunsLogInTheWorkingDirectory) {
  settings.DevMode = true;
  folder.Write("Stereoloom.log", "last run\n");
  BeginLog();
  EXPECT_EQ(folder.Read("Stereoloom.log"), "\n============\nWelcome to Stereoloom v.12.3.\n============\n");
}

// Deleting the previous log does not depend on DevMode.
TEST_F(LogTest, BeginLogDeletesTheOldLogEvenWithDevModeOff) {
  settings.DevMode = false;
  folder.Write("Stereoloom.log", "last run\n");
  BeginLog();
  EXPECT_FALSE(folder.Exists("Stereoloom.log"));
}

// 600000 characters are cut to 499999, and the line feed brings the file to 500000 bytes.
TEST_F(LogTest, LongMessagesAreCutAt499999Characters) {
  settings.DevMode = true;
  std::string longText(600000, 'a');
  WriteLog("%s", longText.c_str());
  std::string log = folder.Read("Stereoloom.log");
  EXPECT_EQ(log.size(), 499999u + 1);
  EXPECT_EQ(log.back(), '\n');
}

// With no pending error nothing is written and no file is created. With two pending errors, only
// the first (0x0502, named GL_INVALID_OPERATION by the table below) is taken and logged.
TEST_F(LogTest, CheckGLErrorLogsTheContextAndOneErrorName) {
  settings.DevMode = true;
  testing::FakeSystemGL gl;
  CheckGLError("Before Present");
  EXPECT_FALSE(folder.Exists("Stereoloom.log"));
  gl.pendingErrors = {0x0502, 0x0500};
  CheckGLError("After Present");
  EXPECT_EQ(folder.Read("Stereoloom.log"), "After Present\nGL_INVALID_OPERATION\n");
  ASSERT_EQ(gl.pendingErrors.size(), 1u);  // the next error waits for the next check
}

// Any code missing from the table falls back to the generic text, as 0x1234 does here.
TEST(GLErrorNameTest, NamesEveryKnownCode) {
  const std::pair<unsigned, const char*> cases[] = {
      {0x0500, "GL_INVALID_ENUM"},          {0x0501, "GL_INVALID_VALUE"},
      {0x0502, "GL_INVALID_OPERATION"},     {0x0503, "GL_STACK_OVERFLOW"},
      {0x0504, "GL_STACK_UNDERFLOW"},       {0x0505, "GL_OUT_OF_MEMORY"},
      {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
      {0x8031, "GL_TABLE_TOO_LARGE_EXT"},   {0x8065, "GL_TEXTURE_TOO_LARGE_EXT"},
      {0x1234, "Unhandled GL error code"},
  };
  for (const auto& [code, name] : cases) EXPECT_STREQ(GLErrorName(code), name) << std::hex << code;
}

}  // namespace
}  // namespace sl
