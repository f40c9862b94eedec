// Saving edited files: the bytes of an unchanged text come back as they were read, and a save
// that fails at any step (or stops between writing and replacing) leaves the old file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "fakes/temp_folder.h"
#include "overlay/safe_file.h"
#include "overlay/text_editor.h"
#include "settings/settings.h"
#include "unit/support/skip.h"

namespace sl {
namespace {

const std::string kOld = "\xEF\xBB\xBF[General]\r\nEnableDevMode=true\r\n\r\n; tabs\tand a lone CR\r kept\n";

class SafeFile : public ::testing::Test {
 protected:
  void SetUp() override { folder.Write("Stereoloom.ini", kOld); }
  void TearDown() override { SetFileOpsForTesting(nullptr); }
  std::string Target() const { return folder.File("Stereoloom.ini"); }
  testing::TempFolder folder;
};

TEST_F(SafeFile, AnUnchangedTextIsSavedAsTheBytesItWasReadFrom) {
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(Target(), &bytes));
  TextEditor editor;
  editor.SetLanguageDefinition(SettingsFileLanguage());
  editor.SetText(bytes);
  // An edit taken back leaves the same bytes too.
  editor.SetCursor(5);
  editor.Type("xyz\n");
  editor.Undo();
  editor.Undo();
  ASSERT_TRUE(SaveFileSafely(Target(), editor.GetText()).ok);
  EXPECT_EQ(folder.Read("Stereoloom.ini"), kOld);
  EXPECT_FALSE(folder.Exists("Stereoloom.ini.saving"));
}

TEST_F(SafeFile, ASaveReplacesTheWholeFile) {
  ASSERT_TRUE(SaveFileSafely(Target(), "short").ok);
  EXPECT_EQ(folder.Read("Stereoloom.ini"), "short");
}

// The seams: each failing step, and a stop between the temporary write and the replace.
bool g_failWrite = false, g_failReplace = false;
std::string g_oldAtReplace, g_tempAtReplace;
bool FailingWrite(const std::string& path, const std::string& bytes, std::string* error) {
  if (g_failWrite) {
    // Half a file reached the disk before the failure.
    SystemFileOps().writeFlushed(path, bytes.substr(0, bytes.size() / 2), error);
    *error = "disk full";
    return false;
  }
  return SystemFileOps().writeFlushed(path, bytes, error);
}
bool StoppingReplace(const std::string& from, const std::string& to, std::string* error) {
  // What a crash at this point would leave behind.
  SystemFileOps().read(to, &g_oldAtReplace);
  SystemFileOps().read(from, &g_tempAtReplace);
  if (g_failReplace) {
    *error = "access denied";
    return false;
  }
  return SystemFileOps().replace(from, to, error);
}

TEST_F(SafeFile, AFailedStepLeavesTheOldFileAndSaysWhy) {
  const FileOps ops = {SystemFileOps().read, &FailingWrite, &StoppingReplace, SystemFileOps().remove,
                       SystemFileOps().stamp};
  SetFileOpsForTesting(&ops);
  struct Case {
    const char* name;
    bool failWrite, failReplace;
    const char* reason;
  } cases[] = {{"write fails", true, false, "disk full"}, {"replace fails", false, true, "access denied"}};
  for (const Case& c : cases) {
    g_failWrite = c.failWrite;
    g_failReplace = c.failReplace;
    const SaveResult result = SaveFileSafely(Target(), "the new text");
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.name << ": " << result.error;
    EXPECT_NE(result.error.find("unchanged"), std::string::npos) << c.name;
    EXPECT_EQ(folder.Read("Stereoloom.ini"), kOld) << c.name;
    EXPECT_FALSE(folder.Exists("Stereoloom.ini.saving")) << c.name;
  }
  g_failWrite = g_failReplace = false;
}

TEST_F(SafeFile, AStopBetweenTheTemporaryWriteAndTheReplaceLeavesTheOldFileWhole) {
  const FileOps ops = {SystemFileOps().read, &FailingWrite, &StoppingReplace, SystemFileOps().remove,
                       SystemFileOps().stamp};
  SetFileOpsForTesting(&ops);
  g_oldAtReplace.clear();
  g_tempAtReplace.clear();
  ASSERT_TRUE(SaveFileSafely(Target(), "the new text").ok);
  // At the replace the old file was still whole and the new text complete beside it.
  EXPECT_EQ(g_oldAtReplace, kOld);
  EXPECT_EQ(g_tempAtReplace, "the new text");
  EXPECT_EQ(folder.Read("Stereoloom.ini"), "the new text");
}

#ifndef _WIN32
TEST_F(SafeFile, AReadOnlyFolderFailsTheSaveAndKeepsTheFile) {
  ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
  // Root writes anywhere: the save runs as another user for this case.
  const bool root = geteuid() == 0;
  if (root && seteuid(65534) != 0) {
    chmod(folder.Path().c_str(), 0755);
    SL_SKIP_CANNOT_RUN_HERE("cannot drop root to test a read-only folder");
  }
  const SaveResult result = SaveFileSafely(Target(), "the new text");
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  chmod(folder.Path().c_str(), 0755);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("Could not write"), std::string::npos) << result.error;
  EXPECT_EQ(folder.Read("Stereoloom.ini"), kOld);
}
#endif

// A file with the temporary name may hold what an earlier save could not finish: it is never
// written over or removed, whether the save succeeds or fails, and the log says it was found.
TEST_F(SafeFile, AnEarlierTemporaryFileIsKeptAndTheSaveTakesANameOfItsOwn) {
  testing::TempGameFolder game;  // the log goes there
  WrapperSettings settings;
  settings.DevMode = true;
  SetGlobalSettings(&settings);
  const FileOps ops = {SystemFileOps().read, &FailingWrite, &StoppingReplace, SystemFileOps().remove,
                       SystemFileOps().stamp};
  SetFileOpsForTesting(&ops);
  const struct {
    const char* name;
    bool failWrite, failReplace, ok;
  } cases[] = {{"saved", false, false, true}, {"write fails", true, false, false}, {"replace fails", false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("Stereoloom.ini", kOld);
    folder.Write("Stereoloom.ini.saving", "an unfinished save");
    folder.Write("Stereoloom.ini.saving1", "another one");
    g_failWrite = c.failWrite;
    g_failReplace = c.failReplace;
    EXPECT_EQ(SaveFileSafely(Target(), "the new text").ok, c.ok);
    EXPECT_EQ(folder.Read("Stereoloom.ini"), c.ok ? "the new text" : kOld);
    EXPECT_EQ(folder.Read("Stereoloom.ini.saving"), "an unfinished save");
    EXPECT_EQ(folder.Read("Stereoloom.ini.saving1"), "another one");
    EXPECT_FALSE(folder.Exists("Stereoloom.ini.saving2"));
  }
  g_failWrite = g_failReplace = false;
  SetGlobalSettings(nullptr);
  EXPECT_NE(game.Read("Stereoloom.log").find("Save: " + Target() + ".saving is there from an earlier save and is kept "
                                             "as it is; writing " + Target() + ".saving2 first"),
            std::string::npos)
      << game.Read("Stereoloom.log");
}

// The saved file keeps what the old one had besides its bytes: the permissions here, the
// attributes (kept by ReplaceFileW) on Windows.
TEST_F(SafeFile, TheReplacedFileKeepsItsPermissionsOrAttributes) {
#ifdef _WIN32
  const std::wstring path = std::filesystem::path(Target()).wstring();
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SaveFileSafely(Target(), "the new text").ok);
  EXPECT_EQ(folder.Read("Stereoloom.ini"), "the new text");
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
#else
  ASSERT_EQ(chmod(Target().c_str(), 0640), 0);
  ASSERT_TRUE(SaveFileSafely(Target(), "the new text").ok);
  EXPECT_EQ(folder.Read("Stereoloom.ini"), "the new text");
  struct stat st;
  ASSERT_EQ(stat(Target().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

TEST(SafeFilePaths, OnlyPlainNamesStayInsideTheirFolder) {
  struct Case {
    const char* name;
    bool inside;
  } cases[] = {
      {"12_Pixel_1a2b.glsl", true}, {"12_Vertex_1a_2b.glsl", true}, {"", false}, {".", false}, {"..", false},
      {"../x.glsl", false},         {"..\\x.glsl", false},          {"a/b.glsl", false},   {"C:x.glsl", false},
      {"x.glsl:stream", false},     {"x.glsl.", false},             {"x.glsl ", false},   {"a*.glsl", false},
      {"CON.glsl", false},          {"nul", false},                 {"x\n.glsl", false},
  };
  for (const Case& c : cases) {
    const std::string path = PathInFolder("/game/Shaders", c.name);
    EXPECT_EQ(!path.empty(), c.inside) << c.name;
    if (c.inside) {
      EXPECT_EQ(path, std::string("/game/Shaders/") + c.name);
    }
  }
}

TEST_F(SafeFile, DiskWatchSeesOtherBytesButNotATouch) {
  DiskWatch watch;
  watch.Remember(Target(), kOld);
  EXPECT_FALSE(watch.Changed());
  folder.Write("Stereoloom.ini", kOld);  // rewritten, same bytes
  EXPECT_FALSE(watch.Changed());
  folder.Write("Stereoloom.ini", kOld + "Added=1\r\n");
  EXPECT_TRUE(watch.Changed());
  EXPECT_EQ(watch.DiskBytes(), kOld + "Added=1\r\n");
  std::filesystem::remove(Target());
  EXPECT_TRUE(watch.Changed());
  // A file that did not exist when remembered and still does not: nothing changed.
  DiskWatch missing;
  missing.Remember(folder.File("new.glsl"), "");
  EXPECT_FALSE(missing.Changed());
}

}  // namespace
}  // namespace sl
