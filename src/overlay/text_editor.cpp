/*
 * A syntax-colouring text editor widget for Dear ImGui that keeps its whole text in one UTF-8
 * string. Every edit goes through Apply, which calls Reindex to rebuild the line starts, the
 * longest line and the block-comment state each line starts in, and to drop all cached colours.
 * Replace wraps Apply with the undo history. ColourLine then colours lines only when Render draws
 * them or ColourAt asks, using the token rules that CompiledPatterns picks for the current
 * language. Render runs once per frame: it handles keyboard and mouse, draws the visible lines and
 * the cursor, and sets the scroll.
 */
#include "overlay/text_editor.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string_view>

#include "settings/log.h"
#include "settings/settings_keys.h"

namespace sl {
namespace {

// Tabs advance to the next multiple of this many cells, so a tab at visual column 5 takes 3 cells.
constexpr int kTabSize = 4;

// UTF-8 continuation bytes have the top bits 10. Skipping or not counting them keeps offsets and
// columns on whole characters.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The C-like token patterns both languages share after their own comment patterns.
std::vector<std::pair<std::string, TextColour>> CLikePatterns() {
  // ColourLine takes the first pattern in list order that matches, so the hex rule comes before
  // the decimal number rule, which would otherwise take only the leading "0" of "0x1F". Each
  // string must be character for character one of the kRules patterns, or CompiledPatterns drops
  // it.
  return {
      {R"([ \t]*#[ \t]*[a-zA-Z_]+)", TextColour::Preprocessor},
      {R"(L?"(\\.|[^"])*")", TextColour::String},
      {R"('\\?[^']')", TextColour::CharLiteral},
      {R"(0[xX][0-9a-fA-F]+[uU]?[lL]?[lL]?)", TextColour::Number},
      {R"([+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]+)?[fF]?)", TextColour::Number},
      {R"(0[0-7]+[Uu]?[lL]?[lL]?)", TextColour::Number},
      {R"([+-]?[0-9]+[Uu]?[lL]?[lL]?)", TextColour::Number},
      {R"([a-zA-Z_][a-zA-Z0-9_]*)", TextColour::Identifier},
      {R"([\[\]\{\}\!\%\^\&\*\(\)\-\+\=\~\|\<\>\?\/\;\,\.])", TextColour::Punctuation},
  };
}

// Words in keywords are coloured Keyword and words in identifiers KnownIdentifier; a word is
// looked up exactly as typed unless the language is not case sensitive.
LanguageDefinition MakeGlsl() {
  LanguageDefinition d;
  d.name = "GLSL";
  for (const char* k :
       {"attribute", "const", "uniform", "varying", "buffer", "shared", "coherent", "volatile", "restrict",
        "readonly", "writeonly", "layout", "centroid", "flat", "smooth", "noperspective", "patch", "sample",
        "break", "continue", "do", "for", "while", "switch", "case", "default", "if", "else", "subroutine",
        "in", "out", "inout", "float", "double", "int", "void", "bool", "true", "false", "invariant", "precise",
        "discard", "return", "mat2", "mat3", "mat4", "dmat2", "dmat3", "dmat4", "mat2x2", "mat2x3", "mat2x4",
        "mat3x2", "mat3x3", "mat3x4", "mat4x2", "mat4x3", "mat4x4", "vec2", "vec3", "vec4", "ivec2", "ivec3",
        "ivec4", "bvec2", "bvec3", "bvec4", "dvec2", "dvec3", "dvec4", "uint", "uvec2", "uvec3", "uvec4",
        "lowp", "mediump", "highp", "precision", "sampler1D", "sampler2D", "sampler3D", "samplerCube",
        "sampler1DShadow", "sampler2DShadow", "samplerCubeShadow", "sampler1DArray", "sampler2DArray",
        "sampler2DArrayShadow", "isampler2D", "usampler2D", "sampler2DRect", "sampler2DMS", "samplerBuffer",
        "image2D", "struct", "gl_Position", "gl_FragCoord", "gl_FragColor", "gl_FragData", "gl_FragDepth",
        "gl_VertexID", "gl_InstanceID", "gl_PointSize", "gl_ClipDistance"})
    d.keywords.insert(k);
  // Built-in functions go into the identifiers map with a description, so they are coloured
  // KnownIdentifier unless the same word is also a keyword.
  for (const char* f :
       {"radians", "degrees", "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "pow", "exp",
        "log", "exp2", "log2", "sqrt", "inversesqrt", "abs", "sign", "floor", "trunc", "round", "ceil", "fract",
        "mod", "modf", "min", "max", "clamp", "mix", "step", "smoothstep", "isnan", "isinf", "length", "distance",
        "dot", "cross", "normalize", "faceforward", "reflect", "refract", "matrixCompMult", "outerProduct",
        "transpose", "determinant", "inverse", "lessThan", "lessThanEqual", "greaterThan", "greaterThanEqual",
        "equal", "notEqual", "any", "all", "not", "texture", "textureLod", "textureOffset", "texelFetch",
        "textureSize", "textureGrad", "texture2D", "texture2DLod", "texture2DProj", "textureCube", "shadow2D",
        "dFdx", "dFdy", "fwidth", "main"})
    d.identifiers.emplace(f, "Built-in function");
  // The comment pattern comes first, so "//" is taken as a comment and not as two '/' punctuation
  // tokens.
  d.tokenPatterns = {{R"(//.*)", TextColour::Comment}};
  for (auto& p : CLikePatterns()) d.tokenPatterns.push_back(p);
  return d;
}

LanguageDefinition MakeSettingsFile() {
  LanguageDefinition d;
  d.name = "Stereoloom.ini";
  // Case sensitive, so ColourLine looks keys up without lowering them.
  d.caseSensitive = true;
  // Every key the library reads, numbered families written out.
  for (const std::string& k : SettingsKeyNames()) d.keywords.insert(k);
  // Section names and value words of the settings file, coloured as known identifiers.
  for (const char* w : {"General", "Global_3D_Settings", "Global_Settings_3D_Vision", "Depth_3D", "Geometry_3D",
                        "Legacy_OpenGL_Calls", "Key_Settings", "End", "Shader_Stereo_Injection",
                        "Stereo_Custom_Params", "true", "false", "insert", "replace", "auto", "Auto", "MONO_EYE",
                        "RIGHT_EYE", "LEFT_EYE", "once", "toggle", "hold", "Texture", "Renderbuffer", "Raw",
                        "Linear", "Logarithmic", "InverseRaw", "InverseLinear", "InverseLogarithmic"})
    d.identifiers.emplace(w, "Built-in function");
  // Both "//" and ';' start a comment to the end of the line, and both come before the C-like
  // patterns, where ';' would otherwise match as punctuation.
  d.tokenPatterns = {{R"(//.*)", TextColour::Comment}, {R"(;.*)", TextColour::Comment}};
  for (auto& p : CLikePatterns()) d.tokenPatterns.push_back(p);
  return d;
}

// Maps each colour class to an RGBA draw colour. Both comment kinds share one green, and any other
// class falls back to the light grey of plain text.
ImU32 Palette(TextColour colour) {
  switch (colour) {
    case TextColour::Keyword: return IM_COL32(86, 156, 214, 255);
    case TextColour::Number: return IM_COL32(181, 206, 168, 255);
    case TextColour::String: return IM_COL32(214, 157, 133, 255);
    case TextColour::CharLiteral: return IM_COL32(230, 180, 100, 255);
    case TextColour::Punctuation: return IM_COL32(220, 220, 220, 255);
    case TextColour::Preprocessor: return IM_COL32(190, 130, 230, 255);
    case TextColour::Identifier: return IM_COL32(230, 230, 230, 255);
    case TextColour::KnownIdentifier: return IM_COL32(78, 201, 176, 255);
    case TextColour::Comment:
    case TextColour::MultiLineComment: return IM_COL32(106, 153, 85, 255);
    default: return IM_COL32(230, 230, 230, 255);
  }
}

bool StartsWith(const std::string& text, size_t at, const std::string& prefix) {
  // An empty prefix never matches, so a language with no block comment markers never enters the
  // comment state in Reindex or ColourLine.
  return !prefix.empty() && text.compare(at, prefix.size(), prefix) == 0;
}

std::string Lower(std::string s) {
  // Only used on words the identifier rule matched, which are ASCII letters, digits and
  // underscores.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool HexDigit(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The underscore counts as a letter, as in C identifiers.
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Only spaces and tabs are blanks; line breaks never reach the scanners because each match stops
// at the line end.
bool Blank(char c) { return c == ' ' || c == '\t'; }

// The token patterns the languages use, each matched by a scanner of its own: one pass over
// the characters it takes, no recursion (std::regex recurses once per character and
// overflows a game thread's stack on a long line). The expression each one stands for:
const struct {
  // Compared verbatim with a language's pattern strings to find the scanner for it.
  const char* pattern;
  // Selects the case in MatchTokenRule that scans this pattern.
  TokenRule rule;
} kRules[] = {
    {R"(//.*)", TokenRule::LineComment},
    {R"(;.*)", TokenRule::SemicolonComment},
    {R"([ \t]*#[ \t]*[a-zA-Z_]+)", TokenRule::Preprocessor},
    {R"(L?"(\\.|[^"])*")", TokenRule::String},
    {R"('\\?[^']')", TokenRule::CharLiteral},
    {R"(0[xX][0-9a-fA-F]+[uU]?[lL]?[lL]?)", TokenRule::HexNumber},
    {R"([+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]+)?[fF]?)", TokenRule::Number},
    {R"(0[0-7]+[Uu]?[lL]?[lL]?)", TokenRule::OctalNumber},
    {R"([+-]?[0-9]+[Uu]?[lL]?[lL]?)", TokenRule::Integer},
    {R"([a-zA-Z_][a-zA-Z0-9_]*)", TokenRule::Identifier},
    {R"([\[\]\{\}\!\%\^\&\*\(\)\-\+\=\~\|\<\>\?\/\;\,\.])", TokenRule::Punctuation},
};

// [uU]?[lL]?[lL]? after a number.
size_t Suffixes(const std::string& t, size_t k, size_t end) {
  // For "10ull" the digits end at 2, the 'u' moves k to 3 and the two 'l's to 5.
  if (k < end && (t[k] == 'u' || t[k] == 'U')) ++k;
  for (int n = 0; n < 2 && k < end && (t[k] == 'l' || t[k] == 'L'); ++n) ++k;
  return k;
}

// Returns the first index at or after k that is not a digit, or end.
size_t Digits(const std::string& t, size_t k, size_t end) {
  while (k < end && Digit(t[k])) ++k;
  return k;
}

}  // namespace

// Length of the token of `rule` at `i` in [i, end), 0 when it does not match there; the same
// as the rule's expression matched at `i` would take.
size_t MatchTokenRule(TokenRule rule, const std::string& t, size_t i, size_t end) {
  // end is the exclusive end of the line, so no token reaches past its line.
  if (i >= end) return 0;
  size_t k = i;
  switch (rule) {
    // A line comment takes everything from "//" to the end of the line.
    case TokenRule::LineComment: return t.compare(i, 2, "//") == 0 && i + 2 <= end ? end - i : 0;
    case TokenRule::SemicolonComment: return t[i] == ';' ? end - i : 0;
    // Leading blanks belong to the token. For "#  include <x>", k passes '#' to 1, the blanks to 3
    // and the letters to 10, so 10 is returned.
    case TokenRule::Preprocessor: {
      while (k < end && Blank(t[k])) ++k;
      if (k >= end || t[k] != '#') return 0;
      ++k;
      while (k < end && Blank(t[k])) ++k;
      const size_t word = k;
      while (k < end && Letter(t[k])) ++k;
      return k > word ? k - i : 0;
    }
    // An optional L prefix, then the opening quote.
    case TokenRule::String: {
      if (t[k] == 'L') ++k;
      if (k >= end || t[k] != '"') return 0;
      // Escapes first; when no quote closes that way, the expression would take a backslash as
      // a plain character and close at the last escaped quote.
      size_t lastEscapedQuote = 0;
      // A backslash and the character after it are skipped together, so \" does not close the
      // string.
      for (++k; k < end;) {
        if (t[k] == '\\' && k + 1 < end) {
          if (t[k + 1] == '"') lastEscapedQuote = k + 1;
          k += 2;
        } else if (t[k] == '"') {
          return k + 1 - i;
        } else {
          ++k;
        }
      }
      // For the line text "a\" the quote after the backslash is the last escaped quote and ends
      // the token. With no escaped quote an unclosed string matches nothing, and the '"' stays
      // uncoloured.
      return lastEscapedQuote ? lastEscapedQuote + 1 - i : 0;
    }
    case TokenRule::CharLiteral:
      if (t[i] != '\'') return 0;
      // 'a' is 3 bytes long and '\n' is 4. The closing quote must lie before end.
      if (i + 3 < end && t[i + 1] == '\\' && t[i + 2] != '\'' && t[i + 3] == '\'') return 4;
      if (i + 2 < end && t[i + 1] != '\'' && t[i + 2] == '\'') return 3;
      return 0;
    case TokenRule::HexNumber: {
      // At least one hex digit must follow "0x", so "0x" alone is left to the other rules.
      if (i + 2 >= end || t[i] != '0' || (t[i + 1] != 'x' && t[i + 1] != 'X') || !HexDigit(t[i + 2])) return 0;
      k = i + 2;
      while (k < end && HexDigit(t[k])) ++k;
      return Suffixes(t, k, end) - i;
    }
    // An optional sign, then digits with an optional fraction, or a '.' followed by digits.
    // "-2.5e+3f" gives 8.
    case TokenRule::Number: {
      if (t[k] == '+' || t[k] == '-') ++k;
      if (k < end && Digit(t[k])) {
        k = Digits(t, k, end);
        if (k < end && t[k] == '.') k = Digits(t, k + 1, end);
      } else if (k + 1 < end && t[k] == '.' && Digit(t[k + 1])) {
        k = Digits(t, k + 1, end);
      } else {
        return 0;
      }
      if (k < end && (t[k] == 'e' || t[k] == 'E')) {
        size_t e = k + 1;
        if (e < end && (t[e] == '+' || t[e] == '-')) ++e;
        // The exponent is taken only when digits follow it, so for "1e" the token is just "1" and
        // the 'e' is left over.
        if (e < end && Digit(t[e])) k = Digits(t, e, end);
      }
      if (k < end && (t[k] == 'f' || t[k] == 'F')) ++k;
      return k - i;
    }
    case TokenRule::OctalNumber: {
      // A leading 0 followed by at least one digit from 0 to 7.
      if (t[i] != '0' || i + 1 >= end || t[i + 1] < '0' || t[i + 1] > '7') return 0;
      k = i + 1;
      while (k < end && t[k] >= '0' && t[k] <= '7') ++k;
      return Suffixes(t, k, end) - i;
    }
    case TokenRule::Integer: {
      // An optional sign and at least one digit, then the suffixes.
      if (t[k] == '+' || t[k] == '-') ++k;
      if (k >= end || !Digit(t[k])) return 0;
      return Suffixes(t, Digits(t, k, end), end) - i;
    }
    case TokenRule::Identifier: {
      if (!Letter(t[i])) return 0;
      // A letter or underscore, then letters, digits and underscores.
      for (k = i + 1; k < end && (Letter(t[k]) || Digit(t[k]));) ++k;
      return k - i;
    }
    case TokenRule::Punctuation:
      // The same characters as the bracket expression in the pattern; each one is a token of
      // length 1.
      return std::string_view("[]{}!%^&*()-+=~|<>?/;,.").find(t[i]) != std::string_view::npos ? 1 : 0;
  }
  // Reached only for a rule value not listed above.
  return 0;
}

namespace {

// The rules of a language's patterns, once per language, shared by every editor.
const std::vector<std::pair<TokenRule, TextColour>>& CompiledPatterns(const LanguageDefinition& language) {
  // Lookups and insertions are serialised so editors on several threads can share the cache.
  static std::mutex mutex;
  // Keyed by the definition's address, so a definition must stay alive and at one address as long
  // as editors use it. std::map nodes do not move when others are inserted, so returned references
  // stay valid.
  static std::map<const LanguageDefinition*, std::vector<std::pair<TokenRule, TextColour>>> compiled;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = compiled.find(&language);
  if (found != compiled.end()) return found->second;
  // The entry is created and filled under the lock, so a second caller finds it complete.
  auto& rules = compiled[&language];
  for (const auto& [pattern, colour] : language.tokenPatterns) {
    const auto* rule = std::find_if(std::begin(kRules), std::end(kRules),
                                    [&](const auto& r) { return pattern == r.pattern; });
    // A pattern with no scanner is logged and skipped, so text it would have coloured falls to the
    // later rules or stays Default.
    if (rule == std::end(kRules)) {
      WriteLog("Text editor: token pattern %s of %s is not one the editor knows; left out", pattern.c_str(),
               language.name.c_str());
      continue;
    }
    rules.emplace_back(rule->rule, colour);
  }
  return rules;
}

}  // namespace

const LanguageDefinition& GlslLanguage() {
  // Built once on first call, and thread-safe under C++11 static initialisation. Its fixed address
  // is the key CompiledPatterns caches on.
  static const LanguageDefinition definition = MakeGlsl();
  return definition;
}

const LanguageDefinition& SettingsFileLanguage() {
  static const LanguageDefinition definition = MakeSettingsFile();
  return definition;
}

TextEditor::TextEditor() { Reindex(); }
TextEditor::~TextEditor() = default;

void TextEditor::SetLanguageDefinition(const LanguageDefinition& language) {
  // Setting the same definition again keeps the cached colours.
  if (language_ == &language) return;
  language_ = &language;
  // compiled_ must be set before Reindex and ColourLine use the language.
  compiled_ = &CompiledPatterns(language);
  Reindex();
}

// Loading text clears the undo history, so Undo cannot go back past the loaded text, and puts the
// cursor at the start.
void TextEditor::SetText(const std::string& text) {
  text_ = text;
  anchor_ = cursor_ = 0;
  preferredColumn_ = 0;
  undo_.clear();
  undoIndex_ = 0;
  lastWasTyping_ = false;
  Reindex();
}

// Decided by the first newline only: "\r\n" if it is preceded by '\r', otherwise "\n", which is
// also the result for text with no newline. Type writes new lines in this style.
const char* TextEditor::LineEnding() const {
  const size_t lf = text_.find('\n');
  return lf != std::string::npos && lf > 0 && text_[lf - 1] == '\r' ? "\r\n" : "\n";
}

// Runs after every edit, costs one pass over the text, and drops every cached line colour so
// ColourLine recolours lines lazily.
void TextEditor::Reindex() {
  lineStarts_.assign(1, 0);
  for (size_t i = 0; i < text_.size(); ++i)
    if (text_[i] == '\n') lineStarts_.push_back(i + 1);
  const size_t lines = lineStarts_.size();
  lineColours_.assign(lines, {});
  lineColoured_.assign(lines, false);
  lineStartsInComment_.assign(lines, false);
  longestLine_ = 0;
  // longestLine_ is in bytes, not cells, and only sets how far Render lets the view scroll
  // sideways.
  for (size_t l = 0; l < lines; ++l) longestLine_ = std::max(longestLine_, LineEnd(l) - lineStarts_[l]);
  if (!language_) return;
  // Block comments span lines: one cheap scan gives each line's starting state (strings and
  // line comments do not open one).
  const std::string& open = language_->commentStart;
  const std::string& close = language_->commentEnd;
  bool inComment = false;
  size_t line = 0;
  // A quoted string is skipped so that a comment opener inside it opens nothing. It stops at a
  // line break, so an unclosed quote does not hide openers on later lines. Inside a comment only
  // the closing marker is looked for.
  for (size_t i = 0; i < text_.size();) {
    const char c = text_[i];
    if (inComment) {
      if (StartsWith(text_, i, close)) {
        inComment = false;
        i += close.size();
        continue;
      }
    } else if (StartsWith(text_, i, open)) {
      inComment = true;
      i += open.size();
      continue;
    } else if (c == '"') {
      // A backslash skips the next character unless it is a line break, so \" stays inside the
      // string.
      for (++i; i < text_.size() && text_[i] != '"' && text_[i] != '\n'; ++i)
        if (text_[i] == '\\' && i + 1 < text_.size() && text_[i + 1] != '\n') ++i;
      if (i < text_.size() && text_[i] == '"') ++i;
      continue;
    } else if (StartsWith(text_, i, "//")) {
      while (i < text_.size() && text_[i] != '\n') ++i;
      continue;
    }
    if (c == '\n' && ++line < lines) lineStartsInComment_[line] = inComment;
    ++i;
  }
}

size_t TextEditor::LineEnd(size_t line) const {
  if (line + 1 >= lineStarts_.size()) return text_.size();
  size_t end = lineStarts_[line + 1] - 1;  // the '\n'
  if (end > lineStarts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

// Clamps to the text, moves off the middle of a CRLF pair, and moves back to the first byte of a
// UTF-8 sequence, which has at most 3 continuation bytes.
size_t TextEditor::Snap(size_t offset) const {
  offset = std::min(offset, text_.size());
  if (offset > 0 && offset < text_.size() && text_[offset] == '\n' && text_[offset - 1] == '\r') --offset;
  for (int n = 0; n < 3 && offset > 0 && offset < text_.size() && IsContinuation(text_[offset]); ++n) --offset;
  return offset;
}

size_t TextEditor::Next(size_t offset) const {
  if (offset >= text_.size()) return text_.size();
  // A CRLF pair is one step, so the cursor never stops between its bytes.
  if (text_[offset] == '\r' && offset + 1 < text_.size() && text_[offset + 1] == '\n') return offset + 2;
  ++offset;
  for (int n = 0; n < 3 && offset < text_.size() && IsContinuation(text_[offset]); ++n) ++offset;
  return offset;
}

size_t TextEditor::Prev(size_t offset) const {
  if (offset == 0) return 0;
  offset = std::min(offset, text_.size());
  // Mirrors Next: it steps back over a whole CRLF or a whole UTF-8 sequence.
  if (offset >= 2 && text_[offset - 1] == '\n' && text_[offset - 2] == '\r') return offset - 2;
  --offset;
  for (int n = 0; n < 3 && offset > 0 && IsContinuation(text_[offset]); ++n) --offset;
  return offset;
}

std::pair<size_t, size_t> TextEditor::LineColumn(size_t offset) const {
  offset = std::min(offset, text_.size());
  // upper_bound finds the first line start past offset, and the line before it holds the offset.
  const size_t line = static_cast<size_t>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) -
                                          lineStarts_.begin()) - 1;
  size_t column = 0;
  // The column counts characters, with a tab as one; Render works out tab widths on its own.
  for (size_t i = lineStarts_[line]; i < offset; ++i)
    if (!IsContinuation(text_[i])) ++column;
  return {line, column};
}

size_t TextEditor::OffsetOf(size_t line, size_t column) const {
  if (line >= lineStarts_.size()) return text_.size();
  size_t offset = lineStarts_[line];
  const size_t end = LineEnd(line);
  // The column is clamped to the line end, so column 10 on a 3-character line gives the line end.
  // This lets MoveUp and MoveDown keep preferredColumn_ across short lines.
  for (size_t c = 0; c < column && offset < end; ++c) offset = Next(offset);
  return std::min(offset, end);
}

void TextEditor::SetCursor(size_t offset, bool extendSelection) {
  cursor_ = Snap(offset);
  if (!extendSelection) anchor_ = cursor_;
  // A horizontal move or click sets the column that vertical moves aim for. It also ends typing
  // merges and asks Render to scroll to the cursor.
  preferredColumn_ = LineColumn(cursor_).second;
  lastWasTyping_ = false;
  scrollToCursor_ = true;
}

void TextEditor::SetSelection(size_t anchor, size_t cursor) {
  // The first call sets anchor and cursor together, then the second moves only the cursor.
  SetCursor(anchor);
  SetCursor(cursor, true);
}

std::string TextEditor::SelectedText() const {
  // Works whichever way the selection was made.
  const size_t from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  return text_.substr(from, to - from);
}

void TextEditor::SelectAll() {
  anchor_ = 0;
  cursor_ = text_.size();
  lastWasTyping_ = false;
}

void TextEditor::Apply(size_t offset, size_t removeLength, const std::string& insert) {
  // A raw edit without undo. Reindex right after keeps the line index, comment states and colour
  // caches in step with the text.
  text_.replace(offset, removeLength, insert);
  Reindex();
}

void TextEditor::Replace(size_t from, size_t to, const std::string& text, bool mergeTyping) {
  if (from == to && text.empty()) return;
  // Callers pass from <= to, both within the text.
  const std::string removed = text_.substr(from, to - from);
  const size_t anchorBefore = anchor_, cursorBefore = cursor_;
  Apply(from, to - from, text);
  anchor_ = cursor_ = from + text.size();
  preferredColumn_ = LineColumn(cursor_).second;
  scrollToCursor_ = true;
  // A new edit drops any entries that could still be redone.
  undo_.resize(undoIndex_);
  // Characters typed one after the other are undone together, up to a blank or a new line;
  // a character is one UTF-8 sequence, whatever its length.
  const bool oneCharacter = !text.empty() && text.size() <= 4 && !IsContinuation(text[0]) &&
                            std::all_of(text.begin() + 1, text.end(), IsContinuation) &&
                            (text.size() == 1 || static_cast<unsigned char>(text[0]) >= 0xC0);
  // "é" is C3 A9: two bytes, a lead byte of at least 0xC0 and one continuation byte, so it counts
  // as one character. A lone continuation byte does not.
  const bool typing = mergeTyping && removed.empty() && oneCharacter && text[0] != ' ' && text[0] != '\t' &&
                      text[0] != '\n' && text[0] != '\r';
  // Typing "a" and then "b" at offset 10 gives the entry {10, "a"}. Then 11 equals 10 + 1, so it
  // becomes {10, "ab"} and one Undo removes both.
  if (typing && lastWasTyping_ && !undo_.empty()) {
    Edit& last = undo_.back();
    if (last.removed.empty() && last.offset + last.inserted.size() == from) {
      last.inserted += text;
      last.cursorAfter = cursor_;
      return;
    }
  }
  // Each entry stores what was removed and inserted at offset, the selection before it, and the
  // cursor after it, for Undo and Redo.
  undo_.push_back({from, removed, text, anchorBefore, cursorBefore, cursor_});
  undoIndex_ = undo_.size();
  lastWasTyping_ = typing;
}

// CRLF pairs collapse to '\n' and each '\n' is written in the text's own line ending; a lone '\r'
// is kept. The typed text replaces the selection.
void TextEditor::Type(const std::string& text) {
  std::string insert;
  insert.reserve(text.size());
  const char* ending = LineEnding();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n')
      insert += ending;
    else
      insert += text[i];
  }
  const size_t from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  Replace(from, to, insert, true);
}

void TextEditor::Backspace() {
  if (HasSelection()) {
    Replace(std::min(anchor_, cursor_), std::max(anchor_, cursor_), "", false);
  } else if (cursor_ > 0) {
    // Prev removes a whole CRLF or a whole UTF-8 character.
    Replace(Prev(cursor_), cursor_, "", false);
  }
}

void TextEditor::Delete() {
  if (HasSelection()) {
    Replace(std::min(anchor_, cursor_), std::max(anchor_, cursor_), "", false);
  } else if (cursor_ < text_.size()) {
    Replace(cursor_, Next(cursor_), "", false);
  }
}

std::string TextEditor::Cut() {
  // Empty when nothing is selected, and then the text is left unchanged.
  std::string cut = SelectedText();
  if (HasSelection()) Replace(std::min(anchor_, cursor_), std::max(anchor_, cursor_), "", false);
  return cut;
}

void TextEditor::Undo() {
  if (!CanUndo()) return;
  // Removes the inserted text, puts back the removed text and restores the selection from before
  // the edit.
  const Edit& e = undo_[--undoIndex_];
  Apply(e.offset, e.inserted.size(), e.removed);
  anchor_ = e.anchorBefore;
  cursor_ = e.cursorBefore;
  lastWasTyping_ = false;
  scrollToCursor_ = true;
}

void TextEditor::Redo() {
  if (!CanRedo()) return;
  const Edit& e = undo_[undoIndex_++];
  // Makes the edit again and leaves the cursor, with no selection, where the edit left it.
  Apply(e.offset, e.removed.size(), e.inserted);
  anchor_ = cursor_ = e.cursorAfter;
  lastWasTyping_ = false;
  scrollToCursor_ = true;
}

void TextEditor::MoveLeft(bool select) {
  // Without Shift, a selection collapses to its start instead of moving one character.
  if (HasSelection() && !select)
    SetCursor(std::min(anchor_, cursor_));
  else
    SetCursor(Prev(cursor_), select);
}

void TextEditor::MoveRight(bool select) {
  if (HasSelection() && !select)
    SetCursor(std::max(anchor_, cursor_));
  else
    SetCursor(Next(cursor_), select);
}

void TextEditor::MoveUp(bool select) {
  // preferredColumn_ is kept, not updated, so passing through a shorter line comes back to the
  // first column on longer ones.
  const size_t line = LineColumn(cursor_).first, column = preferredColumn_;
  // On the first line, Up goes to the start of the text.
  cursor_ = line == 0 ? 0 : OffsetOf(line - 1, column);
  if (!select) anchor_ = cursor_;
  lastWasTyping_ = false;
  scrollToCursor_ = true;
}

void TextEditor::MoveDown(bool select) {
  const size_t line = LineColumn(cursor_).first, column = preferredColumn_;
  // On the last line, Down goes to the end of the text.
  cursor_ = line + 1 >= lineStarts_.size() ? text_.size() : OffsetOf(line + 1, column);
  if (!select) anchor_ = cursor_;
  lastWasTyping_ = false;
  scrollToCursor_ = true;
}

// Home goes to the very start of the line, blanks included.
void TextEditor::MoveHome(bool select) { SetCursor(lineStarts_[LineColumn(cursor_).first], select); }
void TextEditor::MoveEnd(bool select) { SetCursor(LineEnd(LineColumn(cursor_).first), select); }

// Colours one line at most once between Reindex calls. Every byte starts as Default, including
// bytes no rule matches.
void TextEditor::ColourLine(size_t line) {
  if (line >= lineStarts_.size() || lineColoured_[line]) return;
  const size_t start = lineStarts_[line], end = LineEnd(line);
  std::vector<TextColour>& colours = lineColours_[line];
  colours.assign(end - start, TextColour::Default);
  lineColoured_[line] = true;
  if (!language_) return;
  const std::string& open = language_->commentStart;
  const std::string& close = language_->commentEnd;
  bool inComment = lineStartsInComment_[line];
  size_t i = start;
  while (i < end) {
    // A block comment runs from the state the line started in, or from an opening marker found
    // here.
    if (inComment || StartsWith(text_, i, open)) {
      size_t stop = inComment ? i : i + open.size();
      // Only this line is searched: an unclosed comment must not make every line read on to
      // the end of the text (the next line's state comes from Reindex).
      const size_t found = close.empty() || stop > end ? std::string::npos
                                                        : std::string_view(text_).substr(stop, end - stop).find(close);
      // An unclosed comment colours the rest of the line, and the next line's own starting state
      // comes from Reindex.
      stop = found == std::string::npos ? end : stop + found + close.size();
      inComment = found == std::string::npos;
      std::fill(colours.begin() + (i - start), colours.begin() + (stop - start), TextColour::MultiLineComment);
      i = stop;
      continue;
    }
    // Blanks stay Default and are never passed to the rules.
    if (text_[i] == ' ' || text_[i] == '\t') {
      ++i;
      continue;
    }
    bool matched = false;
    // The first rule in the language's order that matches wins.
    for (const auto& [rule, colour] : *compiled_) {
      const size_t length = MatchTokenRule(rule, text_, i, end);
      if (length == 0) continue;
      TextColour c = colour;
      // Identifiers are looked up as keywords first, then as known identifiers.
      if (c == TextColour::Identifier) {
        std::string word = text_.substr(i, length);
        if (!language_->caseSensitive) word = Lower(word);
        if (language_->keywords.count(word))
          c = TextColour::Keyword;
        else if (language_->identifiers.count(word))
          c = TextColour::KnownIdentifier;
      }
      std::fill(colours.begin() + (i - start), colours.begin() + (i - start + length), c);
      i += length;
      matched = true;
      break;
    }
    // A byte no rule takes, such as '@', a non-ASCII byte or an unclosed '"', is skipped one byte
    // at a time.
    if (!matched) ++i;
  }
}

TextColour TextEditor::ColourAt(size_t offset) {
  if (offset >= text_.size()) return TextColour::Default;
  const size_t line = LineColumn(offset).first;
  ColourLine(line);
  const size_t at = offset - lineStarts_[line];
  // Line-break bytes lie past the line's colour vector and read as Default.
  return at < lineColours_[line].size() ? lineColours_[line][at] : TextColour::Default;
}

// Only one key action is handled per frame, in the order below. Ctrl held with Alt does not count
// as Ctrl, so characters typed with both still reach the text.
void TextEditor::HandleKeyboard() {
  ImGuiIO& io = ImGui::GetIO();
  const bool shift = io.KeyShift, ctrl = io.KeyCtrl && !io.KeyAlt;
  auto pressed = [](ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    // A negative index means the key has no mapping, which is read as not pressed.
    return index >= 0 && ImGui::IsKeyPressed(index);
  };
  const size_t line = LineColumn(cursor_).first;
  if (ctrl && pressed(ImGuiKey_Z)) {
    shift ? Redo() : Undo();
  } else if (ctrl && pressed(ImGuiKey_Y)) {
    Redo();
  } else if (ctrl && pressed(ImGuiKey_A)) {
    SelectAll();
  } else if (ctrl && pressed(ImGuiKey_C)) {
    if (HasSelection()) ImGui::SetClipboardText(Copy().c_str());
  } else if (ctrl && pressed(ImGuiKey_X)) {
    if (HasSelection()) ImGui::SetClipboardText(Cut().c_str());
  } else if (ctrl && pressed(ImGuiKey_V)) {
    if (const char* clip = ImGui::GetClipboardText()) Paste(clip);
  } else if (pressed(ImGuiKey_LeftArrow)) {
    MoveLeft(shift);
  } else if (pressed(ImGuiKey_RightArrow)) {
    MoveRight(shift);
  } else if (pressed(ImGuiKey_UpArrow)) {
    MoveUp(shift);
  } else if (pressed(ImGuiKey_DownArrow)) {
    MoveDown(shift);
  } else if (pressed(ImGuiKey_PageUp) || pressed(ImGuiKey_PageDown)) {
    const bool up = pressed(ImGuiKey_PageUp);
    // The page is the window height in lines, at least 1: 400 px at 20 px a line moves 20 lines.
    const size_t page = std::max<size_t>(1, static_cast<size_t>(ImGui::GetWindowHeight() /
                                                                std::max(1.0f, ImGui::GetTextLineHeightWithSpacing())));
    const size_t target = up ? (line > page ? line - page : 0) : std::min(line + page, lineStarts_.size() - 1);
    cursor_ = OffsetOf(target, preferredColumn_);
    if (!shift) anchor_ = cursor_;
    scrollToCursor_ = true;
  } else if (pressed(ImGuiKey_Home)) {
    ctrl ? SetCursor(0, shift) : MoveHome(shift);
  } else if (pressed(ImGuiKey_End)) {
    ctrl ? SetCursor(text_.size(), shift) : MoveEnd(shift);
  } else if (pressed(ImGuiKey_Backspace)) {
    Backspace();
  } else if (pressed(ImGuiKey_Delete)) {
    Delete();
  } else if (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter)) {
    Type("\n");
  } else if (pressed(ImGuiKey_Tab)) {
    Type("\t");
  }
  // While Ctrl is down, queued characters are neither typed nor removed from the queue.
  if (ctrl) return;
  std::string typed;
  // Each ImWchar is encoded as UTF-8 in up to three bytes: 0xE9 becomes C3 A9.
  for (ImWchar c : io.InputQueueCharacters) {
    if (c < 32 || c == 127) continue;  // control characters come as keys above
    if (c < 0x80) {
      typed += static_cast<char>(c);
    } else if (c < 0x800) {
      typed += static_cast<char>(0xC0 | (c >> 6));
      typed += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      typed += static_cast<char>(0xE0 | (c >> 12));
      typed += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      typed += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  for (size_t i = 0; i < typed.size();) {
    // One undo step per character typed (merged by Replace), whole UTF-8 sequences at a time.
    size_t n = 1;
    while (i + n < typed.size() && IsContinuation(typed[i + n])) ++n;
    // Each character goes through Type on its own, so Replace can merge a run into one undo step.
    Type(typed.substr(i, n));
    i += n;
  }
  // Removes the characters from ImGui's queue once they have been inserted.
  if (!typed.empty()) io.InputQueueCharacters.resize(0);
}

size_t TextEditor::OffsetAtPoint(const ImVec2& point, const ImVec2& origin, float charWidth,
                                 float lineHeight) const {
  // Points above the text give offset 0, and points below the last line give the end of the text.
  const float y = (point.y - origin.y) / lineHeight;
  if (y < 0) return 0;
  const size_t line = static_cast<size_t>(y);
  if (line >= lineStarts_.size()) return text_.size();
  const float column = (point.x - origin.x) / charWidth;
  size_t offset = lineStarts_[line];
  const size_t end = LineEnd(line);
  int visual = 0;
  while (offset < end) {
    const int width = text_[offset] == '\t' ? kTabSize - visual % kTabSize : 1;
    // A click past the middle of a cell lands after it. With 8 px cells, x = 11 px gives column
    // 1.375, which breaks before the second character; x = 13 px gives 1.625, which lands after
    // it. Tabs widen their cell.
    if (column < visual + width * 0.5f) break;
    visual += width;
    offset = Next(offset);
  }
  return offset;
}

void TextEditor::HandleMouse(const ImVec2& origin, float charWidth, float lineHeight) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // A click in the hovered window sets the cursor, with Shift extending the selection, and starts
  // a drag.
  if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0)) {
    const size_t at = OffsetAtPoint(mouse, origin, charWidth, lineHeight);
    if (ImGui::IsMouseDoubleClicked(0)) {
      // A double click selects the run of ASCII letters, digits and underscores around the click;
      // non-ASCII bytes end the run.
      auto word = [&](size_t i) {
        const unsigned char c = static_cast<unsigned char>(text_[i]);
        return std::isalnum(c) || c == '_';
      };
      size_t from = at, to = at;
      while (from > 0 && word(from - 1)) --from;
      while (to < text_.size() && word(to)) ++to;
      SetSelection(from, to);
    } else {
      SetCursor(at, ImGui::GetIO().KeyShift);
      selecting_ = true;
    }
  } else if (selecting_ && ImGui::IsMouseDown(0)) {
    // While the button is held the selection follows the mouse. The scroll request is dropped, so
    // dragging does not pull the view.
    SetCursor(OffsetAtPoint(mouse, origin, charWidth, lineHeight), true);
    scrollToCursor_ = false;
  } else if (!ImGui::IsMouseDown(0)) {
    selecting_ = false;
  }
}

// Each frame it opens the child window, takes input, draws the visible lines and the cursor, sizes
// the scroll area and scrolls to the cursor when asked.
void TextEditor::Render(const char* title, ImVec2 size, bool border) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(30, 30, 30, 255));
  ImGui::BeginChild(title, size, border, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoMove |
                                             ImGuiWindowFlags_NoNavInputs);
  ImFont* font = ImGui::GetFont();
  const float fontSize = ImGui::GetFontSize();
  // Every character is laid out as one cell as wide as '#', so columns map straight to pixels.
  const float charWidth = std::max(1.0f, font->CalcTextSizeA(fontSize, FLT_MAX, -1.0f, "#").x);
  const float lineHeight = std::max(1.0f, ImGui::GetTextLineHeightWithSpacing());
  const int digits = static_cast<int>(std::to_string(lineStarts_.size()).size());
  // The gutter is the digit count of the line count plus two cells: 1234 lines give 6 cells.
  const float gutter = charWidth * static_cast<float>(digits + 2);
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  const ImVec2 origin(corner.x + gutter, corner.y);

  const bool focused = ImGui::IsWindowFocused();
  if (focused) {
    // While the editor is focused it tells ImGui that keyboard and text input belong to it.
    ImGui::GetIO().WantCaptureKeyboard = true;
    ImGui::GetIO().WantTextInput = true;
    HandleKeyboard();
  }
  HandleMouse(origin, charWidth, lineHeight);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float scrollY = ImGui::GetScrollY();
  const float height = ImGui::GetWindowHeight();
  // Only lines in view are coloured and drawn, plus two extra lines for partly visible ones.
  const size_t first = static_cast<size_t>(std::max(0.0f, scrollY / lineHeight));
  const size_t last = std::min(lineStarts_.size(), first + static_cast<size_t>(height / lineHeight) + 2);
  const size_t selFrom = std::min(anchor_, cursor_), selTo = std::max(anchor_, cursor_);
  // Only the columns in the window are drawn: a line of 50,000 characters would otherwise give
  // one window hundreds of thousands of vertices.
  const float left = ImGui::GetWindowPos().x, right = left + ImGui::GetWindowWidth();
  // Large enough for any size_t line number.
  char number[24];
  for (size_t line = first; line < last; ++line) {
    ColourLine(line);
    const float y = origin.y + static_cast<float>(line) * lineHeight;
    // Line numbers are right-aligned to the gutter's digit count.
    std::snprintf(number, sizeof number, "%*zu", digits, line + 1);
    draw->AddText(ImVec2(corner.x, y), IM_COL32(120, 120, 120, 255), number);
    const size_t start = lineStarts_[line], end = LineEnd(line);
    int visual = 0;
    size_t i = start;
    while (i < end) {
      const size_t next = Next(i);
      const float x = origin.x + static_cast<float>(visual) * charWidth;
      const int width = text_[i] == '\t' ? kTabSize - visual % kTabSize : 1;
      // Cells past the right edge end the line, and cells left of the window are skipped, though
      // they still advance the visual column so tabs line up.
      if (x > right) break;
      if (x + static_cast<float>(width) * charWidth < left) {
        visual += width;
        i = next;
        continue;
      }
      // The selection is highlighted cell by cell, covering the full width of a tab.
      if (i >= selFrom && i < selTo)
        draw->AddRectFilled(ImVec2(x, y), ImVec2(x + width * charWidth, y + lineHeight),
                            IM_COL32(38, 79, 120, 255));
      // Blanks and '\r' draw nothing. A multi-byte character is drawn in the colour of its first
      // byte, since colours are indexed by byte.
      if (text_[i] != '\t' && text_[i] != ' ' && text_[i] != '\r')
        draw->AddText(font, fontSize, ImVec2(x, y), Palette(lineColours_[line][i - start]), text_.data() + i,
                      text_.data() + next);
      visual += width;
      i = next;
    }
    // A selected line break shows as one cell.
    if (i == end && end < text_.size() && end >= selFrom && end < selTo) {
      const float x = origin.x + static_cast<float>(visual) * charWidth;
      draw->AddRectFilled(ImVec2(x, y), ImVec2(x + charWidth, y + lineHeight), IM_COL32(38, 79, 120, 255));
    }
  }
  // The cursor.
  const auto [cursorLine, cursorColumn] = LineColumn(cursor_);
  // The cursor's x uses tab widths, which LineColumn does not count.
  int cursorVisual = 0;
  for (size_t i = lineStarts_[cursorLine]; i < cursor_; i = Next(i))
    cursorVisual += text_[i] == '\t' ? kTabSize - cursorVisual % kTabSize : 1;
  (void)cursorColumn;
  const float cx = origin.x + static_cast<float>(cursorVisual) * charWidth;
  const float cy = origin.y + static_cast<float>(cursorLine) * lineHeight;
  // The cursor blinks, shown for 0.6 s of each second while the editor is focused.
  if (focused && std::fmod(ImGui::GetTime(), 1.0) < 0.6)
    draw->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + 1.0f, cy + lineHeight), IM_COL32(255, 255, 255, 255));

  // The dummy sizes the scrollable area to every line and to the longest line plus two cells.
  ImGui::Dummy(ImVec2(gutter + static_cast<float>(longestLine_ + 2) * charWidth,
                      static_cast<float>(lineStarts_.size()) * lineHeight));
  if (scrollToCursor_) {
    scrollToCursor_ = false;
    const float top = cy - origin.y;
    if (top < scrollY) ImGui::SetScrollY(top);
    // Keeps one line of margin below the cursor. With a 400 px window, 20 px lines, scroll 0 and
    // the cursor top at 380, 400 > 380, so the scroll becomes 380 + 40 - 400 = 20.
    if (top + lineHeight > scrollY + height - lineHeight) ImGui::SetScrollY(top + 2 * lineHeight - height);
    const float left = cx - origin.x + gutter;
    const float scrollX = ImGui::GetScrollX(), width = ImGui::GetWindowWidth();
    // Horizontally the cursor is kept clear of the gutter on the left and four cells from the
    // right edge.
    if (left < scrollX + gutter) ImGui::SetScrollX(std::max(0.0f, left - gutter));
    if (left > scrollX + width - 4 * charWidth) ImGui::SetScrollX(left - width + 4 * charWidth);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

}  // namespace sl
