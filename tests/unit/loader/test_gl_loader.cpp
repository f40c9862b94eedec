/*
 * Checks the GL loader: the sizes and contents of its core-name and extension tables, the two-step
 * lookup of a function name, and how LoadGLExtensions and LoadWGLExtensions match extension names,
 * set each extension's flag, fill the loader pointers and write the log. The LoaderTest fixture
 * supplies a fake system library and a module-export map that answers the second lookup step. Each
 * fixture test first sets the fake's procs, integers and extension strings, then calls a load
 * function and reads ExtensionFlag, LoaderPointer and the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "proxy/replacements.h"

namespace sl {
namespace {

using testing::LoaderTest;

// Any address stands for a driver function the tests never call.
char driverFunction;

// Returns the function count of the named extension, or -1 when the table has no such row, so a
// missing row fails the size check instead of passing as a count of 0.
int CountOf(const ExtensionTableEntry* table, int count, const char* name) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(table[i].name, name) == 0) return table[i].functionCount;
  return -1;
}

// Searches only the first kCoreNameCount entries of kLoaderEntryNames, the core names; later
// entries of that array do not count as core.
bool IsCoreName(const char* name) {
  for (int i = 0; i < kCoreNameCount; ++i)
    if (std::strcmp(kLoaderEntryNames[i], name) == 0) return true;
  return false;
}

TEST(LoaderTables, HoldTheCoreNamesAndBothExtensionTables) {
  EXPECT_EQ(kCoreNameCount, 551);
  EXPECT_EQ(kGLExtensionCount, 14);
  EXPECT_EQ(kWGLExtensionCount, 8);
  // Every loader entry name, core or not, must be distinct: a duplicate would collapse in the set
  // and make its size fall short of kLoaderEntryCount.
  std::set<std::string> unique(kLoaderEntryNames, kLoaderEntryNames + kLoaderEntryCount);
  EXPECT_EQ(unique.size(), static_cast<size_t>(kLoaderEntryCount));
}

TEST(LoaderTables, CoreNamesSpanOpenGL10To20PlusTheFiveLaterOnes) {
  const char* included[] = {"glAccum",          "glViewport",          "glDrawRangeElements",
                            "glActiveTexture",  "glBlendColor",        "glBindBuffer",
                            "glUseProgram",     "glVertexAttribPointer", "glBindSampler",
                            "glTexStorage2D",   "glTextureView",       "glGenVertexArrays",
                            "glDeleteVertexArrays"};
  for (const char* name : included) EXPECT_TRUE(IsCoreName(name)) << name;
  // 2.1 and 3.0 names are not core here; the framebuffer functions come with their extension.
  const char* excluded[] = {"glUniformMatrix2x3fv", "glGetStringi", "glBindVertexArray", "glBindFramebuffer",
                            "wglSwapBuffers"};
  for (const char* name : excluded) EXPECT_FALSE(IsCoreName(name)) << name;
}

TEST(LoaderTables, ExtensionFunctionListsHaveTheirSizes) {
  struct Row {
    const char* extension;
    int functions;
  };
  const Row glRows[] = {{"GL_ARB_shader_objects", 39},       {"GL_ARB_framebuffer_object", 22},
                        {"GL_EXT_framebuffer_object", 17},   {"GL_ARB_vertex_shader", 3},
                        {"GL_ARB_fragment_shader", 0},       {"GL_ARB_tessellation_shader", 2},
                        {"GL_ARB_texture_rectangle", 0},     {"GL_ARB_texture_cube_map", 0},
                        {"GL_EXT_texture_array", 0},         {"GL_EXT_geometry_shader4", 1},
                        {"GL_ARB_seamless_cube_map", 0},     {"GL_EXT_texture_compression_s3tc", 0},
                        {"GL_EXT_texture_sRGB", 0},          {"GL_EXT_texture_filter_anisotropic", 0}};
  for (const Row& row : glRows)
    EXPECT_EQ(CountOf(kGLExtensionTable, kGLExtensionCount, row.extension), row.functions) << row.extension;
  const Row wglRows[] = {{"WGL_NV_present_video", 3}, {"WGL_NV_video_output", 6}, {"WGL_NV_gpu_affinity", 5},
                         {"WGL_NV_video_capture", 5}, {"WGL_NV_copy_image", 1},   {"WGL_NV_multisample_coverage", 0},
                         {"WGL_NV_DX_interop", 8},    {"WGL_NV_DX_interop2", 0}};
  for (const Row& row : wglRows)
    EXPECT_EQ(CountOf(kWGLExtensionTable, kWGLExtensionCount, row.extension), row.functions) << row.extension;
}

TEST_F(LoaderTest, SecondStepReplacesTheAnswersThatAreNoFunctions) {
  char moduleFunction;
  exports["glTest"] = &moduleFunction;
  struct Row {
    intptr_t firstAnswer;
    bool secondStepUsed;
  };
  // A first answer of 0, 1, 2, 3 or -1 is not taken as a function, so the module export is
  // returned instead; other values, such as 4 or -2, are handed back unchanged.
  const Row rows[] = {{0, true}, {1, true}, {2, true}, {3, true}, {-1, true}, {4, false}, {-2, false}};
  for (const Row& row : rows) {
    gl.procs["glTest"] = reinterpret_cast<void*>(row.firstAnswer);
    void* expected = row.secondStepUsed ? static_cast<void*>(&moduleFunction) : gl.procs["glTest"];
    EXPECT_EQ(LookUpLoaderFunction("glTest"), expected) << row.firstAnswer;
  }
  // A name that neither the library's lookup nor the module exports know yields null.
  EXPECT_EQ(LookUpLoaderFunction("glNowhere"), nullptr);
}

TEST_F(LoaderTest, IndexedNamesAreMatchedWhenGlGetStringiExists) {
  gl.Provide({"glGetStringi"});
  ExportFromModule("glGetIntegerv", Export::glGetIntegerv);
  // The integer the fake answers for 0x821D bounds how many indexed names are read, and it shows
  // in the log as "Found max of 3"; the unknown name among the three is skipped without effect.
  gl.integers[0x821D] = {3};
  gl.indexedExtensions = {"GL_ARB_fragment_shader", "GL_EXT_unknown", "GL_EXT_texture_sRGB"};

  EXPECT_NE(LoadGLExtensions(), 0);

  EXPECT_EQ(ExtensionFlag("GL_ARB_fragment_shader"), 1);
  EXPECT_EQ(ExtensionFlag("GL_EXT_texture_sRGB"), 1);
  EXPECT_EQ(ExtensionFlag("GL_ARB_texture_rectangle"), 0);
  EXPECT_EQ(Log(),
            "Loading OpenGL Extensions....\nFound max of 3 extensions\n"
            "Extensions enumerated and retrieved ! (OGL 3.3 or later)\n");
  // With glGetStringi present, the whole extension string is never fetched through glGetString.
  for (const std::string& call : gl.calls) EXPECT_NE(call, "glGetString(0x1f03)");
}

TEST_F(LoaderTest, WithoutGlGetStringiTheWholeStringIsMatched) {
  ExportFromModule("glGetIntegerv", Export::glGetIntegerv);
  ExportFromModule("glGetString", Export::glGetString);
  gl.extensionString = "GL_ARB_fragment_shader GL_EXT_texture_sRGB ";

  EXPECT_NE(LoadGLExtensions(), 0);

  EXPECT_EQ(ExtensionFlag("GL_ARB_fragment_shader"), 1);
  EXPECT_EQ(ExtensionFlag("GL_EXT_texture_sRGB"), 1);
  EXPECT_EQ(Log(),
            "Loading OpenGL Extensions....\nFailed to get glGetStringi\n"
            "Extensions enumerated and retrieved ! (Pre-OGL 3.3)\n");
}

TEST_F(LoaderTest, WithNoWayToReadTheNamesItAbortsWithZero) {
  // With neither glGetStringi nor glGetString available, the load logs the abort and returns 0
  // before resolving any core name.
  EXPECT_EQ(LoadGLExtensions(), 0);
  EXPECT_EQ(Log(),
            "Loading OpenGL Extensions....\nFailed to get glGetStringi\n"
            "Could not load GL extensions... We have to abort now... Have a nice day ^_^\n\n\n\n");
  EXPECT_EQ(LoaderPointer(LoaderEntry::glGetIntegerv), nullptr);  // the core names are not resolved either
}

TEST_F(LoaderTest, AMissingStringIsReportedAndSkipped) {
  ExportFromModule("glGetString", Export::glGetString);
  gl.extensionString = nullptr;
  // A null extension string is logged and matching is skipped, yet the load still returns nonzero
  // and reports the pre-3.3 path.
  EXPECT_NE(LoadGLExtensions(), 0);
  EXPECT_NE(Log().find("Failed to get glGetStringi\nExtension Pointer is ZER0... Abort\n"
                       "Extensions enumerated and retrieved ! (Pre-OGL 3.3)\n"),
            std::string::npos)
      << Log();
}

TEST_F(LoaderTest, APieceOf256CharactersOrMoreEndsTheMatching) {
  ExportFromModule("glGetString", Export::glGetString);
  struct Row {
    size_t pieceLength;
    bool laterNamesMatched;
  };
  // A space-separated piece of 255 characters still lets the name after it match; at 256 or more,
  // matching stops at that piece, so only names before it are flagged.
  const Row rows[] = {{255, true}, {256, false}, {300, false}};
  for (const Row& row : rows) {
    std::string text = "GL_ARB_fragment_shader " + std::string(row.pieceLength, 'X') + " GL_EXT_texture_sRGB";
    gl.extensionString = text.c_str();
    // Each row loads again, and the 256 row expects the texture_sRGB flag set by the 255 row to be
    // 0, so a load clears flags from the previous one.
    LoadGLExtensions();
    EXPECT_EQ(ExtensionFlag("GL_ARB_fragment_shader"), 1) << row.pieceLength;
    EXPECT_EQ(ExtensionFlag("GL_EXT_texture_sRGB"), row.laterNamesMatched ? 1 : 0) << row.pieceLength;
  }
}

TEST_F(LoaderTest, FlagIsOnePlusTheNumberOfMissingFunctions) {
  ExportFromModule("glGetString", Export::glGetString);
  gl.extensionString = "GL_ARB_vertex_shader GL_ARB_tessellation_shader GL_EXT_geometry_shader4";
  gl.procs["glGetActiveAttribARB"] = &driverFunction;
  gl.procs["glPatchParameteri"] = &driverFunction;
  gl.procs["glPatchParameterfv"] = &driverFunction;

  // Only the one GL_ARB_vertex_shader function and both tessellation functions are given, so each
  // flag is one plus its missing count: vertex shader 1+2=3, tessellation 1+0=1, geometry shader
  // 1+1=2.
  LoadGLExtensions();

  EXPECT_EQ(ExtensionFlag("GL_ARB_vertex_shader"), 3);        // 2 of its 3 missing
  EXPECT_EQ(ExtensionFlag("GL_ARB_tessellation_shader"), 1);  // none missing
  EXPECT_EQ(ExtensionFlag("GL_EXT_geometry_shader4"), 2);     // its only one missing
  EXPECT_EQ(ExtensionFlag("GL_ARB_shader_objects"), 0);       // not offered
  EXPECT_EQ(ExtensionFlag("GL_NOT_IN_THE_TABLE"), 0);
  // A function that was found fills its loader pointer even when other functions of the same
  // extension are missing.
  EXPECT_EQ(LoaderPointer(LoaderEntry::glGetActiveAttribARB), &driverFunction);
  EXPECT_EQ(LoaderPointer(LoaderEntry::glBindAttribLocationARB), nullptr);
}

TEST_F(LoaderTest, ResultIsOnePlusTheNumberOfCoreNamesNotFound) {
  // Every core name is exported and then two are removed, so the result is 1 + 2 = 3 and the
  // removed names keep null pointers.
  for (int i = 0; i < kCoreNameCount; ++i) exports[kLoaderEntryNames[i]] = &driverFunction;
  ExportFromModule("glGetString", Export::glGetString);
  // An empty extension string offers no extension, leaving only the core names to resolve.
  gl.extensionString = "";
  exports.erase("glAccum");
  exports.erase("glTextureView");
  EXPECT_EQ(LoadGLExtensions(), 3);
  EXPECT_EQ(LoaderPointer(LoaderEntry::glAccum), nullptr);
  EXPECT_EQ(LoaderPointer(LoaderEntry::glTexStorage2D), &driverFunction);
}

TEST_F(LoaderTest, InterceptedNamesComeBackAsReplacementsAndFillTheirSlots) {
  ExportFromModule("glGetString", Export::glGetString);
  gl.extensionString = "";
  gl.procs["glBindSampler"] = &driverFunction;
  LoadGLExtensions();
  // For an intercepted name, the driver's function goes into the interception slot, while the
  // loader hands out the replacement, so calls made through the loader pass through it.
  EXPECT_EQ(gl::EntryPointer(gl::Entry::glBindSampler), &driverFunction);
  EXPECT_EQ(LoaderPointer(LoaderEntry::glBindSampler), reinterpret_cast<void*>(&replacement::glBindSampler));
}

TEST_F(LoaderTest, LoadedFunctionsAreCalledWithTheirSignature) {
  ExportFromModule("glGetString", Export::glGetString);
  ExportFromModule("glGetIntegerv", Export::glGetIntegerv);
  gl.extensionString = "";
  gl.integers[0x0BA2] = {1, 2, 3, 4};
  LoadGLExtensions();
  int viewport[4] = {};
  // Calling through the stored pointer with the glGetIntegerv signature reaches the fake, which
  // writes the four integers set for 0x0BA2.
  reinterpret_cast<gl::fn::glGetIntegerv>(LoaderPointer(LoaderEntry::glGetIntegerv))(0x0BA2, viewport);
  EXPECT_EQ(viewport[3], 4);
}

TEST_F(LoaderTest, WglExtensionsAreMatchedForTheGivenDeviceContext) {
  gl.Provide({"wglGetExtensionsStringARB"});
  gl.wglExtensionString = "WGL_ARB_pixel_format WGL_NV_DX_interop WGL_NV_DX_interop2";
  for (const char* name : {"wglDXCloseDeviceNV", "wglDXLockObjectsNV", "wglDXObjectAccessNV", "wglDXOpenDeviceNV",
                           "wglDXRegisterObjectNV", "wglDXSetResourceShareHandleNV", "wglDXUnlockObjectsNV"})
    gl.procs[name] = &driverFunction;
  int dc = 0;

  // Seven of the eight WGL_NV_DX_interop functions are given, wglDXUnregisterObjectNV being left
  // out, so that flag is 1+1=2; WGL_NV_DX_interop2, listed and having no functions, gets 1, and an
  // unlisted extension gets 0.
  EXPECT_EQ(LoadWGLExtensions(&dc), 1);

  EXPECT_EQ(ExtensionFlag("WGL_NV_DX_interop"), 2);  // wglDXUnregisterObjectNV missing
  EXPECT_EQ(ExtensionFlag("WGL_NV_DX_interop2"), 1);
  EXPECT_EQ(ExtensionFlag("WGL_NV_copy_image"), 0);
  EXPECT_EQ(LoaderPointer(LoaderEntry::wglDXOpenDeviceNV), &driverFunction);
  // The device context must reach wglGetExtensionsStringARB; the fake records each call with its
  // argument in hex, so the expected text is built from the address of dc.
  char expectedCall[64];
  std::snprintf(expectedCall, sizeof expectedCall, "wglGetExtensionsStringARB(%#llx)",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&dc)));
  EXPECT_NE(std::find(gl.calls.begin(), gl.calls.end(), expectedCall), gl.calls.end());
  EXPECT_FALSE(folder.Exists("Stereoloom.log"));  // writes no log line
}

TEST_F(LoaderTest, WglFlagsAreClearedAndZeroReturnedWithoutTheStringFunction) {
  gl.Provide({"wglGetExtensionsStringARB"});
  gl.wglExtensionString = "WGL_NV_DX_interop2";
  ASSERT_EQ(LoadWGLExtensions(nullptr), 1);
  ASSERT_EQ(ExtensionFlag("WGL_NV_DX_interop2"), 1);

  // With the string function gone, a second load returns 0 and clears the flag the first load set.
  gl.procs.erase("wglGetExtensionsStringARB");
  EXPECT_EQ(LoadWGLExtensions(nullptr), 0);
  EXPECT_EQ(ExtensionFlag("WGL_NV_DX_interop2"), 0);
}

}  // namespace
}  // namespace sl
