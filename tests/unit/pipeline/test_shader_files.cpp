// The dump and replacement folders: file-name rules, text-mode files, the attach step's single
// replacement and dump, and names that must never leave their folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fakes/fake_shader_gl.h"
#include "fakes/temp_folder.h"
#include "gl/gl_constants.h"
#include "gl/gl_dispatch_fill.h"
#include "proxy/interception.h"
#include "proxy/replacements.h"
#include "settings/log.h"
#include "settings/message_box.h"
#include "settings/settings.h"
#include "shaders/crc32.h"
#include "shaders/pipeline.h"
#include "shaders/shader_files.h"

namespace sl {
namespace {

// Minimal shader texts. Their CRC32, written with Crc32Text, names the replacement files in the
// tests below, and the fragment text is what Attach hands to the fake driver.
constexpr const char* kVertex = "#version 330 core\nvoid main() {\n  gl_Position = vec4(0.0);\n}\n";
constexpr const char* kFragment = "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";

// The table expects the word after the first "_" to be read as a case-sensitive type (Vertex,
// Pixel, Compute, and 0 for anything else) and the fields after it as up to two hexadecimal CRCs.
// For example, "7_Pixel_3c4d_1a2b.glsl" gives the fragment type with first 0x3c4d and second
// 0x1a2b.
TEST(ShaderFileNames, TypeLetterAndTheTwoCrcs) {
  struct Case {
    const char* name;
    uint32_t type, first, second;
  };
  // The hex digits are read without regard to case ("ABCdef" gives 0xabcdef), unlike the type
  // word. A field that is not hex ("zz") gives 0 and leaves the next field in its own slot.
  const Case cases[] = {
      {"7_Vertex_1a2b.glsl", GL_VERTEX_SHADER, 0x1a2b, 0},
      {"7_Vertex_1a2b_3c4d.glsl", GL_VERTEX_SHADER, 0x1a2b, 0x3c4d},
      {"7_Pixel_3c4d_1a2b.glsl", GL_FRAGMENT_SHADER, 0x3c4d, 0x1a2b},
      {"12_Compute_ABCdef.glsl", GL_COMPUTE_SHADER, 0xabcdef, 0},
      {"7_vertex_1a2b.glsl", 0, 0x1a2b, 0},        // lower case: no type
      {"7_Geometry_1a2b.glsl", 0, 0x1a2b, 0},
      {"Vertex.glsl", GL_VERTEX_SHADER, 0, 0},      // no "_": the first character
      {"7_Pixel_.glsl", GL_FRAGMENT_SHADER, 0, 0},  // no digits: 0
      {"7_Pixel_zz_12.glsl", GL_FRAGMENT_SHADER, 0, 0x12},
      {"7_Pixel_ffffffff.glsl", GL_FRAGMENT_SHADER, 0xffffffffu, 0},
      {"7_", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ShaderFileName parsed = ParseShaderFileName(c.name);
    EXPECT_EQ(parsed.type, c.type) << c.name;
    EXPECT_EQ(parsed.firstCrc, c.first) << c.name;
    EXPECT_EQ(parsed.secondCrc, c.second) << c.name;
  }
  // Names are written in lower-case hex without leading zeros, so 0x00A1B2C3 becomes "a1b2c3" and
  // a CRC of 0 becomes "0".
  EXPECT_EQ(MakeShaderFileName(12, "Pixel", 0x00A1B2C3), "12_Pixel_a1b2c3.glsl");
  EXPECT_EQ(MakeShaderFileName(7, "Vertex", 0), "7_Vertex_0.glsl");
}

// Rejected are parent references, drive letters, rooted paths, Windows device names in any case
// (whole, or before "_" or "."), stream suffixes, control characters and the empty name. Names
// where a device word is only a prefix, such as CONSOLE, COM and COM10, stay accepted.
TEST(ShaderFileNames, OnlyPlainNamesStayInTheirFolder) {
  const char* hostile[] = {"..\\..\\x.glsl", "../x.glsl", "C:\\x.glsl", "C:x.glsl", "/etc/x.glsl", "..", ".",
                           "CON_Vertex_1.glsl", "con.glsl", "NUL", "Aux_Pixel_2.glsl", "COM1_Vertex_3.glsl",
                           "lpt9.glsl", "CONOUT$_Pixel_1.glsl", "x.glsl:stream", "a\tb.glsl", ""};
  for (const char* name : hostile) EXPECT_FALSE(IsPlainFileName(name)) << name;
  const char* plain[] = {"7_Vertex_1a2b.glsl", "CONSOLE_Vertex_1.glsl", "COM_Pixel_1.glsl", "COM10_Vertex_1.glsl",
                         "a..b.glsl", "Vertex.glsl", "12 Pixel 1.glsl"};
  for (const char* name : plain) EXPECT_TRUE(IsPlainFileName(name)) << name;
}

// Each test gets an empty temporary game folder with a Shaders subfolder, a fresh interception and
// GL entry table, and a fake driver. TearDown clears the globals again so the next test starts
// from nothing.
class ShaderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInterceptionSlotsForTesting();
    gl::ResetEntriesForTesting(gl::Source::kProc);
    // Developer mode is on so a log file is written for Log() to search; the dump test changes it
    // per case.
    settings.DevMode = true;
    SetGlobalSettings(&settings);
    // Message boxes go to an empty handler, so a failing compile shows nothing during the run.
    SetMessageBoxHandlerForTesting([](const std::string&, const std::string&) {});
    // Pipeline() lists this folder, so it must exist before any test writes into it.
    std::filesystem::create_directories(folder.path() / "Shaders");
  }
  void TearDown() override {
    SetMessageBoxHandlerForTesting(nullptr);
    SetGlobalSettings(nullptr);
    ResetInterceptionSlotsForTesting();
    gl::ResetEntriesForTesting(gl::Source::kProc);
  }
  // The pipeline as the first shader call makes it: lists from the folder as it is now.
  ShaderPipeline& Pipeline() {
    // Each call rebuilds the pipeline with only injection enabled, so the replacement lists
    // reflect the files on disk at that moment. Files must therefore be written before this is
    // called.
    InjectionSettings s;
    s.Enable = true;
    ResetShaderPipelineForTesting(s);
    return GetShaderPipeline();
  }
  void WriteShader(const std::string& name, const std::string& bytes) { folder.Write("Shaders/" + name, bytes); }
  // Attaches a game shader to a new program; the registry's record of it.
  ShaderRecord Attach(unsigned type, const char* text) {
    // Creates a game program and shader in the fake and goes through the intercepted
    // glAttachShader. It then returns the registry's last record, the one this attach appended.
    unsigned program = shaders.GameProgram();
    replacement::glAttachShader(program, shaders.GameShader(type, text));
    return GetShaderPipeline().registry.At(GetShaderPipeline().registry.Size() - 1);
  }
  // Gives an empty string when there is no log file, so find() on it yields npos instead of a
  // failed read.
  std::string Log() { return folder.Exists(LogFileName()) ? folder.Read(LogFileName()) : std::string(); }

  testing::TempGameFolder folder;
  WrapperSettings settings;
  testing::FakeSystemGL gl;
  testing::FakeShaderGL shaders{gl};
};

TEST_F(ShaderFilesTest, TextFilesAreCrLfOnDiskAndLineFeedsInMemory) {
  // Each "\n" is stored as "\r\n", and the text has no final line break unless the caller gives
  // one.
  ASSERT_TRUE(WriteTextFile(folder.File("a.glsl"), "one\ntwo\n\nthree"));
  EXPECT_EQ(folder.Read("a.glsl"), "one\r\ntwo\r\n\r\nthree");
  // The write must leave no ".tmp" file next to the target.
  EXPECT_FALSE(folder.Exists("a.glsl.tmp"));
  // Every line comes back with a line feed; a lone CR inside a line stays.
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {{"one\r\ntwo\r\n\r\nthree", "one\ntwo\n\nthree\n"}, {"a\nb\n", "a\nb\n"},
               {"a\rb\r\r\n", "a\rb\r\n"}, {"", ""}, {"\r\n", "\n"}};
  // For example, the bytes "a\rb\r\r\n" hold one line "a\rb\r" ended by CRLF. Only the CR directly
  // before the LF goes, and a LF is added, giving "a\rb\r\n".
  for (const Case& c : cases) {
    folder.Write("b.glsl", c.bytes);
    // The string starts non-empty to show that a read replaces it instead of appending to it.
    std::string text = "left over";
    ASSERT_TRUE(ReadTextFile(folder.File("b.glsl"), text));
    EXPECT_EQ(text, c.text) << c.bytes;
  }
  std::string text;
  // A missing file reports false.
  EXPECT_FALSE(ReadTextFile(folder.File("missing.glsl"), text));
}

// Five files parse as shaders. "7_vertex_99" still lands among the singles with type 0. The
// Compute pair is dropped with a log line, and notes.txt appears in neither list.
TEST_F(ShaderFilesTest, ListsTellSinglesFromPairsAndIgnoreOtherPairTypes) {
  WriteShader("7_Vertex_1a2b.glsl", "v");
  WriteShader("7_Vertex_1a2b_3c4d.glsl", "vp");
  WriteShader("7_Pixel_3c4d_1a2b.glsl", "pv");
  WriteShader("7_Compute_5_6.glsl", "c");
  WriteShader("7_vertex_99.glsl", "no type");
  WriteShader("notes.txt", "not a shader");
  ShaderPipeline& pipeline = Pipeline();

  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> singles, pairs;
  for (const SingleReplacement& s : pipeline.singleReplacements) singles.push_back(s.fileName);
  for (const PairReplacement& p : pipeline.pairReplacements) {
    pairs.push_back(p.fileName);
    // Whichever order the name gives the CRCs in, the file's own type decides which one is the
    // pixel CRC. "7_Pixel_3c4d_1a2b" puts 3c4d first as the pixel CRC.
    EXPECT_EQ(p.vertexCrc, 0x1a2bu) << p.fileName;  // the same pair from both sides
    EXPECT_EQ(p.pixelCrc, 0x3c4du) << p.fileName;
    EXPECT_FALSE(p.applied);
    EXPECT_EQ(p.type, p.fileName.find("Pixel") != std::string::npos ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
  }
  EXPECT_EQ(sorted(singles), (std::vector<std::string>{"7_Vertex_1a2b.glsl", "7_vertex_99.glsl"}));
  EXPECT_EQ(sorted(pairs), (std::vector<std::string>{"7_Pixel_3c4d_1a2b.glsl", "7_Vertex_1a2b_3c4d.glsl"}));
  for (const SingleReplacement& s : pipeline.singleReplacements)
    EXPECT_EQ(s.type, s.fileName == "7_Vertex_1a2b.glsl" ? GL_VERTEX_SHADER : 0u);
  EXPECT_NE(Log().find("Replacement shader pair ignored, it is neither Vertex nor Pixel: 7_Compute_5_6.glsl"),
            std::string::npos);
}

// The 99 in the name differs from the program the fake hands out, and the file is CRLF without a
// final newline. The expected text shows it read through ReadTextFile's rules.
TEST_F(ShaderFilesTest, AttachTakesTheFileOfItsTypeAndCrcWhateverTheProgramInTheName) {
  const std::string crc = Crc32Text(Crc32(std::string(kFragment)));
  WriteShader("99_Pixel_" + crc + ".glsl", "#version 330 core\r\nout vec4 color;\r\nvoid main() { color = vec4(0.5); }");
  WriteShader("98_pixel_" + crc + ".glsl", "lower case: never applied");  // another name on Windows too
  WriteShader("99_Vertex_" + crc + ".glsl", "another type: not for a fragment shader");
  Pipeline();
  const ShaderRecord record = Attach(GL_FRAGMENT_SHADER, kFragment);
  const std::string expected = "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(0.5); }\n";
  EXPECT_EQ(record.source, expected);
  EXPECT_EQ(record.gameSource, kFragment);
  EXPECT_EQ(record.crc, Crc32(std::string(kFragment)));  // the identity stays the game's text
  // The program holds exactly one object, the library's copy made from the file's text.
  const std::vector<unsigned>& attached = shaders.programs[record.program].attached;
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(shaders.shaders[attached[0]].source, expected);
  EXPECT_TRUE(shaders.shaders[attached[0]].compiled);
}

// Directory order is not fixed, so the test reads which of the two files was listed last and
// expects that file's text.
TEST_F(ShaderFilesTest, OfTwoFilesForOneCrcTheLastListedWinsAndAnEmptyFileGivesAnEmptyText) {
  const std::string crc = Crc32Text(Crc32(std::string(kVertex)));
  WriteShader("1_Vertex_" + crc + ".glsl", "first\n");
  WriteShader("2_Vertex_" + crc + ".glsl", "second\n");
  ShaderPipeline& pipeline = Pipeline();
  ASSERT_EQ(pipeline.singleReplacements.size(), 2u);
  const std::string last = pipeline.singleReplacements.back().fileName;
  EXPECT_EQ(Attach(GL_VERTEX_SHADER, kVertex).source, last[0] == '1' ? "first\n" : "second\n");

  WriteShader(last, "");  // read again at each attach
  // From here the fake driver refuses an empty text.
  shaders.compiles = [](const std::string& text) { return !text.empty(); };
  // An empty text does not compile: the game's shader (as the injection made it) stays.
  const ShaderRecord empty = Attach(GL_VERTEX_SHADER, kVertex);
  EXPECT_FALSE(empty.source.empty());
  // The error starts with the file's name and ": ", followed by the compiler's message.
  EXPECT_EQ(empty.replacementError.rfind(last + ": ", 0), 0u);
  EXPECT_NE(Log().find("Replacement file " + last + ": "), std::string::npos);
  // A refused replacement file is logged on its own and does not count as a failed attach.
  EXPECT_EQ(Log().find("glAttachShader() failed on Vertex Shader!"), std::string::npos);
}

// Only the case with both switches on writes a dump file.
TEST_F(ShaderFilesTest, DumpWritesCrLfFilesOnlyWithDevModeAndShaderDump) {
  struct Case {
    bool devMode, shaderDump, written;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    // The dump folder is cleared so that a file from an earlier case cannot satisfy this case.
    std::filesystem::remove_all(folder.path() / "DebugShaders");
    settings.DevMode = c.devMode;
    settings.ShaderDump = c.shaderDump;
    Pipeline();
    const ShaderRecord record = Attach(GL_FRAGMENT_SHADER, kFragment);
    const std::string name = "DebugShaders/" + MakeShaderFileName(record.program, "Pixel", record.crc);
    ASSERT_EQ(folder.Exists(name), c.written) << c.devMode << c.shaderDump;
    if (!c.written) continue;
    std::string crlf = record.source;
    // Builds the expected bytes by putting "\r" before each "\n" and stepping past the inserted
    // pair, so "a\nb\n" becomes "a\r\nb\r\n".
    for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
    EXPECT_EQ(folder.Read(name), crlf);
    // The expected line has a space after the program number's "_".
    EXPECT_NE(Log().find("New Pixel : " + std::to_string(record.program) + "_ " + Crc32Text(record.crc) + ".glsl"),
              std::string::npos);
  }
}

// A name taken from the listing is opened only when it stays inside the replacement folder.
TEST_F(ShaderFilesTest, HostileNamesAreSkippedWithALogLineAndNeverOpened) {
  const std::string crc = Crc32Text(Crc32(std::string(kVertex)));
  folder.Write("x.glsl", "outside the Shaders folder");
  // The CON_ name is refused on every system.
  std::vector<std::string> names = {"CON_Vertex_" + crc + ".glsl"};
#ifndef _WIN32
  // Legal names on this system that a Windows path would read as a way out of the folder.
  names.push_back("..\\x_Vertex_" + crc + ".glsl");
  names.push_back("C:\\x_Vertex_" + crc + ".glsl");
  names.push_back("..\\..\\x.glsl");
  names.push_back("C:\\x.glsl");
#endif
  // Every name, including the decoy outside the folder, is written into Shaders.
  for (const std::string& name : names) WriteShader(name, "hostile");
  ShaderPipeline& pipeline = Pipeline();
  // No hostile name reaches either list.
  EXPECT_TRUE(pipeline.singleReplacements.empty());
  EXPECT_TRUE(pipeline.pairReplacements.empty());
  const std::string log = Log();
  for (const std::string& name : names)
    EXPECT_NE(log.find("Replacement shader file skipped, its name could leave the Shaders folder: " + name),
              std::string::npos)
        << name;
  // The attach must not pick up the text "hostile" from any file.
  EXPECT_EQ(Attach(GL_VERTEX_SHADER, kVertex).source.find("hostile"), std::string::npos);

  std::string text = "unchanged";
  // ReadReplacementFile itself refuses these names and leaves its output string as it was.
  for (const char* name : {"../x.glsl", "..\\x.glsl", "CON", "C:x.glsl"}) {
    EXPECT_FALSE(ReadReplacementFile(name, text)) << name;
    EXPECT_EQ(text, "unchanged");
  }
}

}  // namespace
}  // namespace sl
