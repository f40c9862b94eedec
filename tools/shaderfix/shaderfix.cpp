// shaderfix: applies the library's own GLSL stereo injection, with the [Shader_Stereo_Injection]
// settings of a Stereoloom.ini, to shader files, so a fixer sees what the game would compile.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "settings/ini_reader.h"
#include "shaders/glsl_live.h"
#include "shaders/injection.h"
#include "shaders/injection_chain.h"
#include "shaders/injection_settings.h"

namespace fs = std::filesystem;

namespace {

// Printed on stderr for any argument error, and Run then returns 2.
const char kUsage[] =
    "usage: shaderfix --ini Stereoloom.ini --out FOLDER [--validate] [--glslang PROGRAM]\n"
    "                 [--stage vertex|pixel|compute] SHADER_FILE_OR_FOLDER...\n"
    "\n"
    "Rewrites each shader as the library does when the game attaches it and writes the result\n"
    "under the same name into FOLDER. The stage comes from a whole dump name (12_Vertex_1a2b.glsl,\n"
    "12_Pixel_..., 12_Compute_...), else from the extension (.vert .vs, .frag .fs .ps, .comp),\n"
    "unless --stage is given. Files are read with CR LF taken as LF, as the library reads them.\n"
    "Each file's \"result:\" line says which step made the written text, as at attach:\n"
    "\"configured\" (the settings' points), \"automatic\" (the automatic injection, with\n"
    "AutoInjection for vertex shaders the points leave unchanged) or \"unchanged\" (the text as\n"
    "it was). --validate compiles every original and each candidate with glslangValidator,\n"
    "standing in for the driver: a candidate that does not compile gives way to the next one,\n"
    "and the shaders that compiled before and no longer do are reported. A shader without\n"
    "#version is checked as a desktop driver takes it (GLSL 110), and as GLSL ES 100 only when\n"
    "it compiles only so; each file's \"profile:\" line says which.\n"
    "Exit status: 0 when every shader was rewritten (and its configured result compiles), 1 when\n"
    "an injection point or the uniform insertion point was missing in one (or a configured\n"
    "result does not compile, or one no longer compiles), 2 for usage, settings-file or file errors.\n";

enum class Stage { Vertex, Pixel, Compute };

// The stage word in each file's output line.
const char* StageName(Stage stage) {
  return stage == Stage::Vertex ? "Vertex" : stage == Stage::Pixel ? "Pixel" : "Compute";
}

// The value passed to glslangValidator's -S option.
const char* GlslangStage(Stage stage) {
  return stage == Stage::Vertex ? "vert" : stage == Stage::Pixel ? "frag" : "comp";
}

// Only these exact lower-case words are accepted; anything else makes ParseArgs fail.
std::optional<Stage> ParseStage(const std::string& text) {
  if (text == "vertex") return Stage::Vertex;
  if (text == "pixel") return Stage::Pixel;
  if (text == "compute") return Stage::Compute;
  return std::nullopt;
}

// A dump or replacement file name (12_Pixel_a1b2c3.glsl, or a pair file with a second CRC)
// names its stage; any other name goes by its extension, so main_Pass.vert is a vertex shader.
std::optional<Stage> StageOfFile(const fs::path& path) {
  // The whole file name must match. The three stage words begin with different letters, so the
  // first letter is enough: "12_Pixel_a1b2c3.glsl" gives Pixel, and so does a pair name like
  // "12_Pixel_a1_b2.glsl".
  static const std::regex kShaderFileName("[0-9]+_(Vertex|Pixel|Compute)_[0-9a-fA-F]+(_[0-9a-fA-F]+)?\\.glsl");
  const std::string name = path.filename().string();
  std::smatch match;
  if (std::regex_match(name, match, kShaderFileName)) {
    const char letter = match[1].str()[0];
    return letter == 'V' ? Stage::Vertex : letter == 'P' ? Stage::Pixel : Stage::Compute;
  }
  // Extensions compare case-sensitively, so "x.VERT" has no stage and is skipped.
  const std::string ext = path.extension().string();
  if (ext == ".vert" || ext == ".vs") return Stage::Vertex;
  if (ext == ".frag" || ext == ".fs" || ext == ".ps") return Stage::Pixel;
  if (ext == ".comp") return Stage::Compute;
  return std::nullopt;
}

// Drops each CR that is directly followed by LF and keeps a lone CR, so "a\r\nb\r" reads as
// "a\nb\r". False when the file cannot be opened or a read error occurs.
bool ReadText(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text->clear();
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text->push_back(bytes[i]);
  return !in.bad();
}

// Binary mode, so LF is not turned into CR LF on Windows; success is the stream's state after the
// flush.
bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

#ifdef _WIN32
// Paths cannot hold double quotes on Windows.
std::string Quote(const std::string& arg) { return "\"" + arg + "\""; }

// Two calls: the first gets the length in UTF-16 units, the second converts. Empty input returns
// at once because the call does not accept a zero length.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// With length -1 the count includes the terminating zero, so n <= 1 means an empty string or a
// failed call.
std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}
#else
// POSIX single quotes: each ' inside becomes '\'' , so it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
#endif

// How a shader is compiled. One with a #version line is what that line says; one without is
// GLSL 110 for a desktop driver (glslangValidator's -d), GLSL ES 100 only for a driver of ES.
enum class Profile { Versioned, Desktop110, Es100 };

// For a versioned shader, names the GLSL or GLSL ES flavour and repeats the #version text.
std::string ProfileLine(Profile profile, const std::string& text) {
  if (profile == Profile::Desktop110) return "desktop GLSL 110 (no #version)";
  if (profile == Profile::Es100) return "GLSL ES 100 (no #version; it compiles only as GLSL ES)";
  const std::optional<std::string> version = sl::GlslVersion(text);
  return std::string(sl::DeclaresEsVersion(text) ? "GLSL ES" : "GLSL") + " (#version " + version.value_or("") + ")";
}

// Runs glslangValidator on one file; true when it compiles. `firstError` gets its first error line.
// Each candidate is written to the output file itself, which then receives the final text.
bool Compiles(const std::string& glslang, const fs::path& file, Stage stage, Profile profile,
              std::string* firstError) {
  // -d is passed only for Desktop110; stderr is merged into the captured output by 2>&1.
  const std::string command = Quote(glslang) + " -S " + GlslangStage(stage) +
                              (profile == Profile::Desktop110 ? " -d " : " ") + Quote(file.u8string()) + " 2>&1";
#ifdef _WIN32
  // cmd.exe drops the first and last quote of a command line that starts with one; the wide
  // form keeps paths in any script.
  FILE* pipe = _wpopen(Wide("\"" + command + "\"").c_str(), L"r");
#else
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (!pipe) {
    *firstError = "cannot run " + glslang;
    return false;
  }
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
#ifdef _WIN32
  const int status = _pclose(pipe);
#else
  const int status = pclose(pipe);
#endif
  // firstError becomes the text from the first "ERROR" to the end of its line; when the status is
  // nonzero but no such line exists, it is the whole output, or "cannot run" for empty output.
  // Only the exit status decides the result.
  firstError->clear();
  size_t at = output.find("ERROR");
  if (at != std::string::npos) *firstError = output.substr(at, output.find('\n', at) - at);
  if (status != 0 && firstError->empty()) *firstError = output.empty() ? "cannot run " + glslang : output;
  return status == 0;
}

// glslang defaults to a bare program name that the shell looks up.
struct Options {
  std::string ini, out, glslang = "glslangValidator";  // UTF-8
  bool validate = false;
  std::optional<Stage> stage;
  std::vector<fs::path> inputs;
};

// `argv` in UTF-8 (converted from the wide command line on Windows).
bool ParseArgs(int argc, const std::vector<std::string>& argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    std::string stage;
    if (arg == "--ini") {
      if (!value(&o->ini)) return false;
    } else if (arg == "--out") {
      if (!value(&o->out)) return false;
    } else if (arg == "--glslang") {
      if (!value(&o->glslang)) return false;
    } else if (arg == "--validate") {
      o->validate = true;
    } else if (arg == "--stage") {
      // The assignment in the condition stores the parsed stage and fails on an unknown word.
      if (!value(&stage) || !(o->stage = ParseStage(stage))) return false;
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      o->inputs.push_back(fs::u8path(arg));
    }
  }
  return !o->ini.empty() && !o->out.empty() && !o->inputs.empty();
}

// Files as given; a folder gives its regular files, sorted by name.
bool CollectFiles(const std::vector<fs::path>& inputs, std::vector<fs::path>* files) {
  for (const fs::path& input : inputs) {
    std::error_code error;
    if (fs::is_directory(input, error)) {
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(input, error))
        if (entry.is_regular_file()) found.push_back(entry.path());
      std::sort(found.begin(), found.end());
      files->insert(files->end(), found.begin(), found.end());
    } else if (fs::is_regular_file(input, error)) {
      files->push_back(input);
    } else {
      std::cerr << "shaderfix: no such file or folder: " << input.u8string() << "\n";
      return false;
    }
  }
  return true;
}

// 1-based indices of the points found, e.g. {true, false, true} gives "1,3".
std::string FoundPoints(const sl::InjectionResult& r) {
  std::string list;
  for (size_t i = 0; i < r.pointFound.size(); ++i)
    if (r.pointFound[i]) list += (list.empty() ? "" : ",") + std::to_string(i + 1);
  return list.empty() ? "none found" : list;
}

}  // namespace

int Run(const std::vector<std::string>& argv) {
  Options o;
  if (!ParseArgs(static_cast<int>(argv.size()), argv, &o)) {
    std::cerr << kUsage;
    return 2;
  }
  std::string iniText;
  if (!ReadText(fs::u8path(o.ini), &iniText)) {
    std::cerr << "shaderfix: cannot read " << o.ini << "\n";
    return 2;
  }
  // ParseError is the line number of the first syntax error, 0 when there is none.
  const sl::IniReader ini = sl::IniReader::FromText(iniText);
  if (ini.ParseError() != 0) {
    std::cerr << "shaderfix: " << o.ini << ": syntax error on line " << ini.ParseError()
              << "; the library would not inject anything with this file\n";
    return 2;
  }
  const sl::InjectionSettings settings = sl::ReadInjectionSettings(ini);
  // Only a note: the files are still rewritten as if injection were on.
  if (!settings.Enable)
    std::cout << "note: Enable is off in [Shader_Stereo_Injection]; the library would forward shaders unchanged\n";

  std::vector<fs::path> files;
  if (!CollectFiles(o.inputs, &files)) return 2;
  std::error_code error;
  const fs::path outFolder = fs::u8path(o.out);
  // The create error is ignored; the is_directory check below decides.
  fs::create_directories(outFolder, error);
  if (!fs::is_directory(outFolder, error)) {
    std::cerr << "shaderfix: cannot create " << o.out << "\n";
    return 2;
  }

  sl::ShaderMarkerCounter markers;  // numbered from 0, like a fresh run of the game
  int rewritten = 0, failed = 0, already = 0, skipped = 0, broken = 0, brokenBefore = 0, configuredBroken = 0;
  // Indexed by the ChainStep value; the summary reads index 0 as configured, 1 as automatic and 2
  // as unchanged.
  int steps[3] = {0, 0, 0};
  for (const fs::path& file : files) {
    const std::string name = file.filename().u8string();
    // --stage, when given, overrides the file name for every file.
    const std::optional<Stage> stage = o.stage ? o.stage : StageOfFile(file);
    std::string text;
    // An unknown stage or an unreadable file is counted as skipped and does not end the run.
    if (!stage || !ReadText(file, &text)) {
      std::cout << name << ": skipped (" << (stage ? "cannot read" : "unknown stage") << ")\n";
      ++skipped;
      continue;
    }
    const fs::path target = outFolder / file.filename();
    std::string before;
    Profile profile = Profile::Versioned;
    bool compiledBefore = false;
    // The original is compiled only when validating. Without #version it is tried as desktop GLSL
    // 110 first, and ES 100 becomes the profile only if that fails and ES succeeds.
    if (o.validate) {
      if (sl::GlslVersion(text)) {
        compiledBefore = Compiles(o.glslang, file, *stage, profile, &before);
      } else {
        // As a desktop driver takes it; GLSL ES only for a text that compiles only so.
        profile = Profile::Desktop110;
        compiledBefore = Compiles(o.glslang, file, *stage, profile, &before);
        std::string esError;
        if (!compiledBefore && Compiles(o.glslang, file, *stage, Profile::Es100, &esError)) {
          profile = Profile::Es100;
          compiledBefore = true;
        }
      }
    }
    // Set by the compile callback when a candidate cannot be written; the write-out below then
    // ends the run with 2.
    bool writeFailed = false;
    sl::CompileCandidate compile;
    // Without --validate, compile stays empty. When a write fails, the callback returns a default
    // outcome.
    if (o.validate)
      compile = [&](const std::string& candidate) {
        sl::CompileOutcome outcome;
        if (!WriteText(target, candidate)) {
          writeFailed = true;
          return outcome;
        }
        outcome.compiled = Compiles(o.glslang, target, *stage, profile, &outcome.message);
        return outcome;
      };
    std::string result;
    sl::ChainStep step = sl::ChainStep::Configured;
    bool compiledAfter = true;
    std::string after;
    std::cout << name << ": " << StageName(*stage);
    // A compute shader only gets its marker line. It always counts as rewritten, and its step is
    // Unchanged when the marker changed nothing.
    if (*stage == Stage::Compute) {
      result = sl::MarkComputeShader(text, settings, markers);
      std::cout << ", marker line only\n";
      ++rewritten;
      if (result == text) step = sl::ChainStep::Unchanged;
      if (o.validate && WriteText(target, result))
        compiledAfter = Compiles(o.glslang, target, *stage, profile, &after);
    } else {
      const sl::InjectionStage injectionStage =
          *stage == Stage::Vertex ? sl::InjectionStage::Vertex : sl::InjectionStage::Pixel;
      const sl::ChainResult chain = sl::RunInjectionChain(injectionStage, text, 0, settings, markers, compile);
      const sl::InjectionResult& r = chain.configured;
      result = chain.text;
      step = chain.step;
      compiledAfter = chain.compiled;
      // Already-stereo shaders are counted apart; any other shader counts as rewritten only when
      // it was both injected and declared its uniforms.
      if (r.alreadyStereo) {
        std::cout << ", already holds the stereo uniforms: left unchanged\n";
        ++already;
      } else {
        std::cout << ", injection points: " << FoundPoints(r) << ", uniform insertion point: "
                  << (r.declared ? "UniformInjection" + std::to_string(r.uniformPoint) : std::string("not found"))
                  << "\n";
        if (r.injected && r.declared)
          ++rewritten;
        else
          ++failed;
      }
      // A non-compile failure is reported as an unused step result; a configured compile failure
      // is counted; a compile failure of any other step after Automatic supplies the message for
      // "no longer compiles" below.
      for (const sl::ChainFailure& f : chain.failures) {
        if (!f.compileError) {
          std::cout << "  " << sl::ChainStepName(f.step) << " result not used: " << f.message << "\n";
        } else if (f.step == sl::ChainStep::Configured) {
          std::cout << "  configured result does not compile: " << f.message << "\n";
          ++configuredBroken;
        } else if (f.step == sl::ChainStep::Automatic) {
          std::cout << "  automatic result does not compile: " << f.message << "\n";
        } else {
          after = f.message;
        }
      }
      if (chain.unchangedByPoints) std::cout << "  the configured points changed nothing (AutoInjection)\n";
    }
    // A failed write stops the whole run with 2, and later files are not processed.
    if (writeFailed || !WriteText(target, result)) {
      std::cerr << "shaderfix: cannot write " << target.string() << "\n";
      return 2;
    }
    if (o.validate) std::cout << "  profile: " << ProfileLine(profile, text) << "\n";
    std::cout << "  result: " << sl::ChainStepName(step) << "\n";
    ++steps[static_cast<int>(step)];
    // A result that does not compile counts as broken only when the original compiled; otherwise
    // it is counted in brokenBefore, which does not affect the exit status.
    if (o.validate && !compiledAfter) {
      if (compiledBefore) {
        std::cout << "  no longer compiles: " << after << "\n";
        ++broken;
      } else {
        std::cout << "  did not compile before either: " << before << "\n";
        ++brokenBefore;
      }
    }
  }
  std::cout << "summary: " << files.size() << " files, " << rewritten << " rewritten, " << failed
            << " with an injection point or the uniform insertion point missing, " << already
            << " already rewritten, " << skipped << " skipped";
  if (o.validate)
    std::cout << ", " << broken << " no longer compile, " << brokenBefore << " did not compile before either";
  std::cout << "\n";
  std::cout << "results: " << steps[0] << " configured, " << steps[1] << " automatic, " << steps[2] << " unchanged";
  if (o.validate) std::cout << "; " << configuredBroken << " configured results do not compile";
  std::cout << "\n";
  // Skipped files and brokenBefore never set status 1.
  return failed > 0 || broken > 0 || configuredBroken > 0 ? 1 : 0;
}

#ifdef _WIN32
// The command line as Windows holds it, UTF-16: paths in any script reach the tool intact.
int wmain(int argc, wchar_t** argv) {
  // argv[0] is converted too, since ParseArgs starts at index 1.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
  return Run(args);
}
#else
// Arguments are passed on as bytes; the rest of the tool treats them as UTF-8.
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv, argv + argc)); }
#endif
