// Natively there are no other modules to detour: the hook installers have nothing to do.
#include "hooks/bink_hooks.h"
#include "hooks/input.h"

namespace sl {

void InstallBinkHooks() {}
void InstallMessageHooks() {}
void InstallRawInputHooks() {}

}  // namespace sl
