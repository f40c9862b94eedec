#pragma once
// The outside plug-in's object, as the frame driver calls it: loaded by the proxy's start-up and
// handed to the frame driver through FrameHooksTable().

namespace sl {

// Operation slots 0, 1, 2 in this order.
class PluginObject {
 public:
  virtual void OnPairPresented() = 0;
  virtual void OnLeftEyeFrame() = 0;
  virtual void OnInit() = 0;

 protected:
  ~PluginObject() = default;  // destroyed by the plug-in's own destroy_object
};

using PluginCreateFn = PluginObject* (*)();
using PluginDestroyFn = void (*)(PluginObject*);

}  // namespace sl
