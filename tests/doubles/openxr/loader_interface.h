/*
 * Declares the two records exchanged when the OpenXR loader negotiates with a runtime. The loader
 * fills an XrNegotiateLoaderInfo with the interface and API version ranges it supports. The
 * runtime then writes its chosen versions and its xrGetInstanceProcAddr into an
 * XrNegotiateRuntimeRequest. Each record carries a type tag, version and byte size that the
 * runtime checks before it trusts the rest.
 */
#pragma once
// The loader-runtime negotiation of the OpenXR loader interface (interface version 1). The
// SDK's public headers lack it; the layouts must match the Khronos loader's byte for byte.
#include <openxr/openxr.h>

#include <cstddef>
#include <cstdint>

extern "C" {

#define XR_CURRENT_LOADER_API_LAYER_VERSION 1
#define XR_CURRENT_LOADER_RUNTIME_VERSION 1

// The enumerator order fixes the tag values 0 to 5 that the loader writes into structType.
typedef enum XrLoaderInterfaceStructs {
  XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
  XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST,
  XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO,
} XrLoaderInterfaceStructs;

#define XR_LOADER_INFO_STRUCT_VERSION 1
typedef struct XrNegotiateLoaderInfo {
  XrLoaderInterfaceStructs structType;  // XR_LOADER_INTERFACE_STRUCT_LOADER_INFO
  uint32_t structVersion;               // XR_LOADER_INFO_STRUCT_VERSION
  size_t structSize;                    // sizeof(XrNegotiateLoaderInfo)
  uint32_t minInterfaceVersion;
  uint32_t maxInterfaceVersion;
  XrVersion minApiVersion;
  XrVersion maxApiVersion;
} XrNegotiateLoaderInfo;

#define XR_RUNTIME_INFO_STRUCT_VERSION 1
typedef struct XrNegotiateRuntimeRequest {
  XrLoaderInterfaceStructs structType;  // XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST
  uint32_t structVersion;               // XR_RUNTIME_INFO_STRUCT_VERSION
  size_t structSize;                    // sizeof(XrNegotiateRuntimeRequest)
  uint32_t runtimeInterfaceVersion;     // XR_CURRENT_LOADER_RUNTIME_VERSION
  XrVersion runtimeApiVersion;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
} XrNegotiateRuntimeRequest;

typedef XrResult(XRAPI_PTR* PFN_xrNegotiateLoaderRuntimeInterface)(const XrNegotiateLoaderInfo* loaderInfo,
                                                                   XrNegotiateRuntimeRequest* runtimeRequest);
}  // extern "C"

// With an 8-byte size_t the loader info takes 4+4+8+4+4+8+8 = 40 bytes. The request takes 4+4+8+4,
// then 4 bytes of padding, then 8+8, also 40.
static_assert(sizeof(XrNegotiateLoaderInfo) == 40, "loader info layout");
static_assert(sizeof(XrNegotiateRuntimeRequest) == 40, "runtime request layout");
