#pragma once
// XrResult names for the runtime double's records and its check's messages.
#include <openxr/openxr.h>
#include <openxr/openxr_reflection.h>

inline const char* ResultName(XrResult r) {
  switch (r) {
#define SL_CASE(name, value) \
  case name:                 \
    return #name;
    XR_LIST_ENUM_XrResult(SL_CASE)
#undef SL_CASE
    default:
      return "XR_UNKNOWN_RESULT";
  }
}
