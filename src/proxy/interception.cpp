#include "proxy/interception.h"

#include <cstring>

#include "gl/gl_dispatch_fill.h"
#include "proxy/replacements.h"

namespace sl {

void* InterceptedProcAddress(const char* name) {
  // The table comes from intercepted_names.txt; each name is accepted by exactly one row.
  for (const gl::InterceptedName& entry : gl::kInterceptedNames) {
    if (std::strcmp(entry.name, name) == 0) {
      gl::Fill(entry.slot, gl::wglGetProcAddress()(name));
      return entry.replacement;
    }
  }
  return nullptr;
}

void ResetInterceptionSlotsForTesting() {
  gl::ResetEntriesForTesting(gl::Source::kSlot);
}

}  // namespace sl
