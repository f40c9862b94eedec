/*
 * Strips a GLSL text down to what the compiler sees, in one left-to-right pass. LiveGlsl copies
 * characters while the innermost open conditional is live, replaces each comment and quoted text
 * with one blank, and copies live directive lines whole, comments included. A stack of Conditional
 * entries follows #if, #ifdef, #ifndef, #elif, #else and #endif; only a bare 0 or 1 counts as
 * decided. GlslVersion reads LiveGlsl's output, so a #version inside a comment or a switched-off
 * block is not found.
 */
#include "shaders/glsl_live.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace sl {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// One open conditional: whether its current branch is live, and whether a live branch of a
// decided condition was taken already (an #else after "#if 1" is dead).
struct Conditional {
  // Lets a later branch become live again only if the enclosing block is live.
  bool parentLive;
  bool live;
  bool decided;  // the condition was a constant 0 or 1
  bool taken;    // a branch of a decided condition was live
};

// The condition after #if / #elif: 0 or 1 when it is that constant, -1 otherwise.
int ConstantCondition(std::string_view rest) {
  size_t a = 0, b = rest.size();
  while (a < b && Blank(rest[a])) ++a;
  while (b > a && (Blank(rest[b - 1]) || rest[b - 1] == '\n')) --b;
  std::string_view c = rest.substr(a, b - a);
  const size_t comment = c.find("//");
  if (comment != std::string_view::npos) {
    c = c.substr(0, comment);
    while (!c.empty() && Blank(c.back())) c.remove_suffix(1);
  }
  if (c == "0") return 0;
  if (c == "1") return 1;
  return -1;
}

}  // namespace

std::string LiveGlsl(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::vector<Conditional> open;
  // Text is live when no conditional is open or the innermost one's current branch is live.
  auto live = [&] { return open.empty() || open.back().live; };
  size_t i = 0;
  bool lineStart = true;
  while (i < s.size()) {
    const char c = s[i];
    // A # starts a directive only when nothing but blanks comes before it on the line, because
    // only a non-blank character clears lineStart.
    if (lineStart && c == '#') {
      // A directive: its whole line (continuations included) is read as one.
      size_t end = i;
      while (end < s.size() && s[end] != '\n') end += s[end] == '\\' && end + 1 < s.size() ? 2 : 1;
      std::string_view line = s.substr(i + 1, end - i - 1);
      size_t w = 0;
      while (w < line.size() && Blank(line[w])) ++w;
      size_t we = w;
      while (we < line.size() && (std::isalpha(static_cast<unsigned char>(line[we])))) ++we;
      const std::string_view word = line.substr(w, we - w);
      const std::string_view rest = line.substr(we);
      const bool wasLive = live();
      if (word == "if" || word == "ifdef" || word == "ifndef") {
        const int k = word == "if" ? ConstantCondition(rest) : -1;
        // #if 0 pushes a dead, decided, not-taken entry. #ifdef and #ifndef are undecided and live
        // whenever their parent is.
        open.push_back({wasLive, wasLive && k != 0, k >= 0, k == 1});
      } else if ((word == "elif" || word == "else") && !open.empty()) {
        Conditional& top = open.back();
        const int k = word == "else" ? 1 : ConstantCondition(rest);
        // With #if 1 ... #else, the #else is dead. With #if 0 ... #elif FOO, the undecidable #elif
        // makes the rest undecided, so it and any later #else count as live.
        if (top.decided && top.taken) {
          top.live = false;
        } else if (top.decided && k >= 0) {
          top.live = top.parentLive && k == 1;
          top.taken = k == 1;
        } else {
          top.decided = false;  // an undecided branch: what follows may be live
          top.live = top.parentLive;
        }
      } else if (word == "endif" && !open.empty()) {
        open.pop_back();
      }
      // A directive line is kept when text is live before or after it, so #if 0, its #else and its
      // #endif stay while the switched-off lines between them are dropped.
      if (wasLive || live()) {
        out.append(s, i, end - i);
        if (end < s.size()) out += '\n';
      }
      i = end < s.size() ? end + 1 : end;
      lineStart = true;
      continue;
    }
    if (c == '\n') {
      lineStart = true;
      if (live()) out += c;
      ++i;
      continue;
    }
    if (!Blank(c)) lineStart = false;
    // A // comment stops before its newline so the line break survives, and a trailing backslash
    // continues it onto the next line. An unclosed block comment consumes the rest of the text.
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') i += s[i] == '\\' && i + 1 < s.size() ? 2 : 1;
      if (live()) out += ' ';
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
      if (live()) out += ' ';
    } else if (c == '"') {
      // A quoted text ends at its closing quote or, if unclosed, just before the newline.
      size_t k = i + 1;
      while (k < s.size() && s[k] != '"' && s[k] != '\n') k += s[k] == '\\' && k + 1 < s.size() ? 2 : 1;
      i = k < s.size() && s[k] == '"' ? k + 1 : k;
      if (live()) out += ' ';
    } else {
      if (live()) out += c;
      ++i;
    }
  }
  return out;
}

std::optional<std::string> GlslVersion(std::string_view text) {
  const std::string live = LiveGlsl(text);
  bool lineStart = true;
  // Returns the first #version found at a line start; other directives are skipped.
  for (size_t at = 0; at < live.size(); ++at) {
    const char c = live[at];
    if (c == '\n') {
      lineStart = true;
      continue;
    }
    if (Blank(c)) continue;
    if (c != '#' || !lineStart) {
      lineStart = false;
      continue;
    }
    size_t k = at + 1;
    while (k < live.size() && Blank(live[k])) ++k;
    if (live.compare(k, 7, "version") == 0) {
      k += 7;
      size_t end = live.find('\n', k);
      if (end == std::string::npos) end = live.size();
      // Comments on the line (kept in directive lines) are no part of it.
      end = std::min({end, live.find("//", k), live.find("/*", k)});
      while (k < end && Blank(live[k])) ++k;
      while (end > k && Blank(live[end - 1])) --end;
      return live.substr(k, end - k);
    }
    lineStart = false;
  }
  return std::nullopt;
}

bool DeclaresEsVersion(std::string_view text) {
  const std::optional<std::string> version = GlslVersion(text);
  if (!version) return false;
  // A match counts only when neither neighbour is a letter or digit: "300 es" and "100" match,
  // while "1000" and "330 core" do not.
  auto word = [&](std::string_view w) {
    const std::string& v = *version;
    for (size_t p = v.find(w); p != std::string::npos; p = v.find(w, p + 1)) {
      const bool before = p == 0 || !std::isalnum(static_cast<unsigned char>(v[p - 1]));
      const bool after = p + w.size() == v.size() || !std::isalnum(static_cast<unsigned char>(v[p + w.size()]));
      if (before && after) return true;
    }
    return false;
  };
  return word("100") || word("es");
}

}  // namespace sl
