#pragma once
// Shared set-up of the loader and state-block tests: a recording fake of the system library,
// a game folder with the log on, empty loader tables and interception slots, and a fake second
// lookup step that answers from `moduleExports`.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fakes/fake_system_gl.h"
#include "fakes/temp_folder.h"
#include "gl/gl_loader.h"
#include "gl/state_block.h"
#include "proxy/interception.h"
#include "proxy/startup.h"
#include "settings/settings.h"

namespace sl::testing {

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.DevMode = true;
    SetGlobalSettings(&settings);
    ResetExtensionLoaderForTesting();
    ResetInterceptionSlotsForTesting();
    FreeGLStateBlock();
    ExtensionsLoadedFlag() = 0;
    RegisterLayers();  // the loader resolves through the library's own wglGetProcAddress
    moduleExports = &exports;
    SetModuleProcLookupForTesting(&ModuleExport);
  }
  void TearDown() override {
    SetModuleProcLookupForTesting(nullptr);
    moduleExports = nullptr;
    FreeGLStateBlock();
    ExtensionsLoadedFlag() = 0;
    ResetInterceptionSlotsForTesting();
    ResetExtensionLoaderForTesting();
    SetGlobalSettings(nullptr);
  }

  std::string Log() const { return folder.Read("Stereoloom.log"); }

  // The system library's own exports, as the second lookup step finds them in "OpenGL32.dll".
  void ExportFromModule(const char* name, Export e) { exports[name] = EntryOf(e); }

  static void* ModuleExport(const char* name) {
    auto it = moduleExports->find(name);
    return it == moduleExports->end() ? nullptr : it->second;
  }

  static inline std::map<std::string, void*>* moduleExports = nullptr;
  std::map<std::string, void*> exports;
  TempGameFolder folder;
  WrapperSettings settings;
  FakeSystemGL gl;
};

}  // namespace sl::testing
