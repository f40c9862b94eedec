/*
 * Checks how the proxy's wglGetProcAddress treats a requested name. An intercepted name returns
 * the library's replacement function and stores the system's answer for that name in its slot of
 * the gl entry table. Any other name goes straight to the system lookup, and that answer is
 * returned unchanged. The system lookup is served from the FakeSystemGL fixture's procs map, whose
 * recorded calls show what was forwarded. Every test clears the slots on entry and exit, so a slot
 * can only be filled by that test's own lookups. Several names share one replacement or one slot,
 * and each lookup asks the system again.
 */
#include <gtest/gtest.h>

#include "fakes/fake_system_gl.h"
#include "gl/gl_dispatch_fill.h"
#include "proxy/interception.h"
#include "proxy/own_exports.h"
#include "proxy/replacements.h"


namespace sl {
namespace {

// Distinct addresses standing for the system's functions.
char systemUseProgram, systemUniform1f, systemBindFramebuffer, systemBindFramebufferEXT;
char systemGetUniformLocationARB;

// Written only by SystemBindBuffer, so test 212 can see that a replacement's forwarded call
// reached the system function with its arguments intact.
unsigned boundTarget = 0, boundBuffer = 0;
// Declared with SL_APIENTRY so that its pointer has the calling convention the replacement uses
// when it calls through the glBindBuffer slot.
void SL_APIENTRY SystemBindBuffer(unsigned target, unsigned buffer) {
  boundTarget = target;
  boundBuffer = buffer;
}

class InterceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing before procs is filled means no slot left from an earlier test can satisfy a null
    // or equality check here.
    ResetInterceptionSlotsForTesting();
    // glBindBuffer is the only entry here that can actually be called; the others are compared as
    // addresses only, and none of them is ever invoked.
    gl.procs = {{"glUseProgram", &systemUseProgram},
                {"glUniform1f", &systemUniform1f},
                {"glBindFramebuffer", &systemBindFramebuffer},
                {"glBindFramebufferEXT", &systemBindFramebufferEXT},
                {"glGetUniformLocationARB", &systemGetUniformLocationARB},
                {"glBindBuffer", reinterpret_cast<void*>(&SystemBindBuffer)}};
  }
  // Clearing again keeps slots that point at this fixture's data from reaching the next test.
  void TearDown() override { ResetInterceptionSlotsForTesting(); }
  testing::FakeSystemGL gl;
};

// glUseProgram is intercepted, so the game gets the replacement and the slot gets the system's
// pointer; glUniform1f is not intercepted, so the system's pointer comes back directly.
TEST_F(InterceptionTest, InterceptedNamesGetTheReplacementAndFillTheirSlot) {
  void* useProgram = wglGetProcAddress("glUseProgram");
  EXPECT_EQ(useProgram, reinterpret_cast<void*>(&replacement::glUseProgram));
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glUseProgram), &systemUseProgram);
  EXPECT_EQ(wglGetProcAddress("glUniform1f"), &systemUniform1f);
}

TEST_F(InterceptionTest, NamesMatchExactlyAndCaseSensitively) {
  // Differences in case, an ARB suffix, a trailing space and the empty name all count as misses.
  // Each one produces exactly one system lookup, and because procs lacks every one of them, the
  // result is null.
  const char* passedThrough[] = {"gluseprogram", "glUseProgramARB", "glUseProgram ", "glBindBufferARB", ""};
  for (const char* name : passedThrough) {
    gl.calls.clear();
    EXPECT_EQ(wglGetProcAddress(name), nullptr) << name;
    EXPECT_EQ(gl.calls, std::vector<std::string>{std::string("wglGetProcAddress(") + name + ")"}) << name;
  }
  // None of the near-miss names may have filled the glUseProgram slot.
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glUseProgram), nullptr);
}

// All three names return the same replacement and write one slot, and the latest lookup wins.
// After the EXT lookup the slot holds the EXT function; the ARB name then finds nothing in procs
// and resets the slot to null.
TEST_F(InterceptionTest, TheThreeFramebufferNamesShareOneSlot) {
  void* plain = wglGetProcAddress("glBindFramebuffer");
  void* ext = wglGetProcAddress("glBindFramebufferEXT");
  EXPECT_EQ(plain, ext);
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glBindFramebuffer), &systemBindFramebufferEXT);
  EXPECT_EQ(wglGetProcAddress("glBindFramebufferARB"), plain);  // unknown to the system
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glBindFramebuffer), nullptr);
}

// The second lookup asks the system again and overwrites the slot, while the game keeps receiving
// the same replacement.
TEST_F(InterceptionTest, ASecondLookUpRefreshesTheSlot) {
  void* first = wglGetProcAddress("glUseProgram");
  gl.procs["glUseProgram"] = &systemUniform1f;
  EXPECT_EQ(wglGetProcAddress("glUseProgram"), first);
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glUseProgram), &systemUniform1f);
}

// The replacement is returned even when the system has no such function, which leaves the slot
// null.
TEST_F(InterceptionTest, UnknownInterceptedNameStillGetsTheReplacement) {
  EXPECT_EQ(wglGetProcAddress("glNamedFramebufferTexture"),
            reinterpret_cast<void*>(&replacement::glNamedFramebufferTexture));
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glNamedFramebufferTexture), nullptr);
}

// The ARB name shares the plain name's replacement but writes its own slot, so after both lookups
// only the ARB slot is set.
TEST_F(InterceptionTest, ARBUniformLocationSharesTheReplacementButKeepsItsOwnSlot) {
  EXPECT_EQ(wglGetProcAddress("glGetUniformLocationARB"), wglGetProcAddress("glGetUniformLocation"));
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glGetUniformLocationARB), &systemGetUniformLocationARB);
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glGetUniformLocation), nullptr);
}

// No lookup has happened yet, so the replacement must fetch the system function itself, call it,
// and store it in the slot.
TEST_F(InterceptionTest, ForwardReplacementCalledBeforeAnyLookUpFetchesItsFunction) {
  replacement::glBindBuffer(0x8892, 7);
  EXPECT_EQ(boundTarget, 0x8892u);
  EXPECT_EQ(boundBuffer, 7u);
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glBindBuffer), reinterpret_cast<void*>(&SystemBindBuffer));
  // A function the system does not have is not called at all.
  replacement::glBindVertexArray(3);
}

// Turns a function pointer into void* so it can be compared with what the lookup returns.
template <typename F>
void* Address(F* function) {
  return reinterpret_cast<void*>(function);
}

// Every intercepted name, its replacement and the slot its system function goes to.
TEST_F(InterceptionTest, EveryInterceptedNameMapsToItsReplacementAndSlot) {
  // One row for each intercepted name; the three framebuffer names share a replacement and a slot,
  // and the ARB uniform-location name shares only the replacement.
  struct Row {
    const char* name;
    void* replacement;
    gl::Entry slot;
  };
  const Row rows[] = {
      {"glBindVertexArray", Address(&replacement::glBindVertexArray), gl::Entry::glBindVertexArray},
      {"glBindBuffer", Address(&replacement::glBindBuffer), gl::Entry::glBindBuffer},
      {"glBindSampler", Address(&replacement::glBindSampler), gl::Entry::glBindSampler},
      {"glBlendEquationSeparate", Address(&replacement::glBlendEquationSeparate), gl::Entry::glBlendEquationSeparate},
      {"glDrawBuffers", Address(&replacement::glDrawBuffers), gl::Entry::glDrawBuffers},
      {"glActiveTexture", Address(&replacement::glActiveTexture), gl::Entry::glActiveTexture},
      {"glUseProgram", Address(&replacement::glUseProgram), gl::Entry::glUseProgram},
      {"glDetachShader", Address(&replacement::glDetachShader), gl::Entry::glDetachShader},
      {"glDeleteShader", Address(&replacement::glDeleteShader), gl::Entry::glDeleteShader},
      {"glUseProgramObjectARB", Address(&replacement::glUseProgramObjectARB), gl::Entry::glUseProgramObjectARB},
      {"glBindAttribLocation", Address(&replacement::glBindAttribLocation), gl::Entry::glBindAttribLocation},
      {"glBindFragDataLocation", Address(&replacement::glBindFragDataLocation), gl::Entry::glBindFragDataLocation},
      {"glGetUniformLocation", Address(&replacement::glGetUniformLocation), gl::Entry::glGetUniformLocation},
      {"glAttachObjectARB", Address(&replacement::glAttachObjectARB), gl::Entry::glAttachObjectARB},
      {"glLinkProgramARB", Address(&replacement::glLinkProgramARB), gl::Entry::glLinkProgramARB},
      {"glFramebufferRenderbuffer", Address(&replacement::glFramebufferRenderbuffer), gl::Entry::glFramebufferRenderbuffer},
      {"glFramebufferRenderbufferEXT", Address(&replacement::glFramebufferRenderbufferEXT), gl::Entry::glFramebufferRenderbufferEXT},
      {"glFramebufferTexture2D", Address(&replacement::glFramebufferTexture2D), gl::Entry::glFramebufferTexture2D},
      {"glBindMultiTextureEXT", Address(&replacement::glBindMultiTextureEXT), gl::Entry::glBindMultiTextureEXT},
      {"glFramebufferTexture2DEXT", Address(&replacement::glFramebufferTexture2DEXT), gl::Entry::glFramebufferTexture2DEXT},
      {"glFramebufferTexture", Address(&replacement::glFramebufferTexture), gl::Entry::glFramebufferTexture},
      {"glNamedFramebufferTexture", Address(&replacement::glNamedFramebufferTexture), gl::Entry::glNamedFramebufferTexture},
      {"glCreateProgram", Address(&replacement::glCreateProgram), gl::Entry::glCreateProgram},
      {"glDeleteProgram", Address(&replacement::glDeleteProgram), gl::Entry::glDeleteProgram},
      {"glAttachShader", Address(&replacement::glAttachShader), gl::Entry::glAttachShader},
      {"glShaderSource", Address(&replacement::glShaderSource), gl::Entry::glShaderSource},
      {"glBindFramebuffer", Address(&replacement::glBindFramebuffer), gl::Entry::glBindFramebuffer},
      {"glBindFramebufferEXT", Address(&replacement::glBindFramebuffer), gl::Entry::glBindFramebuffer},
      {"glBindFramebufferARB", Address(&replacement::glBindFramebuffer), gl::Entry::glBindFramebuffer},
      {"glLinkProgram", Address(&replacement::glLinkProgram), gl::Entry::glLinkProgram},
      {"glCompileShader", Address(&replacement::glCompileShader), gl::Entry::glCompileShader},
      {"glGetUniformLocationARB", Address(&replacement::glGetUniformLocation), gl::Entry::glGetUniformLocationARB},
      {"glDrawElementsBaseVertex", Address(&replacement::glDrawElementsBaseVertex), gl::Entry::glDrawElementsBaseVertex},
  };
  // The count pins the table's size: adding or removing a row without updating the count fails to
  // compile.
  static_assert(sizeof rows / sizeof rows[0] == 33);
  // A single local address serves every row; only its identity is checked.
  char system;  // stands for each name's system function
  for (const Row& row : rows) {
    // Resetting for each row means the slot check cannot pass because of a value stored by an
    // earlier row.
    ResetInterceptionSlotsForTesting();
    // procs holds only this row's name, so exactly one slot can receive the address.
    gl.procs = {{row.name, &system}};
    EXPECT_EQ(wglGetProcAddress(row.name), row.replacement) << row.name;
    EXPECT_EQ(gl::EntryPointer(row.slot), &system) << row.name;
  }
}

// The real ARB shader names are not intercepted: the game gets the system functions.
TEST_F(InterceptionTest, ARBShaderNamesPassThrough) {
  char system;
  // These three ARB names are not intercepted, so the system's pointer is returned, and neither
  // the glShaderSource slot nor the glCompileShader slot is filled.
  for (const char* name : {"glShaderSourceARB", "glCompileShaderARB", "glCreateShaderObjectARB"}) {
    ResetInterceptionSlotsForTesting();
    gl.procs = {{name, &system}};
    EXPECT_EQ(wglGetProcAddress(name), &system) << name;
    EXPECT_EQ(gl::EntryPointer(gl::Entry::glShaderSource), nullptr) << name;
    EXPECT_EQ(gl::EntryPointer(gl::Entry::glCompileShader), nullptr) << name;
  }
}

// Some drivers answer 1, 2, 3 or -1 for a name they lack. None may be kept as a function:
// the replacements, the state block and the shader pipeline would jump to it.
TEST_F(InterceptionTest, JunkAnswersOfTheSystemLookUpAreKeptAsNull) {
  // Each of these small integers is handed back as the system's answer, and each must be stored as
  // null.
  for (intptr_t junk : {intptr_t{1}, intptr_t{2}, intptr_t{3}, intptr_t{-1}}) {
    ResetInterceptionSlotsForTesting();
    // The proc-sourced entries behind accessors such as gl::glUseProgram() are cleared as well, so
    // those accessors look the name up again in this round.
    gl::ResetEntriesForTesting(gl::Source::kProc);
    void* answer = reinterpret_cast<void*>(junk);
    gl.procs = {{"glBindBuffer", answer}, {"glUseProgram", answer}, {"glCreateShader", answer}};
    // The game still gets the replacement, which then has nothing to call.
    EXPECT_EQ(wglGetProcAddress("glBindBuffer"), reinterpret_cast<void*>(&replacement::glBindBuffer));
    EXPECT_EQ(gl::EntryPointer(gl::Entry::glBindBuffer), nullptr) << junk;
    // The slot is null, so the replacement has nothing to call; the test requires only that this
    // returns.
    replacement::glBindBuffer(0x8892, 7);  // would jump to the junk address
    // The accessors fetch through the system lookup, receive the junk value and must report null.
    EXPECT_EQ(reinterpret_cast<void*>(gl::glUseProgram()), nullptr) << junk;
    EXPECT_EQ(reinterpret_cast<void*>(gl::glCreateShader()), nullptr) << junk;
  }
  // Leaves the proc-sourced entries empty for whichever test runs next.
  gl::ResetEntriesForTesting(gl::Source::kProc);
}

}  // namespace
}  // namespace sl
