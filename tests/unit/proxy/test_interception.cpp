#include <gtest/gtest.h>

#include "fakes/fake_system_gl.h"
#include "proxy/interception.h"
#include "proxy/own_exports.h"
#include "proxy/replacements.h"
#include "shaders/shader_gl.h"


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
  EXPECT_EQ(SavedPointer(Slot::glUseProgram), &systemUseProgram);
  EXPECT_EQ(wglGetProcAddress("glUniform1f"), &systemUniform1f);
}

TEST_F(InterceptionTest, NamesMatchExactlyAndCaseSensitively) {
  const char* passedThrough[] = {"gluseprogram", "glUseProgramARB", "glUseProgram ", "glBindBufferARB", ""};
  for (const char* name : passedThrough) {
    gl.calls.clear();
    EXPECT_EQ(wglGetProcAddress(name), nullptr) << name;
    EXPECT_EQ(gl.calls, std::vector<std::string>{std::string("wglGetProcAddress(") + name + ")"}) << name;
  }
  EXPECT_EQ(SavedPointer(Slot::glUseProgram), nullptr);
}

TEST_F(InterceptionTest, TheThreeFramebufferNamesShareOneSlot) {
  void* plain = wglGetProcAddress("glBindFramebuffer");
  void* ext = wglGetProcAddress("glBindFramebufferEXT");
  EXPECT_EQ(plain, ext);
  EXPECT_EQ(SavedPointer(Slot::glBindFramebuffer), &systemBindFramebufferEXT);
  EXPECT_EQ(wglGetProcAddress("glBindFramebufferARB"), plain);  // unknown to the system
  EXPECT_EQ(SavedPointer(Slot::glBindFramebuffer), nullptr);
}

TEST_F(InterceptionTest, ASecondLookUpRefreshesTheSlot) {
  void* first = wglGetProcAddress("glUseProgram");
  gl.procs["glUseProgram"] = &systemUniform1f;
  EXPECT_EQ(wglGetProcAddress("glUseProgram"), first);
  EXPECT_EQ(SavedPointer(Slot::glUseProgram), &systemUniform1f);
}

TEST_F(InterceptionTest, UnknownInterceptedNameStillGetsTheReplacement) {
  EXPECT_EQ(wglGetProcAddress("glNamedFramebufferTexture"),
            reinterpret_cast<void*>(&replacement::glNamedFramebufferTexture));
  EXPECT_EQ(SavedPointer(Slot::glNamedFramebufferTexture), nullptr);
}

TEST_F(InterceptionTest, ARBUniformLocationSharesTheReplacementButKeepsItsOwnSlot) {
  EXPECT_EQ(wglGetProcAddress("glGetUniformLocationARB"), wglGetProcAddress("glGetUniformLocation"));
  EXPECT_EQ(SavedPointer(Slot::glGetUniformLocationARB), &systemGetUniformLocationARB);
  EXPECT_EQ(SavedPointer(Slot::glGetUniformLocation), nullptr);
}

TEST_F(InterceptionTest, ForwardReplacementCalledBeforeAnyLookUpFetchesItsFunction) {
  replacement::glBindBuffer(0x8892, 7);
  EXPECT_EQ(boundTarget, 0x8892u);
  EXPECT_EQ(boundBuffer, 7u);
  EXPECT_EQ(SavedPointer(Slot::glBindBuffer), reinterpret_cast<void*>(&SystemBindBuffer));
  // A function the system does not have is not called at all.
  replacement::glBindVertexArray(3);
}

// Some drivers answer 1, 2, 3 or -1 for a name they lack. None may be kept as a function:
// the replacements, the state block and the shader pipeline would jump to it.
TEST_F(InterceptionTest, JunkAnswersOfTheSystemLookUpAreKeptAsNull) {
  for (intptr_t junk : {intptr_t{1}, intptr_t{2}, intptr_t{3}, intptr_t{-1}}) {
    ResetInterceptionSlotsForTesting();
    shader_gl::ResetForTesting();
    void* answer = reinterpret_cast<void*>(junk);
    gl.procs = {{"glBindBuffer", answer}, {"glUseProgram", answer}, {"glCreateShader", answer}};
    // The game still gets the replacement, which then has nothing to call.
    EXPECT_EQ(wglGetProcAddress("glBindBuffer"), reinterpret_cast<void*>(&replacement::glBindBuffer));
    EXPECT_EQ(SavedPointer(Slot::glBindBuffer), nullptr) << junk;
    replacement::glBindBuffer(0x8892, 7);  // would jump to the junk address
    EXPECT_EQ(SavedOrLookUp(Slot::glUseProgram), nullptr) << junk;
    EXPECT_EQ(reinterpret_cast<void*>(shader_gl::glCreateShader()), nullptr) << junk;
  }
  shader_gl::ResetForTesting();
}

}  // namespace
}  // namespace sl
