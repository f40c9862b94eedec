/*
 * Turns a FrameAnalysisRecord into the analysis's outputs without touching OpenGL. FrameJson
 * writes every draw, target and texture as JSON. FrameIndexHtml fills the page template's
 * placeholders with a summary, one filter link per program and per shader CRC, the targets table
 * and one row per draw. EncodePng and DepthToGrey turn read-back pixels into PNG bytes. Three
 * small escapers in the unnamed namespace serve both text outputs: JsonText for JSON strings, Html
 * for page text and attributes, and Href for links into the folder. The stb PNG writer is compiled
 * into this file, and only its callback-based writer is used, so it never opens files itself.
 */
#include "shaders/frame_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "gl/gl_constants.h"
#include "shaders/crc32.h"

// The PNG encoder: Debian's stb (libstb-dev), compiled here once, without its stdio part.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "frame_index_template.h"  // generated from frame_index.html

namespace sl {
namespace {

std::string Hex(uint32_t crc) { return Crc32Text(crc); }

// Non-finite floats become null, since JSON has no literal for NaN or infinity. Finite ones print
// with six significant digits, so 0.1f gives 0.1 and 1234567.0f gives 1.23457e+06.
std::string Number(float value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Escapes the four characters that matter in element text and in double-quoted attributes. The
// attributes built here are double-quoted, so a single quote is left as it is.
std::string Html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A link inside the folder: each path segment percent-escaped where a browser would need it.
std::string Href(const std::string& path) {
  // Letters, digits and / . _ - are kept. Every other byte becomes %XX in upper-case hex, so a
  // space gives %20 and a colon gives %3A. The four-byte buffer holds the three characters and the
  // terminator.
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

// An unknown shader is written as null. A known one without a replacement gets replacement null
// rather than an empty string, so tools can test for null.
std::string JsonShader(const AnalysedShader& s) {
  if (!s.known) return "null";
  return "{\"crc\": " + JsonText(Hex(s.crc)) + ", \"dump\": " + JsonText(s.dumpName) +
         ", \"replacement\": " + (s.replacementName.empty() ? std::string("null") : JsonText(s.replacementName)) +
         ", \"file\": " + JsonText(s.file) + "}";
}

std::string JsonAttachment(const AnalysedAttachment& a) {
  return "{\"type\": " + JsonText(GLEnumName(a.type)) + ", \"name\": " + std::to_string(a.name) + "}";
}

std::string JsonTexture(const AnalysedTexture& t) {
  return "{\"unit\": " + std::to_string(t.unit) + ", \"name\": " + std::to_string(t.name) +
         ", \"target\": " + JsonText(GLEnumName(t.target)) + ", \"width\": " + std::to_string(t.width) +
         ", \"height\": " + std::to_string(t.height) + ", \"format\": " + JsonText(GLEnumName(t.format)) +
         ", \"sampled\": " + (t.sampled ? "true" : "false") +
         ", \"picture\": " + (t.picture.empty() ? std::string("null") : JsonText(t.picture)) + "}";
}

// Writes a four-int box (viewport or scissor) as a JSON array; the caller must pass at least four
// values.
std::string Four(const int v[4]) {
  return "[" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
         std::to_string(v[3]) + "]";
}

const char* Flag(bool b) { return b ? "true" : "false"; }

// Builds one element of the draws array, indented four spaces to match FrameJson's layout. Which
// fields appear depends on the call: first only for glDrawArrays, indexType for the element calls,
// and baseVertex only for glDrawElementsBaseVertex. stereoValues appears only when the program has
// stereo uniforms.
std::string JsonDraw(const AnalysedDraw& d) {
  std::string s = "    {\"index\": " + std::to_string(d.index) + ", \"eye\": " + std::to_string(d.eye) +
                  ", \"call\": " + JsonText(d.call) + ", \"mode\": " + JsonText(GLEnumName(d.mode)) +
                  ", \"count\": " + std::to_string(d.count);
  if (d.call == "glDrawArrays")
    s += ", \"first\": " + std::to_string(d.first);
  else
    s += ", \"indexType\": " + JsonText(GLEnumName(d.indexType));
  if (d.call == "glDrawElementsBaseVertex") s += ", \"baseVertex\": " + std::to_string(d.baseVertex);
  s += ",\n     \"program\": " + std::to_string(d.program) + ", \"vertex\": " + JsonShader(d.vertex) +
       ", \"fragment\": " + JsonShader(d.fragment);
  s += ",\n     \"stereoUniforms\": " + std::string(Flag(d.stereoUniforms));
  if (d.stereoUniforms)
    s += ", \"stereoValues\": {\"eye\": " + Number(d.eyeFactor) + ", \"separation\": " + Number(d.separation) +
         ", \"convergence\": " + Number(d.convergence) + "}";
  s += ", \"hunted\": " + std::string(Flag(d.hunted)) + ", \"disabled\": " + Flag(d.disabled) +
       ", \"drawn2D\": " + Flag(d.drawn2D) + ", \"highlighted\": " + Flag(d.highlighted);
  s += ",\n     \"framebuffer\": {\"name\": " + std::to_string(d.framebuffer) + ", \"color\": " +
       JsonAttachment(d.color) + ", \"depth\": " + JsonAttachment(d.depth) + "}";
  s += ",\n     \"textures\": [";
  for (size_t i = 0; i < d.textures.size(); ++i) s += (i ? ", " : "") + JsonTexture(d.textures[i]);
  s += "],\n     \"viewport\": " + Four(d.viewport) + ", \"scissor\": {\"enabled\": " + Flag(d.scissorTest) +
       ", \"box\": " + Four(d.scissor) + "}";
  s += ", \"picture\": " + (d.picture.empty() ? std::string("null") : JsonText(d.picture)) + "}";
  return s;
}

// Replaces every occurrence of key, resuming the search after the inserted value so a value that
// contains the key is not expanded again. With key {{x}} and value a{{x}}, one occurrence yields
// a{{x}} and the loop stops.
std::string Replace(std::string text, std::string_view key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// Links the thumbnail to the full picture through the same escaped path. With no picture the cell
// gets an en dash instead of staying empty.
std::string Thumbnail(const std::string& picture, const std::string& label) {
  if (picture.empty()) return "&ndash;";
  return "<a href=\"" + Href(picture) + "\"><img src=\"" + Href(picture) + "\" alt=\"" + Html(label) + "\"></a>";
}

std::string ShaderCell(const AnalysedShader& s) {
  if (!s.known) return "&ndash;";
  std::string cell = "<a href=\"" + Href(s.file) + "\">" + Html(s.dumpName) + "</a><br>CRC " + Hex(s.crc);
  if (!s.replacementName.empty()) cell += "<br>replaced by " + Html(s.replacementName);
  return cell;
}

std::string Attachment(const char* what, const AnalysedAttachment& a) {
  // An attachment of type 0 (GL_NONE) adds nothing to the framebuffer cell.
  if (a.type == 0) return "";
  return std::string("<br>") + what + ": " + GLEnumName(a.type) + " " + std::to_string(a.name);
}

// The classes a draw's row carries for the filters: its program and its shaders' CRCs.
std::string RowClasses(const AnalysedDraw& d) {
  // These class names must match the keys FrameIndexHtml gives its filters, p<program> and c<crc>;
  // otherwise a filter link would show no rows.
  std::string classes = "p" + std::to_string(d.program);
  if (d.vertex.known) classes += " c" + Hex(d.vertex.crc);
  if (d.fragment.known) classes += " c" + Hex(d.fragment.crc);
  if (d.hunted) classes += " hunted";
  return classes;
}

// Builds one table row per draw. Its id draw<index> is what the targets table's last-draw links
// jump to. The counts cell follows the same per-call split as JsonDraw, and framebuffer 0 is shown
// as the window.
std::string DrawRow(const AnalysedDraw& d) {
  std::string counts = d.call == "glDrawArrays" ? "first " + std::to_string(d.first) + ", count " + std::to_string(d.count)
                                                : "count " + std::to_string(d.count) + ", " + GLEnumName(d.indexType);
  std::string stereo = d.stereoUniforms ? "eye " + Number(d.eyeFactor) + "<br>separation " + Number(d.separation) +
                                              "<br>convergence " + Number(d.convergence)
                                        : std::string("none");
  std::string hunting;
  if (d.hunted) hunting += "hunted ";
  if (d.disabled) hunting += "disabled ";
  if (d.drawn2D) hunting += "2D ";
  if (d.highlighted) hunting += "highlighted";
  std::string textures;
  for (const AnalysedTexture& t : d.textures) {
    textures += "unit " + std::to_string(t.unit) + ": " + std::to_string(t.name) + " " + GLEnumName(t.target) + " " +
                std::to_string(t.width) + "x" + std::to_string(t.height) + " " + GLEnumName(t.format);
    if (!t.picture.empty()) textures += " " + Thumbnail(t.picture, "texture " + std::to_string(t.name));
    textures += "<br>";
  }
  std::string view = "viewport " + std::to_string(d.viewport[0]) + "," + std::to_string(d.viewport[1]) + " " +
                     std::to_string(d.viewport[2]) + "x" + std::to_string(d.viewport[3]);
  if (d.scissorTest)
    view += "<br>scissor " + std::to_string(d.scissor[0]) + "," + std::to_string(d.scissor[1]) + " " +
            std::to_string(d.scissor[2]) + "x" + std::to_string(d.scissor[3]);
  return "<tr class=\"" + RowClasses(d) + "\" id=\"draw" + std::to_string(d.index) + "\"><td>" +
         std::to_string(d.index) + "</td><td>" + std::to_string(d.eye) + "</td><td>" + d.call + "<br>" +
         GLEnumName(d.mode) + "<br>" + counts + "</td><td>" + std::to_string(d.program) + "</td><td>" +
         ShaderCell(d.vertex) + "</td><td>" + ShaderCell(d.fragment) + "</td><td>" + stereo + "</td><td>" +
         hunting + "</td><td>" +
         (d.framebuffer ? "framebuffer " + std::to_string(d.framebuffer) + Attachment("colour", d.color) +
                              Attachment("depth", d.depth)
                        : std::string("window")) +
         "</td><td>" + textures + "</td><td>" + view +
         "</td><td>" + Thumbnail(d.picture, "after draw " + std::to_string(d.index)) + "</td></tr>\n";
}

}  // namespace

// Zero-padded fields in year, month, day, time order make the names sort as text in time order.
// The offsets are needed because tm_year counts from 1900 and tm_mon from 0.
std::string FrameAnalysisFolderName(const std::tm& t) {
  char name[64];
  std::snprintf(name, sizeof name, "FrameAnalysis-%04d-%02d-%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

std::string GLEnumName(uint32_t value) {
  // The map is built once, on the first call, and only the enums listed here get names.
  static const std::map<uint32_t, const char*> names = {
      {GL_NONE, "GL_NONE"},
      {GL_POINTS, "GL_POINTS"},
      {GL_LINES, "GL_LINES"},
      {GL_LINE_LOOP, "GL_LINE_LOOP"},
      {GL_LINE_STRIP, "GL_LINE_STRIP"},
      {GL_TRIANGLES, "GL_TRIANGLES"},
      {GL_TRIANGLE_STRIP, "GL_TRIANGLE_STRIP"},
      {GL_TRIANGLE_FAN, "GL_TRIANGLE_FAN"},
      {GL_UNSIGNED_BYTE, "GL_UNSIGNED_BYTE"},
      {GL_UNSIGNED_SHORT, "GL_UNSIGNED_SHORT"},
      {GL_UNSIGNED_INT, "GL_UNSIGNED_INT"},
      {GL_TEXTURE, "GL_TEXTURE"},
      {GL_RENDERBUFFER, "GL_RENDERBUFFER"},
      {GL_FRAMEBUFFER_DEFAULT, "GL_FRAMEBUFFER_DEFAULT"},
      {GL_TEXTURE_2D, "GL_TEXTURE_2D"},
      {GL_RGB, "GL_RGB"},
      {GL_RGBA, "GL_RGBA"},
      {GL_RGB8, "GL_RGB8"},
      {GL_RGBA8, "GL_RGBA8"},
      {GL_SRGB8_ALPHA8, "GL_SRGB8_ALPHA8"},
      {GL_RGBA16F, "GL_RGBA16F"},
      {GL_RGBA32F, "GL_RGBA32F"},
      {GL_R8, "GL_R8"},
      {GL_RG8, "GL_RG8"},
      {GL_DEPTH_COMPONENT, "GL_DEPTH_COMPONENT"},
      {GL_DEPTH_COMPONENT16, "GL_DEPTH_COMPONENT16"},
      {GL_DEPTH_COMPONENT24, "GL_DEPTH_COMPONENT24"},
      {GL_DEPTH_COMPONENT32F, "GL_DEPTH_COMPONENT32F"},
      {GL_DEPTH24_STENCIL8, "GL_DEPTH24_STENCIL8"},
      {GL_DEPTH32F_STENCIL8, "GL_DEPTH32F_STENCIL8"},
  };
  auto found = names.find(value);
  if (found != names.end()) return found->second;
  // Values not in the map print as 0x followed by at least four upper-case hex digits; sixteen
  // bytes hold the longest form, eight digits.
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

// Eyes are always written as [1, 2], whatever the draws hold. Elements are separated by commas
// with none after the last, so an empty list gives an empty array. depthRange is written only for
// targets whose depth picture was taken.
std::string FrameJson(const FrameAnalysisRecord& r) {
  std::string s = "{\n  \"folder\": " + JsonText(r.folderName) + ",\n  \"gameFolder\": " + JsonText(r.gameFolder) +
                  ",\n  \"eyes\": [1, 2],\n  \"sizeLimitMB\": " + Number(r.sizeLimitMB) +
                  ", \"sizeLimitReached\": " + Flag(r.sizeLimitReached) + ",\n  \"draws\": [\n";
  for (size_t i = 0; i < r.draws.size(); ++i) s += JsonDraw(r.draws[i]) + (i + 1 < r.draws.size() ? ",\n" : "\n");
  s += "  ],\n  \"targets\": [\n";
  for (size_t i = 0; i < r.targets.size(); ++i) {
    const AnalysedTarget& t = r.targets[i];
    s += "    {\"eye\": " + std::to_string(t.eye) + ", \"framebuffer\": " + std::to_string(t.framebuffer) +
         ", \"width\": " + std::to_string(t.width) + ", \"height\": " + std::to_string(t.height) +
         ", \"lastDraw\": " + std::to_string(t.lastDraw) +
         ", \"color\": " + (t.color.empty() ? std::string("null") : JsonText(t.color)) +
         ", \"depth\": " + (t.depth.empty() ? std::string("null") : JsonText(t.depth));
    if (!t.depth.empty()) s += ", \"depthRange\": [" + Number(t.depthNear) + ", " + Number(t.depthFar) + "]";
    s += std::string("}") + (i + 1 < r.targets.size() ? ",\n" : "\n");
  }
  s += "  ],\n  \"textures\": [\n";
  for (size_t i = 0; i < r.textures.size(); ++i)
    s += "    " + JsonTexture(r.textures[i]) + (i + 1 < r.textures.size() ? ",\n" : "\n");
  return s + "  ]\n}\n";
}

// The sets remove duplicates and sort, so each program and each shader CRC gets exactly one filter
// however many draws share it.
std::string FrameIndexHtml(const FrameAnalysisRecord& r, std::string_view pageTemplate) {
  std::set<uint32_t> programs, crcs;
  for (const AnalysedDraw& d : r.draws) {
    programs.insert(d.program);
    if (d.vertex.known) crcs.insert(d.vertex.crc);
    if (d.fragment.known) crcs.insert(d.fragment.crc);
  }
  // The filter anchors are placed in front of the draws table as its siblings. The rule
  // #f-key:target ~ table.draws only works if the targeted span comes before the table under the
  // same parent, so moving the anchors elsewhere would stop the filters from working.
  std::string style, filters, anchors = "<span id=\"all\"></span>\n";
  // Each filter adds three matching pieces under one key: a CSS rule that shows rows carrying the
  // key as a class, a link to #f-key, and the span that link targets. For program 7 the key is p7.
  auto add = [&](const std::string& key, const std::string& label) {
    style += "#f-" + key + ":target ~ table.draws tbody tr." + key + " { display: table-row; }\n";
    filters += "<a href=\"#f-" + key + "\">" + label + "</a>\n";
    anchors += "<span class=\"filter\" id=\"f-" + key + "\"></span>\n";
  };
  for (uint32_t p : programs) add("p" + std::to_string(p), "program " + std::to_string(p));
  for (uint32_t c : crcs) add("c" + Hex(c), "CRC " + Hex(c));

  std::string targets = "<table class=\"targets\">\n<thead><tr><th>eye</th><th>target</th><th>size</th>"
                        "<th>last draw</th><th>colour</th><th>depth</th></tr></thead>\n<tbody>\n";
  for (const AnalysedTarget& t : r.targets) {
    const std::string name = t.framebuffer ? "framebuffer " + std::to_string(t.framebuffer) : std::string("window");
    // A lastDraw of -1 means no draw went into the target and shows a dash; any other value links
    // to that draw's row id.
    targets += "<tr><td>" + std::to_string(t.eye) + "</td><td>" + name + "</td><td>" + std::to_string(t.width) + "x" +
               std::to_string(t.height) + "</td><td>" +
               (t.lastDraw >= 0 ? "<a href=\"#draw" + std::to_string(t.lastDraw) + "\">" + std::to_string(t.lastDraw) + "</a>"
                                : std::string("&ndash;")) +
               "</td><td>" + Thumbnail(t.color, name + " colour") + "</td><td>" + Thumbnail(t.depth, name + " depth") +
               "</td></tr>\n";
  }
  targets += "</tbody>\n</table>";

  std::string draws = anchors + "<table class=\"draws\">\n<thead><tr><th>#</th><th>eye</th><th>call</th>"
                                "<th>program</th><th>vertex shader</th><th>fragment shader</th><th>stereo uniforms</th>"
                                "<th>hunting</th><th>framebuffer</th><th>textures</th><th>viewport</th>"
                                "<th>after the draw</th></tr></thead>\n<tbody>\n";
  for (const AnalysedDraw& d : r.draws) draws += DrawRow(d);
  draws += "</tbody>\n</table>";

  std::string summary = std::to_string(r.draws.size()) + " draws in the two eyes of one frame of " + Html(r.gameFolder) +
                        ", " + std::to_string(r.textures.size()) + " sampled textures. Facts for tools: " +
                        "<a href=\"frame.json\">frame.json</a>.";
  if (r.sizeLimitReached)
    summary += " The pictures after each draw stop where FrameAnalysisSizeLimit (" + Number(r.sizeLimitMB) +
               " MB) was reached.";

  // Placeholders are filled one after another. A placeholder missing from the template simply
  // leaves that part out of the page.
  std::string page(pageTemplate);
  page = Replace(page, "{{title}}", Html(r.folderName));
  page = Replace(page, "{{summary}}", summary);
  page = Replace(page, "{{filterStyle}}", style);
  page = Replace(page, "{{filters}}", filters);
  page = Replace(page, "{{targets}}", targets);
  page = Replace(page, "{{draws}}", draws);
  return page;
}

std::string_view FrameIndexTemplate() { return kFrameIndexTemplate; }

// Returns empty for a non-positive size, a channel count other than 1 or 4, or null rows. The rows
// are flipped while copying, because OpenGL gives the bottom row first and PNG stores the top row
// first: with height 3, output row 0 comes from input row 2. The encoder hands its output to the
// callback in pieces, each appended to out, and a failed encode clears what was appended.
std::vector<uint8_t> EncodePng(int width, int height, int channels, const uint8_t* rows) {
  std::vector<uint8_t> out;
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 4) || !rows) return out;
  const size_t stride = static_cast<size_t>(width) * channels;
  std::vector<uint8_t> topDown(stride * height);
  for (int y = 0; y < height; ++y)
    std::copy(rows + stride * (height - 1 - y), rows + stride * (height - y), topDown.begin() + stride * y);
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<uint8_t*>(data);
    static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                         bytes + size);
  };
  if (!stbi_write_png_to_func(append, &out, width, height, channels, topDown.data(), static_cast<int>(stride)))
    out.clear();
  return out;
}

// The first pass finds the range over values below 1.0. The test !(d < 1.0f) also skips NaN, so
// NaN pixels are drawn white like the far plane.
std::vector<uint8_t> DepthToGrey(const std::vector<float>& depth, float& nearest, float& farthest) {
  nearest = 1.0f;
  farthest = 0.0f;
  for (float d : depth) {
    if (!(d < 1.0f)) continue;
    nearest = std::min(nearest, d);
    farthest = std::max(farthest, d);
  }
  // Every pixel starts white; only pixels inside the range are overwritten below.
  std::vector<uint8_t> grey(depth.size(), 255);
  if (nearest > farthest) {  // nothing but the far plane
    nearest = farthest = 1.0f;
    return grey;
  }
  // With nearest 0.2 and farthest 0.6, a depth of 0.4 gives t 0.5 and grey 112, and the farthest
  // value maps to 224. A span of 0 (a single depth value) draws every drawn pixel black.
  const float span = farthest - nearest;
  for (size_t i = 0; i < depth.size(); ++i) {
    const float d = depth[i];
    if (!(d < 1.0f)) continue;
    // The nearest black, the farthest drawn just short of the cleared white.
    const float t = span > 0.0f ? (d - nearest) / span : 0.0f;
    grey[i] = static_cast<uint8_t>(std::lround(t * 224.0f));
  }
  return grey;
}

}  // namespace sl
