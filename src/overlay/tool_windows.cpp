/*
 * Resets the editor and shader windows and restores the real depth editor actions.
 */
#include "overlay/tool_windows.h"

#include "overlay/shader_windows.h"

namespace sl {

void ResetEditorWindowsForTesting();

void ResetToolWindowsForTesting() {
  ResetEditorWindowsForTesting();
  ResetShaderWindowsForTesting();
  SetDepthEditorActionsForTesting(nullptr);
}

}  // namespace sl
