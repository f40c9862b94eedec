/*
 * Turns the test game's argv into an Options value and rejects combinations the game cannot run.
 * ParseOptions builds two lookup tables over the caller's Options. One holds handlers for options
 * that take the next argument, the other the flags that only set a bool. It walks argv once
 * through them, then checks the rules between options in a fixed order, stopping at the first
 * failure with a message in error. ParseInt and ParseSize do the number checks the handlers share,
 * and Usage gives the help text.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace sl::testgame {
namespace {

// Accepts only a whole decimal string inside [min, max]. end == text catches an empty or
// non-numeric start, and *end != '\0' catches trailing text such as "12px". The range test also
// catches overflow, because strtol clamps to LONG_MAX or LONG_MIN. out is written only on success,
// so a rejected value leaves it unchanged.
bool ParseInt(const char* text, int min, int max, int& out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < min || value > max) return false;
  out = static_cast<int>(value);
  return true;
}

// Splits at the first 'x', so "640x480" gives 640 and 480, each in 1..8192; "640", "x480" and
// "640x" all fail. width can already be set when height then fails, but the caller stops parsing
// on any false.
bool ParseSize(const std::string& text, int& width, int& height) {
  auto x = text.find('x');
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x).c_str(), 1, 8192, width) &&
         ParseInt(text.substr(x + 1).c_str(), 1, 8192, height);
}

}  // namespace

// Returns a string literal, so callers may keep the pointer and never free it.
const char* Usage() {
  return "usage: sl_test_game [--context legacy|core] [--window overlapped|popup] [--swap wgl|gdi]\n"
         "                    [--frames N] [--size WxH] [--readback FILE.ppm] [--readback-every DIR]\n"
         "                    [--screenshot FILE.ppm] [--frame-delay-ms N] [--print-uniforms]\n"
         "                    [--hold-keys VK,VK...] [--await-held-keys] [--print-key-reads]\n"
         "                    [--print-input]\n"
         "                    [--scissor] [--fixed-function] [--fbo] [--pause-before-last-pair-ms N]\n"
         "                    [--replace-window-at N --replace-size WxH]\n"
         "                    [--bink]\n"
         "                    [--stop-file FILE]\n"
         "                    [--vertex-style plain|packed|if-else]\n"
         "                    [--second-window] [--second-screenshot FILE.ppm] [--program-once]\n"
         "                    [--arb-shader-objects] [--projection-once] [--resize-at N --resize-size WxH]\n"
         "                    [--recreate-context-at N] [--own-objects N] [--samples N] [--single-buffered]\n"
         "                    [--depth3d texture|renderbuffer|window|multisampled|no-depth [--linear-depth]\n"
         "                     [--depth-stencil] [--attach-once] [--edge-quads]] [--copies N]\n"
         "                    [--near-program] [--gl-errors-allowed]\n";
}

// Parses in one pass and validates afterwards, so the rules between options hold whatever order
// they are given in. A repeated valued option overwrites the earlier value, except --hold-keys and
// --desktop-screenshot, which append. A switch can only be turned on. o is not reset first, so
// fields that are not named keep what the caller put there.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  // Options with a value, then switches: a new option is one line in one of the tables.
  using Setter = std::function<bool(const std::string&)>;
  // Each handler captures o by reference and returns false for a value it rejects. The loop below
  // turns that false into the "bad value" message, so handlers never set error themselves.
  const std::map<std::string, Setter> valued = {
      {"--context", [&](const std::string& v) {
         // Names are compared exactly, so "Core" or "legacy " is a bad value.
         if (v == "legacy") o.context = ContextKind::kLegacy;
         else if (v == "core") o.context = ContextKind::kCore;
         else return false;
         return true;
       }},
      {"--window", [&](const std::string& v) {
         if (v == "overlapped") o.window = WindowKind::kOverlapped;
         else if (v == "popup") o.window = WindowKind::kPopup;
         else return false;
         return true;
       }},
      {"--swap", [&](const std::string& v) {
         if (v == "wgl") o.swap = SwapKind::kWgl;
         else if (v == "gdi") o.swap = SwapKind::kGdi;
         else return false;
         return true;
       }},
      {"--frames", [&](const std::string& v) { return ParseInt(v.c_str(), 1, 100000, o.frames); }},
      {"--frame-delay-ms", [&](const std::string& v) { return ParseInt(v.c_str(), 0, 10000, o.frameDelayMs); }},
      {"--pause-before-last-pair-ms", [&](const std::string& v) { return ParseInt(v.c_str(), 0, 60000, o.pauseBeforeLastPairMs); }},
      {"--hold-keys", [&](const std::string& v) {
         // Hexadecimal virtual-key codes separated by commas: "7B,24".
         size_t begin = 0;
         // The <= bound runs the loop once more after a trailing comma, so "7B," parses an empty
         // code and fails, as does an empty value. "7B,24" yields 0x7B then 0x24, and the loop
         // ends when begin passes v.size() after the last code.
         while (begin <= v.size()) {
           size_t end = v.find(',', begin);
           if (end == std::string::npos) end = v.size();
           char* stop = nullptr;
           const std::string code = v.substr(begin, end - begin);
           long key = std::strtol(code.c_str(), &stop, 16);
           // Each code must be whole hexadecimal text in 1..0xFE, so "0", "FF" or "7G" is
           // rejected. Codes pushed before a bad one stay in holdKeys, but parsing stops there.
           if (code.empty() || *stop != '\0' || key <= 0 || key > 0xFE) return false;
           o.holdKeys.push_back(static_cast<int>(key));
           begin = end + 1;
         }
         return true;
       }},
      {"--size", [&](const std::string& v) { return ParseSize(v, o.width, o.height); }},
      {"--readback", [&](const std::string& v) { o.readback = v; return !v.empty(); }},
      {"--readback-every", [&](const std::string& v) { o.readbackEvery = v; return !v.empty(); }},
      {"--replace-window-at", [&](const std::string& v) { return ParseInt(v.c_str(), 0, 100000, o.replaceWindowAt); }},
      {"--replace-size", [&](const std::string& v) { return ParseSize(v, o.replaceWidth, o.replaceHeight); }},
      {"--screenshot", [&](const std::string& v) { o.screenshot = v; return !v.empty(); }},
      {"--stop-file", [&](const std::string& v) { o.stopFile = v; return !v.empty(); }},
      {"--vertex-style", [&](const std::string& v) {
         if (v == "plain") o.vertexStyle = VertexStyle::kPlain;
         else if (v == "packed") o.vertexStyle = VertexStyle::kPacked;
         else if (v == "if-else") o.vertexStyle = VertexStyle::kIfElse;
         else return false;
         return true;
       }},
      {"--second-screenshot", [&](const std::string& v) { o.secondScreenshot = v; return !v.empty(); }},
      {"--resize-at", [&](const std::string& v) { return ParseInt(v.c_str(), 0, 100000, o.resizeAt); }},
      {"--resize-size", [&](const std::string& v) { return ParseSize(v, o.resizeWidth, o.resizeHeight); }},
      {"--recreate-context-at", [&](const std::string& v) { return ParseInt(v.c_str(), 0, 100000, o.recreateContextAt); }},
      {"--own-objects", [&](const std::string& v) { return ParseInt(v.c_str(), 1, 1000, o.ownObjects); }},
      {"--samples", [&](const std::string& v) { return ParseInt(v.c_str(), 2, 16, o.samples); }},
      {"--copies", [&](const std::string& v) { return ParseInt(v.c_str(), 0, 1000, o.copies); }},
      {"--depth3d", [&](const std::string& v) {
         // kNone is the default and has no name here, so the rules below read kNone as "--depth3d
         // not given".
         if (v == "texture") o.depth3d = DepthSource::kTexture;
         else if (v == "renderbuffer") o.depth3d = DepthSource::kRenderbuffer;
         else if (v == "window") o.depth3d = DepthSource::kWindow;
         else if (v == "multisampled") o.depth3d = DepthSource::kMultisampled;
         else if (v == "no-depth") o.depth3d = DepthSource::kNoDepth;
         else return false;
         return true;
       }},
      {"--desktop-screenshot", [&](const std::string& v) {
         // "MS,FILE.ppm", "context+MS,FILE.ppm" or "first-frame+MS,FILE.ppm"; may be given
         // several times.
         auto comma = v.find(',');
         // Needs a comma with at least one character after it. The path is everything after the
         // first comma, so it may itself contain commas.
         if (comma == std::string::npos || comma + 1 == v.size()) return false;
         std::string when = v.substr(0, comma);
         Options::DesktopShot shot;
         // The prefixes are tried in turn and stripped when they match at position 0. rfind with a
         // start of 0 works as a starts-with test. "context+500,a.ppm" gives from 1, afterMs 500
         // and path "a.ppm"; with no prefix, from stays 0. A value starting "context+first-frame+"
         // strips both and ends with from 2.
         for (const auto& [prefix, from] : {std::pair<const char*, int>{"context+", 1}, {"first-frame+", 2}}) {
           if (when.rfind(prefix, 0) == 0) {
             shot.from = from;
             when = when.substr(std::string(prefix).size());
           }
         }
         // Whatever is left after a prefix must be a plain number of milliseconds in 0..60000, so
         // "frame+5" fails here.
         if (!ParseInt(when.c_str(), 0, 60000, shot.afterMs)) return false;
         shot.path = v.substr(comma + 1);
         o.desktopScreenshots.push_back(shot);
         return true;
       }},
  };
  // Each switch sets its bool to true and takes no value. The pointers aim into o, which outlives
  // this local table.
  const std::map<std::string, bool*> switches = {
      {"--scissor", &o.scissor},
      {"--fixed-function", &o.fixedFunction},
      {"--fbo", &o.fbo},
      {"--print-uniforms", &o.printUniforms},
      {"--bink", &o.bink},
      {"--second-window", &o.secondWindow},
      {"--program-once", &o.programOnce},
      {"--arb-shader-objects", &o.arbShaderObjects},
      {"--projection-once", &o.projectionOnce},
      {"--single-buffered", &o.singleBuffered},
      {"--linear-depth", &o.linearDepth},
      {"--depth-stencil", &o.depthStencil},
      {"--attach-once", &o.attachOnce},
      {"--edge-quads", &o.edgeQuads},
      {"--print-input", &o.printInput},
      {"--await-held-keys", &o.awaitHeldKeys},
      {"--print-key-reads", &o.printKeyReads},
      {"--print-start-times", &o.printStartTimes},
      {"--near-program", &o.nearProgram},
      {"--gl-errors-allowed", &o.glErrorsAllowed},
  };

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A name is looked up as a switch first, then as a valued option; no name appears in both
    // tables.
    if (auto s = switches.find(arg); s != switches.end()) {
      *s->second = true;
      continue;
    }
    auto v = valued.find(arg);
    if (v == valued.end()) {
      error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return false;
    }
    // The next argument is taken as the value even when it begins with "--", so "--readback --fbo"
    // writes a file named "--fbo".
    std::string value = argv[++i];
    if (!v->second(value)) {
      error = "bad value for " + arg + ": " + value;
      return false;
    }
  }
  if (o.fixedFunction && o.context == ContextKind::kCore) {
    error = "--fixed-function needs --context legacy (a core context has no glBegin)";
    return false;
  }
  if (o.depth3d != DepthSource::kNone && (o.fbo || o.fixedFunction)) {
    error = "--depth3d draws its own scene into its own framebuffer (no --fbo or --fixed-function)";
    return false;
  }
  if (o.linearDepth && (o.depth3d == DepthSource::kNone || o.context != ContextKind::kCore)) {
    error = "--linear-depth needs --depth3d and --context core";
    return false;
  }
  // Only these three sources render into a framebuffer object of the game's own, where a depth or
  // depth-stencil attachment can be chosen. window and no-depth draw straight into the window.
  const bool ownFramebuffer = o.depth3d == DepthSource::kTexture || o.depth3d == DepthSource::kRenderbuffer ||
                             o.depth3d == DepthSource::kMultisampled;
  if ((o.depthStencil || o.attachOnce) && !ownFramebuffer) {
    error = "--depth-stencil and --attach-once need --depth3d texture, renderbuffer or multisampled";
    return false;
  }
  // Also rejected together with --near-program.
  if (o.edgeQuads && (o.depth3d == DepthSource::kNone || o.nearProgram)) {
    error = "--edge-quads needs --depth3d";
    return false;
  }
  // samples stays 0 unless --samples was given, and that option's range starts at 2, so > 0 means
  // it was used.
  if (o.depth3d == DepthSource::kNoDepth && o.samples > 0) {
    error = "--depth3d no-depth does not go with --samples";
    return false;
  }
  // The defaults -1 and 0 make both sides false when neither option is given; giving only one
  // makes them differ. replaceHeight needs no test, because ParseSize either sets both or ends the
  // parse.
  if ((o.replaceWindowAt >= 0) != (o.replaceWidth > 0)) {
    error = "--replace-window-at and --replace-size go together";
    return false;
  }
  // Frames are numbered from 0. With --frames 10 the last allowed N is 8, since 8 + 1 < 10, which
  // leaves frame 9 to draw in the replacement window.
  if (o.replaceWindowAt >= 0 && o.replaceWindowAt + 1 >= o.frames) {
    error = "--replace-window-at needs a frame after it (N + 1 < --frames)";
    return false;
  }
  if (o.arbShaderObjects && o.context == ContextKind::kCore) {
    error = "--arb-shader-objects needs --context legacy";
    return false;
  }
  if (o.projectionOnce && !o.fixedFunction) {
    error = "--projection-once needs --fixed-function";
    return false;
  }
  if ((o.resizeAt >= 0) != (o.resizeWidth > 0)) {
    error = "--resize-at and --resize-size go together";
    return false;
  }
  if (!o.secondScreenshot.empty() && !o.secondWindow) {
    error = "--second-screenshot needs --second-window";
    return false;
  }
  // A frame must follow each change, or the change is never seen.
  for (int at : {o.resizeAt, o.recreateContextAt}) {
    // The defaults of -1 skip this check for options that were not given.
    if (at >= 0 && at + 1 >= o.frames) {
      error = "--resize-at and --recreate-context-at need a frame after them (N + 1 < --frames)";
      return false;
    }
  }
  if (o.secondWindow && (o.replaceWindowAt >= 0 || o.recreateContextAt >= 0 || o.resizeAt >= 0)) {
    error = "--second-window does not go with replacing, resizing or recreating the first one";
    return false;
  }
  if (o.nearProgram && (o.programOnce || o.arbShaderObjects || o.depth3d != DepthSource::kNone)) {
    error = "--near-program does not go with --program-once, --arb-shader-objects or --depth3d";
    return false;
  }
  // ownObjects defaults to 0 and its parsed range starts at 1, so > 0 means the option was given.
  if (o.ownObjects > 0 && (o.context != ContextKind::kCore || o.secondWindow || o.singleBuffered)) {
    error = "--own-objects needs --context core and one double-buffered window";
    return false;
  }
  if ((o.fbo || o.projectionOnce) && o.resizeAt >= 0) {
    error = "--resize-at does not go with --fbo or --projection-once";
    return false;
  }
  // Reached only when every rule passed, with error left untouched.
  return true;
}

}  // namespace sl::testgame
