#include "shaders/auto_injection.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "shaders/injection.h"

namespace sl {
namespace {

enum class Kind : uint8_t { Identifier, Number, Punct, Directive };

// A token of the text; a preprocessor line is one token (up to and with its line feed) whose
// `name` is the directive word. Numbers and the operators no rule looks at are not kept:
// the token list is the pass's one large allocation.
struct Token {
  std::string_view name;  // directive word, the identifier or the punctuation itself
  uint32_t begin, end;
  Kind kind;
};

bool IdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IdentifierChar(char c) { return IdentifierStart(c) || (c >= '0' && c <= '9'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Length of a backslash line continuation at `i` (backslash, optional CR, LF), or 0.
size_t Continuation(std::string_view s, size_t i) {
  if (s[i] != '\\') return 0;
  if (i + 1 < s.size() && s[i + 1] == '\n') return 2;
  if (i + 2 < s.size() && s[i + 1] == '\r' && s[i + 2] == '\n') return 3;
  return 0;
}

// End of a "//" comment starting at `i`: its line feed (not consumed), continuations followed.
size_t LineCommentEnd(std::string_view s, size_t i) {
  while (i < s.size() && s[i] != '\n') {
    size_t k = Continuation(s, i);
    i += k ? k : 1;
  }
  return i;
}

// Just past the "*/" of a block comment starting at `i`, or the end of the text.
size_t BlockCommentEnd(std::string_view s, size_t i) {
  size_t close = s.find("*/", i + 2);
  return close == std::string_view::npos ? s.size() : close + 2;
}

size_t IdentifierEnd(std::string_view s, size_t i) {
  while (i < s.size() && IdentifierChar(s[i])) ++i;
  return i;
}

// Splits the text into tokens and collects the identifiers that matter (gl_Position and those
// that could take a stereo name, all starting "g"), preprocessor lines included: a macro may
// write gl_Position or take a name. Inside braces only the braces, "return" and the ";" ending
// a return are kept, which is all the rules read there: function bodies, the bulk of a shader,
// cost no memory.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) { Run(); }
  std::vector<Token> tokens;
  std::unordered_set<std::string_view> identifiers;
  // Why the structure read here may not be the one the compiler sees ("" when it is): the
  // shift could then miss an exit of main.
  std::string unsure;

 private:
  void Run() {
    bool lineStart = true;  // nothing but blanks and comments since the last line feed
    size_t i = 0;
    while (i < s_.size()) {
      const char c = s_[i];
      if (c == '\n') {
        lineStart = true;
        ++i;
      } else if (Blank(c)) {
        ++i;
      } else if (size_t k = Continuation(s_, i)) {
        i += k;
      } else if (c == '/' && i + 1 < s_.size() && s_[i + 1] == '/') {
        i = LineCommentEnd(s_, i);
      } else if (c == '/' && i + 1 < s_.size() && s_[i + 1] == '*') {
        i = BlockCommentEnd(s_, i);
      } else if (c == '#' && lineStart) {
        i = Directive(i);
        lineStart = true;
      } else {
        lineStart = false;
        i = Word(i);
      }
    }
  }

  size_t Directive(size_t begin) {
    if (depth_ > 0 && !tokens.empty() && tokens.back().kind == Kind::Identifier && tokens.back().name == "return")
      Unsure("a preprocessor line stands between a return and its ';'");
    size_t i = begin + 1;
    std::string_view name;
    std::string_view macro;     // the name a #define defines
    bool structural = false;    // its body holds a brace, main or return
    while (i < s_.size() && s_[i] != '\n') {
      if (size_t k = Continuation(s_, i)) {
        i += k;
      } else if (s_[i] == '/' && i + 1 < s_.size() && s_[i + 1] == '/') {
        i = LineCommentEnd(s_, i);
      } else if (s_[i] == '/' && i + 1 < s_.size() && s_[i + 1] == '*') {
        i = BlockCommentEnd(s_, i);  // may run on over line feeds, as the line goes on after it
      } else if (IdentifierStart(s_[i])) {
        size_t end = IdentifierEnd(s_, i);
        std::string_view word = s_.substr(i, end - i);
        if (name.empty()) {
          name = word;
        } else if (name == "define" && macro.empty()) {
          macro = word;
        } else if (name == "define") {
          structural |= word == "main" || word == "return";
        }
        Note(word);
        i = end;
      } else if (Digit(s_[i])) {
        i = IdentifierEnd(s_, i);  // 1e5, 0x1F, 330es never start an identifier
      } else {
        structural |= name == "define" && !macro.empty() && (s_[i] == '{' || s_[i] == '}');
        ++i;
      }
    }
    const size_t end = i < s_.size() ? i + 1 : i;
    Push(Kind::Directive, begin, end, name);
    if (structural) structuralMacros_.insert(macro);
    Conditional(name);
    return end;
  }

  // Braces must balance within each branch of a conditional block: otherwise the body read
  // here (all branches at once) is not the one the compiler is given.
  void Conditional(std::string_view name) {
    if (name == "if" || name == "ifdef" || name == "ifndef") {
      branchDepth_.push_back(depth_);
    } else if ((name == "elif" || name == "else" || name == "endif") && !branchDepth_.empty()) {
      if (depth_ != branchDepth_.back()) Unsure("braces do not balance within the branches of an #if block");
      depth_ = branchDepth_.back();
      if (name == "endif") branchDepth_.pop_back();
    }
  }

  void Unsure(std::string why) {
    if (unsure.empty()) unsure = std::move(why);
  }

  size_t Word(size_t i) {
    const char c = s_[i];
    if (IdentifierStart(c)) {
      size_t end = IdentifierEnd(s_, i);
      std::string_view word = s_.substr(i, end - i);
      Note(word);
      if (structuralMacros_.count(word))
        Unsure("the macro " + std::string(word) + " holds a brace, main or a return");
      if (depth_ == 0 || word == "return") Push(Kind::Identifier, i, end, word);
      return end;
    }
    if (Digit(c) || (c == '.' && i + 1 < s_.size() && Digit(s_[i + 1]))) {
      size_t end = i;
      while (end < s_.size()) {
        const char d = s_[end];
        if (IdentifierChar(d) || d == '.') {
          ++end;
        } else if ((d == '+' || d == '-') && (s_[end - 1] == 'e' || s_[end - 1] == 'E')) {
          ++end;
        } else {
          break;
        }
      }
      return end;  // no rule looks at numbers
    }
    static constexpr std::string_view kStructural = "{}();,[]";
    if (c == '{') ++depth_;
    const bool kept = c == '{' || c == '}' || (c == ';' && !tokens.empty() && tokens.back().name == "return") ||
                      (depth_ == 0 && kStructural.find(c) != std::string_view::npos);
    if (kept) Push(Kind::Punct, i, i + 1, s_.substr(i, 1));
    if (c == '}' && depth_ > 0) --depth_;
    return i + 1;
  }

  void Note(std::string_view word) {
    if (word[0] == 'g') identifiers.insert(word);
  }

  void Push(Kind kind, size_t begin, size_t end, std::string_view name) {
    tokens.push_back(Token{name, static_cast<uint32_t>(begin), static_cast<uint32_t>(end), kind});
  }

  std::string_view s_;
  int depth_ = 0;
  std::vector<int> branchDepth_;
  std::unordered_set<std::string_view> structuralMacros_;
};

bool Is(const Token& t, std::string_view text) {
  return t.kind != Kind::Directive && t.kind != Kind::Number && t.name == text;
}

bool HeaderDirective(std::string_view name) {
  return name == "version" || name == "extension" || name == "pragma" || name == "line" ||
         name == "define" || name == "undef" || name.empty();
}
bool OpensConditional(std::string_view name) { return name == "if" || name == "ifdef" || name == "ifndef"; }

// Where the stereo uniforms may be declared: after the leading #version, #extension, #pragma,
// #define lines and default precision statements, conditional blocks holding only those
// (the usual "#ifdef GL_ES / precision ... / #endif") included.
struct Header {
  size_t end = 0;              // insertion position
  bool es = false;             // "#version 100" or "#version ... es"
  bool floatPrecision = false; // a default float precision came before `end`
};

class Analysis {
 public:
  Analysis(std::string_view s, const std::vector<Token>& tokens) : s_(s), t_(tokens) {}

  Header ScanHeader() const {
    Header h;
    size_t i = 0;
    while (i < t_.size()) {
      const Token& tok = t_[i];
      if (tok.kind == Kind::Directive && HeaderDirective(tok.name)) {
        if (tok.name == "version") h.es = VersionIsEs(tok);
        h.end = tok.end;
        ++i;
      } else if (tok.kind == Kind::Directive && OpensConditional(tok.name)) {
        size_t close = 0;
        bool precision = false;
        if (!HeaderConditional(i, &close, &precision)) break;
        h.floatPrecision |= precision;
        h.end = t_[close].end;
        i = close + 1;
      } else if (Is(tok, "precision")) {
        size_t semicolon = StatementEnd(i);
        if (semicolon == t_.size()) break;
        h.floatPrecision |= PrecisionOfFloat(i, semicolon);
        h.end = t_[semicolon].end;
        i = semicolon + 1;
      } else {
        break;
      }
    }
    return h;
  }

  // Position just past the first default float precision statement at file scope, or npos.
  size_t FirstFloatPrecisionEnd() const {
    int depth = 0;
    for (size_t i = 0; i < t_.size(); ++i) {
      if (Is(t_[i], "{")) ++depth;
      if (Is(t_[i], "}")) depth = std::max(0, depth - 1);
      if (depth == 0 && Is(t_[i], "precision")) {
        size_t semicolon = StatementEnd(i);
        if (semicolon == t_.size()) break;  // no statement ends after this one: stop, stay linear
        if (PrecisionOfFloat(i, semicolon)) return t_[semicolon].end;
        i = semicolon;
      }
    }
    return std::string_view::npos;
  }

  // File-scope "uniform TYPE a, b;" declarations: calls `found(type, name)` for each name.
  template <typename Found>
  void UniformDeclarations(Found&& found) const {
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < t_.size(); ++i) {
      const Token& tok = t_[i];
      if (tok.kind == Kind::Directive) {
        if (start == i) start = i + 1;
        continue;
      }
      if (Is(tok, "{")) {
        ++depth;
      } else if (Is(tok, "}")) {
        if (depth > 0 && --depth == 0) start = i + 1;  // a function body ends its definition
      } else if (depth == 0 && Is(tok, ";")) {
        Declaration(start, i, found);
        start = i + 1;
      }
    }
  }

  // Token indexes of the opening and closing braces of every definition of main.
  std::vector<std::pair<size_t, size_t>> MainBodies(bool* unbalanced = nullptr) const {
    std::vector<std::pair<size_t, size_t>> bodies;
    int depth = 0;
    for (size_t i = 0; i < t_.size(); ++i) {
      if (Is(t_[i], "{")) ++depth;
      if (Is(t_[i], "}")) depth = std::max(0, depth - 1);
      if (depth != 0 || !Is(t_[i], "main") || i == 0 || !Is(t_[i - 1], "void")) continue;
      size_t k = NextCode(i + 1);
      if (k == t_.size() || !Is(t_[k], "(")) continue;
      k = NextCode(k + 1);
      if (k < t_.size() && Is(t_[k], "void")) k = NextCode(k + 1);
      if (k == t_.size() || !Is(t_[k], ")")) continue;
      k = NextCode(k + 1);
      if (k == t_.size() || !Is(t_[k], "{")) continue;  // a prototype
      size_t close = MatchingBrace(k);
      if (close == t_.size()) {  // unbalanced to the end: no later body can close either
        if (unbalanced) *unbalanced = true;
        break;
      }
      bodies.emplace_back(k, close);
      i = close;  // the body's braces are balanced: depth stays 0
    }
    return bodies;
  }

  // The ";" ending the statement that starts at token `i` (same brace level), or size().
  size_t StatementEnd(size_t i) const {
    int depth = 0;
    for (; i < t_.size(); ++i) {
      if (Is(t_[i], "{")) ++depth;
      if (Is(t_[i], "}") && --depth < 0) return t_.size();
      if (depth == 0 && Is(t_[i], ";")) return i;
    }
    return t_.size();
  }

 private:
  size_t NextCode(size_t i) const {
    while (i < t_.size() && t_[i].kind == Kind::Directive) ++i;
    return i;
  }

  size_t MatchingBrace(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < t_.size(); ++i) {
      if (Is(t_[i], "{")) ++depth;
      if (Is(t_[i], "}") && --depth == 0) return i;
    }
    return t_.size();
  }

  bool VersionIsEs(const Token& version) const {
    std::string_view line = s_.substr(version.begin, version.end - version.begin);
    size_t at = line.find("version") + 7;
    while (at < line.size() && Blank(line[at])) ++at;
    if (line.compare(at, 3, "100") == 0 && (at + 3 == line.size() || !IdentifierChar(line[at + 3]))) return true;
    for (size_t k = at; k + 1 < line.size(); ++k)
      if (line[k] == 'e' && line[k + 1] == 's' && !IdentifierChar(line[k - 1]) &&
          (k + 2 == line.size() || !IdentifierChar(line[k + 2])))
        return true;
    return false;
  }

  bool PrecisionOfFloat(size_t from, size_t semicolon) const {
    for (size_t i = from; i < semicolon; ++i)
      if (Is(t_[i], "float")) return true;
    return false;
  }

  // A conditional block at `open` holding only header material; `close` gets its #endif.
  bool HeaderConditional(size_t open, size_t* close, bool* floatPrecision) const {
    int depth = 0;
    for (size_t i = open; i < t_.size(); ++i) {
      const Token& tok = t_[i];
      if (tok.kind == Kind::Directive) {
        if (OpensConditional(tok.name)) {
          ++depth;
        } else if (tok.name == "endif") {
          if (--depth == 0) {
            *close = i;
            return true;
          }
        } else if (tok.name != "else" && tok.name != "elif" && !HeaderDirective(tok.name)) {
          return false;
        }
      } else if (Is(tok, "precision")) {
        size_t semicolon = StatementEnd(i);
        if (semicolon == t_.size()) return false;
        *floatPrecision |= PrecisionOfFloat(i, semicolon);
        i = semicolon;
      } else {
        return false;
      }
    }
    return false;
  }

  bool Qualifier(const Token& t) const {
    static constexpr std::string_view kWords[] = {"uniform", "highp", "mediump", "lowp", "const", "invariant"};
    for (std::string_view w : kWords)
      if (Is(t, w)) return true;
    return false;
  }

  // One file-scope statement [begin, semicolon): "[layout(...)] uniform [precision] TYPE NAME
  // [= value], NAME ...". Arrays and blocks are not the plain uniforms looked for.
  template <typename Found>
  void Declaration(size_t begin, size_t semicolon, Found& found) const {
    std::vector<size_t> code;
    for (size_t i = begin; i < semicolon; ++i)
      if (t_[i].kind != Kind::Directive) code.push_back(i);
    size_t k = 0;
    bool uniform = false;
    while (k < code.size()) {
      const Token& tok = t_[code[k]];
      if (Is(tok, "layout") && k + 1 < code.size() && Is(t_[code[k + 1]], "(")) {
        while (k < code.size() && !Is(t_[code[k]], ")")) ++k;
        ++k;
      } else if (Qualifier(tok)) {
        uniform |= Is(tok, "uniform");
        ++k;
      } else {
        break;
      }
    }
    if (!uniform || k >= code.size() || t_[code[k]].kind != Kind::Identifier) return;
    const std::string_view type = t_[code[k]].name;
    ++k;
    while (k < code.size()) {
      const Token& name = t_[code[k]];
      if (name.kind != Kind::Identifier) return;
      bool array = k + 1 < code.size() && Is(t_[code[k + 1]], "[");
      if (!array) found(type, name.name);
      // On to the next declarator: past an initializer or array size, at parenthesis level 0.
      int parens = 0;
      ++k;
      while (k < code.size() && !(parens == 0 && Is(t_[code[k]], ","))) {
        if (Is(t_[code[k]], "(") || Is(t_[code[k]], "[")) ++parens;
        if (Is(t_[code[k]], ")") || Is(t_[code[k]], "]")) --parens;
        ++k;
      }
      ++k;
    }
  }

  std::string_view s_;
  const std::vector<Token>& t_;
};

struct NameSlot {
  std::string* name;
  std::string_view type;
  bool declare = true;
};

// Each stereo name keeps its usual form unless the shader names it already: a file-scope
// uniform of the same type is shared, anything else makes us take a free numbered variant.
void ChooseNames(const Scanner& scan, const Analysis& analysis, std::vector<NameSlot>& slots) {
  std::vector<bool> matching(slots.size(), false);
  analysis.UniformDeclarations([&](std::string_view type, std::string_view name) {
    for (size_t i = 0; i < slots.size(); ++i)
      if (name == *slots[i].name && type == slots[i].type) matching[i] = true;
  });
  for (size_t i = 0; i < slots.size(); ++i) {
    std::string& name = *slots[i].name;
    if (!scan.identifiers.count(name)) continue;
    if (matching[i]) {
      slots[i].declare = false;
      continue;
    }
    const std::string base = name;
    for (int n = 1;; ++n) {
      name = base + "_" + std::to_string(n);
      if (!scan.identifiers.count(name)) break;
    }
  }
}

// The shift statement with the usual names changed to the chosen ones.
std::string RenameIdentifiers(std::string_view text, const StereoUniformNames& names) {
  const StereoUniformNames usual;
  const std::pair<const std::string*, const std::string*> map[] = {
      {&usual.eye, &names.eye},
      {&usual.separation, &names.separation},
      {&usual.convergence, &names.convergence},
      {&usual.customParams, &names.customParams},
      {&usual.screenInfo, &names.screenInfo},
      {&usual.enabled, &names.enabled}};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!IdentifierStart(text[i]) || (i > 0 && IdentifierChar(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    size_t end = IdentifierEnd(text, i);
    std::string_view word = text.substr(i, end - i);
    const std::string* with = nullptr;
    for (const auto& [from, to] : map)
      if (word == *from) with = to;
    out.append(with ? std::string_view(*with) : word);
    i = end;
  }
  return out;
}

// The texts inserted live in the caller: a shader with many returns makes no copy per return.
struct Insertion {
  size_t at;
  std::string_view text;
};

}  // namespace

bool StereoUniformNames::Renamed() const {
  const StereoUniformNames usual;
  return eye != usual.eye || separation != usual.separation || convergence != usual.convergence ||
         customParams != usual.customParams || screenInfo != usual.screenInfo ||
         (enabled != usual.enabled && enabled != "g_pixelEnabled");
}

std::string AutoStereoShift(const InjectionSettings& settings) {
  const std::string& configured = settings.vertex.stereoStrings[0];
  std::string shift = !configured.empty() && settings.vertex.operations[0] == InjectionOperation::Insert
                          ? configured
                          : std::string(kBuiltInStereoShift);
  size_t last = shift.find_last_not_of(" \t\r\n");
  if (last == std::string::npos) return std::string(kBuiltInStereoShift);
  if (shift[last] != ';' && shift[last] != '}') shift += ';';  // it stands as a statement
  return shift;
}

StereoUniformNames StereoNamesDeclaredIn(InjectionStage stage, std::string_view text) {
  StereoUniformNames names;
  if (stage == InjectionStage::Pixel) names.enabled = "g_pixelEnabled";
  if (text.size() >= UINT32_MAX) return names;
  const Scanner scan(text);
  const Analysis analysis(text, scan.tokens);
  std::vector<NameSlot> slots = {{&names.enabled, "float"},     {&names.eye, "float"},
                                 {&names.separation, "float"},  {&names.convergence, "float"},
                                 {&names.customParams, "vec4"}, {&names.screenInfo, "vec4"}};
  std::vector<bool> usual(slots.size(), false);
  std::vector<std::string> numbered(slots.size());
  analysis.UniformDeclarations([&](std::string_view type, std::string_view name) {
    for (size_t i = 0; i < slots.size(); ++i) {
      const std::string& base = *slots[i].name;
      if (type != slots[i].type) continue;
      if (name == base) usual[i] = true;
      const bool variant = name.size() > base.size() + 1 && name.compare(0, base.size(), base) == 0 &&
                           name[base.size()] == '_' &&
                           name.find_first_not_of("0123456789", base.size() + 1) == std::string_view::npos;
      if (variant && numbered[i].empty()) numbered[i] = std::string(name);
    }
  });
  for (size_t i = 0; i < slots.size(); ++i)
    if (!usual[i] && !numbered[i].empty()) *slots[i].name = numbered[i];
  return names;
}

AutoInjectionResult AutoInjectStereo(InjectionStage stage, std::string_view text,
                                     const InjectionSettings& settings) {
  AutoInjectionResult result;
  if (HoldsStereoUniforms(text)) {
    result.text = std::string(text);
    result.alreadyStereo = true;
    return result;
  }
  if (text.size() >= UINT32_MAX) {  // beyond any shader a driver takes: left as it is
    result.text = std::string(text);
    return result;
  }
  const Scanner scan(text);
  const Analysis analysis(text, scan.tokens);
  const bool vertex = stage == InjectionStage::Vertex;
  StereoUniformNames& names = result.names;
  if (!vertex) names.enabled = "g_pixelEnabled";
  std::vector<NameSlot> slots = {{&names.enabled, "float"},      {&names.eye, "float"},
                                 {&names.separation, "float"},   {&names.convergence, "float"},
                                 {&names.customParams, "vec4"},  {&names.screenInfo, "vec4"}};
  ChooseNames(scan, analysis, slots);

  std::vector<Insertion> insertions;
  Header header = analysis.ScanHeader();
  size_t declareAt = header.end;
  // GLSL ES fragment shaders have no default float precision: the uniforms must follow one.
  if (!vertex && header.es && !header.floatPrecision) {
    size_t late = analysis.FirstFloatPrecisionEnd();
    if (late != std::string_view::npos) declareAt = late;
  }
  // A statement ending its line: declare on the next one.
  if (text.compare(declareAt, 1, "\n") == 0) declareAt += 1;
  else if (text.compare(declareAt, 2, "\r\n") == 0) declareAt += 2;
  std::string block;
  // GLSL ES: the vertex and fragment copies of a uniform must agree on precision.
  const std::string qualifier = header.es ? "uniform highp " : "uniform ";
  for (const NameSlot& slot : slots)
    if (slot.declare) block += qualifier + std::string(slot.type) + " " + *slot.name + ";\n";
  if (!block.empty()) {
    if (declareAt > 0 && text[declareAt - 1] != '\n') block.insert(0, "\n");
    insertions.push_back({declareAt, block});
  }

  result.writesPosition = vertex && scan.identifiers.count("gl_Position");
  std::string beforeReturn, afterReturn = " }", atEnd;
  if (result.writesPosition) {
    const std::string shift = RenameIdentifiers(AutoStereoShift(settings), names);
    beforeReturn = "{ " + shift + " ";
    atEnd = "\n" + shift + "\n";
    const std::vector<Token>& t = scan.tokens;
    bool unbalanced = false;
    const auto bodies = analysis.MainBodies(&unbalanced);
    if (!scan.unsure.empty()) result.unplaced = scan.unsure;
    else if (unbalanced) result.unplaced = "the braces of main do not balance";
    else if (bodies.empty()) result.unplaced = "no body of main found";
    for (const auto& [open, close] : bodies) {
      for (size_t i = open + 1; i < close; ++i) {
        if (!Is(t[i], "return")) continue;
        // "if (c) return;" must stay one statement: the shift and the return go in a block.
        size_t semicolon = analysis.StatementEnd(i);
        if (semicolon >= close) {
          if (result.unplaced.empty()) result.unplaced = "a return in main has no ';' of its own";
          break;
        }
        insertions.push_back({t[i].begin, beforeReturn});
        insertions.push_back({t[semicolon].end, afterReturn});
        ++result.exits;
        i = semicolon;
      }
      insertions.push_back({t[close].begin, atEnd});
      ++result.exits;
    }
  }

  std::stable_sort(insertions.begin(), insertions.end(),
                   [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
  size_t extra = 0;
  for (const Insertion& in : insertions) extra += in.text.size();
  std::string& out = result.text;
  out.reserve(text.size() + extra);
  size_t copied = 0;
  for (const Insertion& in : insertions) {
    out.append(text, copied, in.at - copied);
    out.append(in.text);
    copied = in.at;
  }
  out.append(text, copied, std::string_view::npos);
  return result;
}

}  // namespace sl
