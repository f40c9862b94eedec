#pragma once
// Shader files: the dump folder ("DebugShaders") that developer mode fills with every shader the
// library substitutes, and the replacement folder ("Shaders") whose files take the place of
// shaders by type and CRC. Names look like 12_Pixel_a1b2c3.glsl (program, type, CRC) or, for a
// pair of one program, 12_Pixel_a1b2c3_d4e5.glsl (this shader's CRC, then the other type's).
// Files are text: CR LF on disk, a line feed in memory.

#include <cstdint>
#include <string>
#include <vector>

namespace sl {

struct ShaderPipeline;

// A file that names one CRC: applied at attach to every shader of that type and CRC.
struct SingleReplacement {
  uint32_t crc = 0;
  uint32_t type = 0;  // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER; 0: no type
  std::string fileName;
};

// A file that names the vertex and the pixel CRC of one program: swapped in after a link.
struct PairReplacement {
  bool applied = false;
  bool failed = false;  // its program could not be linked with it: not tried again
  uint32_t vertexCrc = 0;
  uint32_t pixelCrc = 0;
  uint32_t type = 0;  // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER: the shader the file holds
  std::string fileName;
};

// What a file name says. The type letter is the character after the first "_" ("P", "V" or
// "C"; anything else, lower case included, gives no type; with no "_" the first character);
// the first CRC is the hexadecimal run after the second "_", the second CRC the run after the
// third "_" (0 where there is none).
struct ShaderFileName {
  uint32_t type = 0;
  uint32_t firstCrc = 0;
  uint32_t secondCrc = 0;
};
ShaderFileName ParseShaderFileName(const std::string& name);

// "Vertex", "Pixel" or "Compute" for a GL shader type ("Compute" for anything else).
const char* ShaderTypeName(uint32_t type);

// program, "_", type name, "_", CRC text, ".glsl": the name a dump and the editor's files get.
std::string MakeShaderFileName(uint32_t program, const char* typeName, uint32_t crc);

// Whether `name` is a plain file name that stays inside the folder it is opened in: no path
// separator, drive or stream colon, "." or "..", control character, and no device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$) before its first ".", "_" or space.
bool IsPlainFileName(const std::string& name);

// "<executable folder>/Shaders" and "<executable folder>/DebugShaders".
std::string ReplacementFolder();
std::string DumpFolder();

// Creates `folder` (its parent must exist); true when it exists afterwards.
bool MakeFolder(const std::string& folder);

// Text-mode files: each line feed is written as CR LF (the whole file replaced through a
// temporary file); reading gives every line followed by a line feed, a CR before the line
// feed dropped. False when the file could not be written / opened.
bool WriteTextFile(const std::string& path, const std::string& text);
bool ReadTextFile(const std::string& path, std::string& text);
// The two conversions on their own: text to the bytes on disk, and bytes back to text.
std::string TextFileBytes(const std::string& text);
std::string TextFromFileBytes(const std::string& bytes);

// The names of the files in `folder` that end in ".glsl", in the order the system lists them.
std::vector<std::string> ListShaderFiles(const std::string& folder);

// Fills the pipeline's two lists from the replacement folder (emptied first). A name that is
// not plain is skipped with a log line; pair files whose type letter is neither "P" nor "V"
// are ignored.
void BuildReplacementLists(ShaderPipeline& pipeline);

// At attach, once the CRC is known: every single file of this type and CRC, in list order,
// replaces `text` (the last one wins). True when a file was applied.
bool ApplySingleReplacement(std::string& text, uint32_t type, uint32_t crc, std::string* fileName = nullptr);

// Reads a replacement file of the pipeline's lists ("" when it cannot be opened, or when its
// name is not plain).
bool ReadReplacementFile(const std::string& fileName, std::string& text);

// Developer mode with ShaderDump: writes `text` to the dump folder as
// <program>_<typeName>_<crc>.glsl. Nothing otherwise; a failed write is skipped.
void DumpShader(const char* typeName, uint32_t program, uint32_t crc, const std::string& text);

}  // namespace sl
