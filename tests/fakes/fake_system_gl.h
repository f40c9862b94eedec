#pragma once
// A recording fake of the system OpenGL library: installs fake functions into
// SystemEntryTable and records every call as text ("glScissor(1,2,3,4)").

#include <map>
#include <string>
#include <vector>

#include "proxy/entry_table.h"

namespace sl::testing {

class FakeSystemGL {
 public:
  FakeSystemGL();   // resets the table, then installs the fakes
  ~FakeSystemGL();  // resets the table
  FakeSystemGL(const FakeSystemGL&) = delete;
  FakeSystemGL& operator=(const FakeSystemGL&) = delete;

  static FakeSystemGL& Current();
  void Record(std::string call) { calls.push_back(std::move(call)); }

  std::vector<std::string> calls;
  std::vector<unsigned> pendingErrors;  // returned by glGetError, first first
  std::map<std::string, void*> procs;   // what the system wglGetProcAddress answers
};

}  // namespace sl::testing
