/*
 * Hands out the system GL shader and program entry points that the pipeline calls itself.
 * Functions with an interception slot go through SavedOrLookUp on each call. The others are
 * fetched once by name with SystemProcAddress and cached in the unslotted table, so a found
 * pointer is reused until ResetForTesting clears it. A failed lookup returns null, and only
 * accessors given a missing text write a log line.
 */
#include "shaders/shader_gl.h"

#include <string>

#include "proxy/interception.h"
#include "settings/log.h"

namespace sl::shader_gl {
namespace {

// Wrapping the pointer gives each table entry a null default, which ResetForTesting restores by
// assigning a fresh value.
struct Fetched {
  void* function = nullptr;
};

// Functions without a slot of their own, fetched once by name.
enum Unslotted { kCreateShader, kGetShaderiv, kGetShaderSource, kGetProgramiv, kGetProgramInfoLog,
                 kGetShaderInfoLog, kCompileShaderARB, kCreateShaderObjectARB, kGetAttachedShaders, kUnslottedCount };
// Indexed by the Unslotted values, with kUnslottedCount as its size.
Fetched unslotted[kUnslottedCount];

void* ByName(Unslotted which, const char* name, const char* missingText) {
  Fetched& f = unslotted[which];
  // A failed fetch stays null, so the next call fetches again and logs again.
  if (!f.function) {
    f.function = SystemProcAddress(name);
    if (!f.function && missingText) WriteLog("%s not found !!!!", missingText);
  }
  return f.function;
}

void* FromSlot(Slot slot, const char* missingText) {
  // No caching here; each call asks SavedOrLookUp again.
  void* function = SavedOrLookUp(slot);
  if (!function && missingText) WriteLog("%s not found !!!!", missingText);
  return function;
}

template <typename Fn>
Fn As(void* function) {
  // A plain reinterpret_cast: the caller's Fn must match the real signature of the function
  // fetched.
  return reinterpret_cast<Fn>(function);
}

}  // namespace

CreateShader glCreateShader() { return As<CreateShader>(ByName(kCreateShader, "glCreateShader", "glCreateShader")); }
CompileShader glCompileShader() { return As<CompileShader>(FromSlot(Slot::glCompileShader, "glCompileShader")); }
GetShaderiv glGetShaderiv() { return As<GetShaderiv>(ByName(kGetShaderiv, "glGetShaderiv", "glGetShaderiv")); }
GetShaderSource glGetShaderSource() {
  // Passing nullptr as the missing text makes this lookup silent when the function is absent.
  return As<GetShaderSource>(ByName(kGetShaderSource, "glGetShaderSource", nullptr));
}
ShaderSource glShaderSource() { return As<ShaderSource>(FromSlot(Slot::glShaderSource, nullptr)); }
AttachShader glAttachShader() { return As<AttachShader>(FromSlot(Slot::glAttachShader, "glAttachShader")); }
DetachShader glDetachShader() { return As<DetachShader>(FromSlot(Slot::glDetachShader, "glDetachShader")); }
DeleteShader glDeleteShader() { return As<DeleteShader>(FromSlot(Slot::glDeleteShader, "glDeleteShader")); }
LinkProgram glLinkProgram() { return As<LinkProgram>(FromSlot(Slot::glLinkProgram, nullptr)); }
GetProgramiv glGetProgramiv() { return As<GetProgramiv>(ByName(kGetProgramiv, "glGetProgramiv", nullptr)); }
GetInfoLog glGetProgramInfoLog() {
  return As<GetInfoLog>(ByName(kGetProgramInfoLog, "glGetProgramInfoLog", nullptr));
}
GetInfoLog glGetShaderInfoLog() {
  return As<GetInfoLog>(ByName(kGetShaderInfoLog, "glGetShaderInfoLog", nullptr));
}
CompileShader glCompileShaderARB() {
  return As<CompileShader>(ByName(kCompileShaderARB, "glCompileShaderARB", "glCompileShaderARB"));
}
CreateShaderObjectARB glCreateShaderObjectARB() {
  return As<CreateShaderObjectARB>(ByName(kCreateShaderObjectARB, "glCreateShaderObjectARB", "glCreateShaderObjectARB"));
}
GetAttachedShaders glGetAttachedShaders() {
  return As<GetAttachedShaders>(ByName(kGetAttachedShaders, "glGetAttachedShaders", nullptr));
}
AttachShader glAttachObjectARB() { return As<AttachShader>(FromSlot(Slot::glAttachObjectARB, nullptr)); }
LinkProgram glLinkProgramARB() { return As<LinkProgram>(FromSlot(Slot::glLinkProgramARB, nullptr)); }
BindLocation glBindAttribLocation() { return As<BindLocation>(FromSlot(Slot::glBindAttribLocation, nullptr)); }
BindLocation glBindFragDataLocation() { return As<BindLocation>(FromSlot(Slot::glBindFragDataLocation, nullptr)); }
GetUniformLocation glGetUniformLocation() {
  return As<GetUniformLocation>(FromSlot(Slot::glGetUniformLocation, nullptr));
}

void ResetForTesting() {
  // Only the by-name cache is cleared; slot lookups keep no state in this file.
  for (Fetched& f : unslotted) f = Fetched();
}

}  // namespace sl::shader_gl
