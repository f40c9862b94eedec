#pragma once
// Records the handler calls of a parse as "[section] name=value" lines, so two parsers or a
// parser and an expectation compare as plain text.

#include <string>
#include <vector>

namespace sl::testing {

struct IniEvents {
  std::vector<std::string> lines;
  int refuse_from = -1;  // the handler answers false from this call on (-1: never)

  static bool Record(void* user, const char* section, const char* name, const char* value) {
    auto* events = static_cast<IniEvents*>(user);
    events->lines.push_back("[" + std::string(section) + "] " + name + "=" + value);
    return events->refuse_from < 0 || static_cast<int>(events->lines.size()) <= events->refuse_from;
  }
};

}  // namespace sl::testing
