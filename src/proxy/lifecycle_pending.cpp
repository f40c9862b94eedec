// Subsystems not yet in the build: their start-up and shut-down steps have nothing to do.
#include "proxy/lifecycle.h"

namespace sl {


}  // namespace sl
