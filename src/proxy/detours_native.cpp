// Natively there are no other modules to detour: the hook installers have nothing to do.
#include "proxy/bink_hooks.h"

namespace sl {

void InstallBinkHooks() {}

}  // namespace sl
