#pragma once
// The part of a GLSL text a compiler acts on: what comments, quoted texts and "#if 0" blocks
// hide is left out. Used to tell a stereo text that landed in code from one that did not.

#include <optional>
#include <string>
#include <string_view>

namespace sl {

// `text` with every comment and quoted text replaced by one blank, and the lines of blocks a
// constant "#if 0" (or the "#else" of an "#if 1") switches off left out. Other conditions
// cannot be decided from the text alone and count as live.
std::string LiveGlsl(std::string_view text);

// What follows "#version" on the text's version line ("330 core", "300 es"), blanks and
// comments trimmed; nullopt when the text has no version line.
std::optional<std::string> GlslVersion(std::string_view text);

// Whether the text's "#version" line names GLSL ES ("#version 100" or "... es").
bool DeclaresEsVersion(std::string_view text);

}  // namespace sl
