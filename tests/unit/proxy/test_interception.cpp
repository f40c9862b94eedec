#include <gtest/gtest.h>

#include "fakes/fake_system_gl.h"
#include "proxy/interception.h"
#include "proxy/own_exports.h"
#include "proxy/replacements.h"


namespace sl {
namespace {

// Distinct addresses standing for the system's functions.
char systemUseProgram, systemUniform1f, systemBindFramebuffer, systemBindFramebufferEXT;
char systemGetUniformLocationARB;

unsigned boundTarget = 0, boundBuffer = 0;
void SL_APIENTRY SystemBindBuffer(unsigned target, unsigned buffer) {
  boundTarget = target;
  boundBuffer = buffer;
}

class InterceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInterceptionSlotsForTesting();
    gl.procs = {{"glUseProgram", &systemUseProgram},
                {"glUniform1f", &systemUniform1f},
                {"glBindFramebuffer", &systemBindFramebuffer},
                {"glBindFramebufferEXT", &systemBindFramebufferEXT},
                {"glGetUniformLocationARB", &systemGetUniformLocationARB},
                {"glBindBuffer", reinterpret_cast<void*>(&SystemBindBuffer)}};
  }
  void TearDown() override { ResetInterceptionSlotsForTesting(); }
  testing::FakeSystemGL gl;
};

TEST_F(InterceptionTest, InterceptedNamesGetTheReplacementAndFillTheirSlot) {
  void* useProgram = wglGetProcAddress("glUseProgram");
  EXPECT_EQ(useProgram, reinterpret_cast<void*>(&replacement::glUseProgram));
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glUseProgram), &systemUseProgram);
  EXPECT_EQ(wglGetProcAddress("glUniform1f"), &systemUniform1f);
}

TEST_F(InterceptionTest, NamesMatchExactlyAndCaseSensitively) {
  const char* passedThrough[] = {"gluseprogram", "glUseProgramARB", "glUseProgram ", "glBindBufferARB", ""};
  for (const char* name : passedThrough) {
    gl.calls.clear();
    EXPECT_EQ(wglGetProcAddress(name), nullptr) << name;
    EXPECT_EQ(gl.calls, std::vector<std::string>{std::string("wglGetProcAddress(") + name + ")"}) << name;
  }
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glUseProgram), nullptr);
}

TEST_F(InterceptionTest, TheThreeFramebufferNamesShareOneSlot) {
  void* plain = wglGetProcAddress("glBindFramebuffer");
  void* ext = wglGetProcAddress("glBindFramebufferEXT");
  EXPECT_EQ(plain, ext);
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glBindFramebuffer), &systemBindFramebufferEXT);
  EXPECT_EQ(wglGetProcAddress("glBindFramebufferARB"), plain);  // unknown to the system
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glBindFramebuffer), nullptr);
}

TEST_F(InterceptionTest, ASecondLookUpRefreshesTheSlot) {
  void* first = wglGetProcAddress("glUseProgram");
  gl.procs["glUseProgram"] = &systemUniform1f;
  EXPECT_EQ(wglGetProcAddress("glUseProgram"), first);
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glUseProgram), &systemUniform1f);
}

TEST_F(InterceptionTest, UnknownInterceptedNameStillGetsTheReplacement) {
  EXPECT_EQ(wglGetProcAddress("glNamedFramebufferTexture"),
            reinterpret_cast<void*>(&replacement::glNamedFramebufferTexture));
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glNamedFramebufferTexture), nullptr);
}

TEST_F(InterceptionTest, ARBUniformLocationSharesTheReplacementButKeepsItsOwnSlot) {
  EXPECT_EQ(wglGetProcAddress("glGetUniformLocationARB"), wglGetProcAddress("glGetUniformLocation"));
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glGetUniformLocationARB), &systemGetUniformLocationARB);
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glGetUniformLocation), nullptr);
}

TEST_F(InterceptionTest, ForwardReplacementCalledBeforeAnyLookUpFetchesItsFunction) {
  replacement::glBindBuffer(0x8892, 7);
  EXPECT_EQ(boundTarget, 0x8892u);
  EXPECT_EQ(boundBuffer, 7u);
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glBindBuffer), reinterpret_cast<void*>(&SystemBindBuffer));
  // A function the system does not have is not called at all.
  replacement::glBindVertexArray(3);
}

}  // namespace
}  // namespace sl
