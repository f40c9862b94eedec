/*
 * Turns shader files on disk into the pipeline's replacement lists and writes developer dumps.
 * BuildReplacementLists lists the Shaders folder, checks each name with IsPlainFileName, parses it
 * with ParseShaderFileName and files it as a single or a pair. ApplySingleReplacement later walks
 * the singles and reads each match through ReadReplacementFile, which checks the name again before
 * opening it. Writes go to a temporary file that is then renamed over the target. Text crosses the
 * disk through TextFileBytes and TextFromFileBytes, so lines end in CR LF on disk and LF in
 * memory.
 */
#include "shaders/shader_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "gl/gl_constants.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "shaders/crc32.h"
#include "shaders/pipeline.h"
#include "shaders/shader_objects.h"

namespace sl {
namespace {

#ifdef _WIN32
// Copies each UTF-16 code unit into a wstring, which the wide Windows calls take; this works
// because wchar_t is 16 bits on Windows.
std::wstring Wide(const std::string& path) {
  std::u16string text = Utf8ToUtf16(path);
  return std::wstring(text.begin(), text.end());
}
#endif

uint32_t TypeOfLetter(char letter) {
  switch (letter) {
    case 'P': return GL_FRAGMENT_SHADER;
    case 'V': return GL_VERTEX_SHADER;
    case 'C': return GL_COMPUTE_SHADER;
    default: return 0;
  }
}

// The leading hexadecimal digits of `name` from `at` (0 when there are none). Digits past the
// eighth shift the earlier ones out, as a 32-bit reader does.
uint32_t HexRun(const std::string& name, size_t at) {
  uint32_t value = 0;
  for (; at < name.size() && std::isxdigit(static_cast<unsigned char>(name[at])); ++at) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[at])));
    // Example: "1aZ" from 0 gives 0x1 after '1' and 0x1a after 'a'; 'Z' is not a hex digit and
    // ends the run. "123456789" yields 0x23456789.
    value = (value << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return value;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  // Both strings must end together. "CONX" against "CON" reaches the end of b with i=3 < 4 and
  // fails, and "CO" fails because b[2] is not the terminator. b is compared as given, so it must
  // be upper case.
  return i == a.size() && !b[i];
}

// Only a stem of exactly four characters ending in a digit reaches the COM/LPT test: "com7"
// matches, "COM10" has five characters and does not.
bool IsDeviceName(const std::string& stem) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : kDevices)
    if (EqualsIgnoringCase(stem, device)) return true;
  // COM0-COM9 and LPT0-LPT9 (the superscript digits are UTF-8 bytes here and never match).
  if (stem.size() == 4 && std::isdigit(static_cast<unsigned char>(stem[3])))
    return EqualsIgnoringCase(stem.substr(0, 3), "COM") || EqualsIgnoringCase(stem.substr(0, 3), "LPT");
  return false;
}

// Where a name from the replacement lists is opened; "" for a name that could leave the folder.
std::string PathInFolder(const std::string& folder, const std::string& name) {
  // An empty result is how callers learn that a name was refused; ReadReplacementFile and
  // DumpShader both test for it before touching the disk.
  return IsPlainFileName(name) ? folder + "/" + name : std::string();
}

}  // namespace

bool MakeFolder(const std::string& folder) {
#ifdef _WIN32
  // A folder that already exists counts as success, so DumpShader can call this before every
  // write; the error code is read only after creation fails, because || short-circuits.
  return CreateDirectoryW(Wide(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
#else
  return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
#endif
}

namespace {

// Moves `from` onto `to` and replaces any file already there, so WriteTextFile's target changes
// only once the whole text has been written.
bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

ShaderFileName ParseShaderFileName(const std::string& name) {
  ShaderFileName parsed;
  const size_t first = name.find('_');
  // With no '_' the type letter is name[0]; `second` then stays npos, so both CRCs stay 0.
  const size_t letter = first == std::string::npos ? 0 : first + 1;
  if (letter < name.size()) parsed.type = TypeOfLetter(name[letter]);
  const size_t second = first == std::string::npos ? std::string::npos : name.find('_', first + 1);
  if (second != std::string::npos) {
    // Trace "12_Pixel_a1b2c3_d4e5.glsl": the first '_' is at 2, so 'P' gives GL_FRAGMENT_SHADER.
    // The second '_' is at 8 and the run from 9 gives 0xa1b2c3. The third '_' is at 15 and the run
    // from 16 stops at '.', giving 0xd4e5.
    parsed.firstCrc = HexRun(name, second + 1);
    const size_t third = name.find('_', second + 1);
    if (third != std::string::npos) parsed.secondCrc = HexRun(name, third + 1);
  }
  return parsed;
}

const char* ShaderTypeName(uint32_t type) {
  return type == GL_VERTEX_SHADER ? "Vertex" : type == GL_FRAGMENT_SHADER ? "Pixel" : "Compute";
}

std::string MakeShaderFileName(uint32_t program, const char* typeName, uint32_t crc) {
  return std::to_string(program) + "_" + typeName + "_" + Crc32Text(crc) + ".glsl";
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
  // The stem ends at the first '.', '_' or space: "con.glsl" gives "con" and is refused, while
  // "CONFIG.glsl" gives "CONFIG" and passes. With npos, substr takes the whole name.
  const size_t stemEnd = name.find_first_of("._ ");
  return !IsDeviceName(name.substr(0, stemEnd));
}

std::string ReplacementFolder() { return ExecutableFolder() + "/Shaders"; }
std::string DumpFolder() { return ExecutableFolder() + "/DebugShaders"; }

bool WriteTextFile(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target so the rename stays in one folder; "wb" truncates
  // any stale .tmp.
  const std::string temporary = path + ".tmp";
  std::FILE* file = OpenFile(temporary, "wb");
  if (!file) return false;
  const std::string bytes = TextFileBytes(text);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is checked as well because buffered bytes may only be flushed, and fail, there.
  const bool closed = std::fclose(file) == 0;
  if (written && closed && ReplaceFile(temporary, path)) return true;
  // On any failure the temporary file is removed and the target keeps its previous content.
  RemoveFile(temporary);
  return false;
}

bool ReadTextFile(const std::string& path, std::string& text) {
  std::FILE* file = OpenFile(path, "rb");
  if (!file) return false;
  std::string bytes;
  char buffer[4096];
  // Reads in 4096-byte chunks until fread returns 0.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  text = TextFromFileBytes(bytes);
  return true;
}

std::string TextFileBytes(const std::string& text) {
  std::string bytes;
  // Reserves one extra byte per 16 as an estimate for the inserted CRs; more line feeds simply
  // grow the string.
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // An existing '\r' is kept, so "a\r\n" is written as "a\r\r\n"; reading drops one CR and gives
    // back "a\r\n".
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

std::string TextFromFileBytes(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() + 1);
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    size_t lineEnd = end;
    // Only a CR directly before an actual '\n' is dropped, so a final "x\r" with no line feed
    // reads as "x\r\n". The lineEnd > start test keeps an empty line from indexing before its
    // start.
    if (end < bytes.size() && lineEnd > start && bytes[lineEnd - 1] == '\r') --lineEnd;
    text.append(bytes, start, lineEnd - start);
    // Every line gets a line feed, including a last one that had none: "a\r\nb" becomes "a\nb\n",
    // and empty bytes give empty text.
    text.push_back('\n');
    start = end + 1;
  }
  return text;
}

std::vector<std::string> ListShaderFiles(const std::string& folder) {
  std::vector<std::string> names;
  auto isShaderFile = [](const std::string& name) {
    // The suffix test is case-insensitive and runs on both systems, because readdir returns every
    // entry and the Windows pattern is only a first filter.
    return name.size() >= 5 && EqualsIgnoringCase(name.substr(name.size() - 5), ".GLSL");
  };
#ifdef _WIN32
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(folder + "/*.glsl").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // Directories are skipped even if their names end in .glsl.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::u16string wide(reinterpret_cast<const char16_t*>(found.cFileName));
    std::string name = Utf16ToUtf8(wide);
    if (isShaderFile(name)) names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
#else
  DIR* directory = opendir(folder.c_str());
  if (!directory) return names;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (entry->d_type != DT_DIR && isShaderFile(name)) names.push_back(name);
  }
  closedir(directory);
#endif
  return names;
}

void BuildReplacementLists(ShaderPipeline& pipeline) {
  pipeline.singleReplacements.clear();
  pipeline.pairReplacements.clear();
  for (const std::string& name : ListShaderFiles(ReplacementFolder())) {
    if (!IsPlainFileName(name)) {
      WriteLog("Replacement shader file skipped, its name could leave the Shaders folder: %s", name.c_str());
      continue;
    }
    const ShaderFileName parsed = ParseShaderFileName(name);
    // A name with either CRC equal to 0 becomes a single. "12_Pixel_a1b2c3.glsl" has no third '_',
    // so secondCrc is 0 and 0xa1b2c3 is the key.
    if (parsed.firstCrc == 0 || parsed.secondCrc == 0) {
      pipeline.singleReplacements.push_back(SingleReplacement{parsed.firstCrc, parsed.type, name});
      continue;
    }
    // A pair names a vertex and a pixel shader; any other letter would leave the two CRCs
    // without a meaning.
    PairReplacement pair;
    pair.type = parsed.type;
    pair.fileName = name;
    // The file's own shader's CRC comes first, so for a pixel file the first run is the pixel CRC
    // and the second is the vertex CRC, and the reverse for a vertex file.
    if (parsed.type == GL_FRAGMENT_SHADER) {
      pair.pixelCrc = parsed.firstCrc;
      pair.vertexCrc = parsed.secondCrc;
    } else if (parsed.type == GL_VERTEX_SHADER) {
      pair.vertexCrc = parsed.firstCrc;
      pair.pixelCrc = parsed.secondCrc;
    } else {
      WriteLog("Replacement shader pair ignored, it is neither Vertex nor Pixel: %s", name.c_str());
      continue;
    }
    pipeline.pairReplacements.push_back(pair);
  }
}

bool ReadReplacementFile(const std::string& fileName, std::string& text) {
  // The name is checked again here because callers may pass names that did not come from
  // BuildReplacementLists.
  const std::string path = PathInFolder(ReplacementFolder(), fileName);
  return !path.empty() && ReadTextFile(path, text);
}

bool ApplySingleReplacement(std::string& text, uint32_t type, uint32_t crc, std::string* fileName) {
  RequireShaderFunctions();
  bool applied = false;
  // Every matching entry is read in list order. A readable later file overwrites an earlier one,
  // while an unreadable one is skipped and leaves the previous text in place.
  for (const SingleReplacement& entry : GetShaderPipeline().singleReplacements) {
    if (entry.crc != crc || entry.type != type) continue;
    std::string content;
    if (!ReadReplacementFile(entry.fileName, content)) continue;
    text = std::move(content);
    applied = true;
    if (fileName) *fileName = entry.fileName;
  }
  return applied;
}

void DumpShader(const char* typeName, uint32_t program, uint32_t crc, const std::string& text) {
  const WrapperSettings& settings = CurrentSettings();
  // Both developer mode and ShaderDump must be on.
  if (!settings.DevMode || !settings.ShaderDump) return;
  const std::string folder = DumpFolder();
  MakeFolder(folder);
  // The built name passes through PathInFolder like a replacement name, and an empty path skips
  // the write.
  const std::string path = PathInFolder(folder, MakeShaderFileName(program, typeName, crc));
  if (!path.empty()) WriteTextFile(path, text);
}

}  // namespace sl
