// Builds without the OpenXR loader (the native test builds): no headset.
#include "present/headset.h"

namespace sl {

std::unique_ptr<Headset> MakeOpenXrHeadset(const present_gl::Functions&, void*, void*) { return nullptr; }

}  // namespace sl
