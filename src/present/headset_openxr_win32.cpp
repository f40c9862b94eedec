// The OpenXR virtual screen: the Khronos loader (linked in) finds the runtime, the session takes
// the game's own device and rendering contexts (XR_KHR_opengl_enable), and each presented pair
// goes to the headset as two quad layers at one pose, one seen by each eye. Everything runs on
// the render thread inside the presenter's Present, whose state save covers the bindings changed
// here. The decisions (placement, format, retries, state steps) are in virtual_screen.cpp.
#include <windows.h>

#define XR_USE_PLATFORM_WIN32
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_constants.h"
#include "present/headset.h"
#include "present/presenter_gl_functions.h"
#include "present/virtual_screen.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Builds the switch from the OpenXR reflection list, so each listed XrResult maps to its own
// enumerator name; any value outside that list gives null, which Text turns into a number.
const char* ResultName(XrResult result) {
  switch (result) {
// Expands once per listed result into a case that returns the enumerator's name as a string
// literal.
#define SL_XR_RESULT_NAME(name, value) \
  case name: return #name;
    XR_LIST_ENUM_XrResult(SL_XR_RESULT_NAME)
#undef SL_XR_RESULT_NAME
    default: return nullptr;
  }
}

// Gives the enumerator name when one is known, or else "XrResult " followed by the number; an
// unlisted code such as 12345 gives "XrResult 12345".
std::string Text(XrResult result) {
  const char* name = ResultName(result);
  return name ? name : "XrResult " + std::to_string(result);
}

// An OpenXR structure with its type set and everything else zero.
template <typename T>
T Make(XrStructureType type) {
  // Value-initialisation zeroes every field, including the next pointer, so no structure made here
  // carries a chain unless one is set later.
  T value{};
  value.type = type;
  return value;
}

// One eye's swapchain: its handle and the OpenGL texture names in the order the runtime listed
// them. CopyEye indexes `images` with the index that xrAcquireSwapchainImage returns.
struct Swapchain {
  XrSwapchain handle = XR_NULL_HANDLE;
  std::vector<uint32_t> images;
};

// Runs the life cycle on the render thread: Frame makes the instance, system and session when a
// retry is due, then polls events and submits frames. Every failure goes through Fail, which tears
// down with Stop and sets the next retry time.
class OpenXrHeadset final : public Headset {
 public:
  OpenXrHeadset(const present_gl::Functions& gl, void* dc, void* glrc)
      : gl_(gl), dc_(static_cast<HDC>(dc)), glrc_(static_cast<HGLRC>(glrc)) {}
  // Releases with no context assumed current, so the swapchain and framebuffer deletions are
  // skipped. The session and instance are still destroyed unless the process is ending.
  ~OpenXrHeadset() override { Release(false); }

  bool Frame(const HeadsetPair& pair) override;
  void Release(bool contextCurrent) override {
    Stop(contextCurrent);
    // A release reports no headset, while Fail reports that the headset is still being searched
    // for.
    GetStereoState().headsetStatus = static_cast<int>(HeadsetStatus::kNone);
  }

 private:
  // Makes what is missing of instance, system and session; false (logged) when one fails.
  bool Start(const HeadsetPair& pair);
  bool MakeInstance();
  bool MakeSession(const HeadsetPair& pair);
  bool MakeSwapchains(int width, int height);
  void PollEvents();
  bool Submit(const HeadsetPair& pair);
  void CopyEye(Swapchain& swapchain, unsigned eyeFramebuffer, int width, int height, bool* ok);
  // Takes the head's pose at the first frame, at a re-centre press, and every frame when the
  // screen follows the head's yaw.
  void TakeHeadPose(XrTime time);
  // Ends what exists; with a failure, logs it when it is news and waits before the next try.
  void Fail(HeadsetFailure failure, const char* call, XrResult result, bool contextCurrent = true,
            bool keepInstance = false);
  void Stop(bool contextCurrent, bool keepInstance = false);

  // Held by reference, so the functions table must outlive the headset.
  const present_gl::Functions& gl_;
  HDC dc_;
  HGLRC glrc_;
  // Decides when Start may run again and whether a failure is worth logging.
  HeadsetRetry retry_;
  XrInstance instance_ = XR_NULL_HANDLE;
  XrSystemId system_ = XR_NULL_SYSTEM_ID;
  XrSession session_ = XR_NULL_HANDLE;
  // `space_` is the stage or local space the quads are placed in; `view_` is the head's space,
  // located against it.
  XrSpace space_ = XR_NULL_HANDLE, view_ = XR_NULL_HANDLE;
  bool floorSpace_ = false;
  // The first blend mode the runtime lists; it stays as it was when the runtime lists none.
  XrEnvironmentBlendMode blend_ = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  Swapchain eyes_[2];
  int width_ = 0, height_ = 0;
  // Chosen once per session in MakeSession and reused by MakeSwapchains when the pair's size
  // changes.
  int64_t format_ = 0;
  // The draw framebuffer that each swapchain texture is attached to for the duration of one blit.
  unsigned copyFramebuffer_ = 0;
  // True from xrBeginSession until the session ends or is torn down; Frame submits only while it
  // is true.
  bool running_ = false;
  std::string runtime_;
  Pose head_;
  bool placed_ = false;
  // The last press count that was seen; a different count at TakeHeadPose means a re-centre.
  uint32_t recenterPresses_ = 0;
};

// Milliseconds since boot, used only for the retry timing.
uint64_t NowMs() { return GetTickCount64(); }

// A distance or width of zero or below keeps the ScreenSettings default. The height and the yaw
// following are copied as they are.
ScreenSettings ScreenSettingsNow() {
  const WrapperSettings& settings = CurrentSettings();
  ScreenSettings screen;
  if (settings.ScreenDistance > 0.0f) screen.distance = settings.ScreenDistance;
  if (settings.ScreenWidth > 0.0f) screen.width = settings.ScreenWidth;
  screen.heightAboveFloor = settings.ScreenHeight;
  screen.followHeadYaw = settings.FollowHeadYaw;
  return screen;
}

bool OpenXrHeadset::Frame(const HeadsetPair& pair) {
  if (!session_) {
    // With no session, nothing is tried until the retry is due, and the frame reports false so the
    // window keeps its own view.
    if (!retry_.Due(NowMs()) || !Start(pair)) return false;
  }
  // Polling may begin the session or tear everything down through Fail, so both handles are
  // checked again afterwards.
  PollEvents();
  // A newly made session returns false here until the runtime's state change leads to kBegin.
  if (!session_ || !running_) return false;
  if (pair.width != width_ || pair.height != height_) {
    // The presenter rebuilds on a resize; a pair of another size cannot go into these images.
    if (!MakeSwapchains(pair.width, pair.height)) return false;
  }
  return Submit(pair);
}

bool OpenXrHeadset::Start(const HeadsetPair& pair) {
  // The instance survives a missing headset, so a later try starts at xrGetSystem.
  if (!instance_ && !MakeInstance()) return false;

  // Without a headset the instance stays, and only this is asked again: runtimes expect a
  // headset to be polled for with xrGetSystem, and making an instance can take long.
  auto systemInfo = Make<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
  systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrResult result = xrGetSystem(instance_, &systemInfo, &system_);
  if (XR_FAILED(result)) {
    // The instance is kept only for XR_ERROR_FORM_FACTOR_UNAVAILABLE; any other failure drops it,
    // and the next try makes a new one.
    Fail(HeadsetFailure::kNoHeadset, "xrGetSystem", result, true, result == XR_ERROR_FORM_FACTOR_UNAVAILABLE);
    return false;
  }
  return MakeSession(pair);
}

bool OpenXrHeadset::MakeInstance() {
  uint32_t count = 0;
  // This is OpenXR's two-call pattern: the first call asks for the count, the second fills the
  // array.
  XrResult result = xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr);
  if (XR_FAILED(result)) {
    Fail(HeadsetFailure::kNoRuntime, "xrEnumerateInstanceExtensionProperties", result);
    return false;
  }
  // Each element needs its type set before the runtime fills it.
  std::vector<XrExtensionProperties> extensions(count, Make<XrExtensionProperties>(XR_TYPE_EXTENSION_PROPERTIES));
  result = xrEnumerateInstanceExtensionProperties(nullptr, count, &count, extensions.data());
  bool openGL = false;
  // The loop runs only when the second call succeeded, so a failed listing is reported as no
  // OpenGL support.
  for (uint32_t i = 0; XR_SUCCEEDED(result) && i < count; ++i)
    openGL = openGL || std::strcmp(extensions[i].extensionName, XR_KHR_OPENGL_ENABLE_EXTENSION_NAME) == 0;
  if (!openGL) {
    // The empty call name makes Fail log the failure without any result text.
    Fail(HeadsetFailure::kNoOpenGL, "", XR_SUCCESS);
    return false;
  }

  auto create = Make<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
  // Both names fit within OpenXR's fixed-size name arrays.
  std::strcpy(create.applicationInfo.applicationName, "Stereoloom");
  std::strcpy(create.applicationInfo.engineName, "Stereoloom");
  create.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
  const char* enabled[] = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME};
  create.enabledExtensionCount = 1;
  create.enabledExtensionNames = enabled;
  result = xrCreateInstance(&create, &instance_);
  if (XR_FAILED(result)) {
    // Cleared so that Stop does not destroy a handle that was never made.
    instance_ = XR_NULL_HANDLE;
    Fail(HeadsetFailure::kNoRuntime, "xrCreateInstance", result);
    return false;
  }
  auto properties = Make<XrInstanceProperties>(XR_TYPE_INSTANCE_PROPERTIES);
  // The runtime's name is used only in the session log line, and it keeps its previous value if
  // this call fails.
  if (XR_SUCCEEDED(xrGetInstanceProperties(instance_, &properties))) runtime_ = properties.runtimeName;
  return true;
}

bool OpenXrHeadset::MakeSession(const HeadsetPair& pair) {
  PFN_xrGetOpenGLGraphicsRequirementsKHR requirements = nullptr;
  // Extension functions are not exported by the loader; they have to be fetched through the
  // instance.
  XrResult result = xrGetInstanceProcAddr(instance_, "xrGetOpenGLGraphicsRequirementsKHR",
                                 reinterpret_cast<PFN_xrVoidFunction*>(&requirements));
  auto needs = Make<XrGraphicsRequirementsOpenGLKHR>(XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR);
  // OpenXR requires this requirements call before xrCreateSession with an OpenGL binding. A
  // missing function pointer is treated as a failure.
  if (XR_SUCCEEDED(result) && requirements) result = requirements(instance_, system_, &needs);
  if (XR_FAILED(result) || !requirements) {
    Fail(HeadsetFailure::kNoOpenGL, "xrGetOpenGLGraphicsRequirementsKHR", result);
    return false;
  }

  uint32_t blendCount = 0;
  // At most eight modes are read; a failed or empty listing leaves blend_ as it was.
  XrEnvironmentBlendMode blends[8] = {};
  if (XR_SUCCEEDED(xrEnumerateEnvironmentBlendModes(instance_, system_, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                    8, &blendCount, blends)) &&
      blendCount > 0)
    blend_ = blends[0];

  // Chaining this binding makes the session use the game's own device and rendering contexts.
  auto binding = Make<XrGraphicsBindingOpenGLWin32KHR>(XR_TYPE_GRAPHICS_BINDING_OPENGL_WIN32_KHR);
  binding.hDC = dc_;
  binding.hGLRC = glrc_;
  auto sessionInfo = Make<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
  sessionInfo.next = &binding;
  sessionInfo.systemId = system_;
  result = xrCreateSession(instance_, &sessionInfo, &session_);
  if (XR_FAILED(result)) {
    session_ = XR_NULL_HANDLE;
    Fail(HeadsetFailure::kSessionFailed, "xrCreateSession", result);
    return false;
  }

  // A height above the floor needs the floor-level space; without one the screen is at the eyes.
  uint32_t spaceCount = 0;
  XrReferenceSpaceType spaces[8] = {};
  bool stage = false;
  // At most eight space types are checked, looking for the stage space.
  if (XR_SUCCEEDED(xrEnumerateReferenceSpaces(session_, 8, &spaceCount, spaces)))
    for (uint32_t i = 0; i < spaceCount; ++i) stage = stage || spaces[i] == XR_REFERENCE_SPACE_TYPE_STAGE;
  // For example, a screen height of 1.2 m with a stage space gives the floor space; a height of 0
  // gives the local space even when a stage space exists.
  floorSpace_ = stage && ScreenSettingsNow().heightAboveFloor > 0.0f;
  auto spaceInfo = Make<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
  // The identity orientation with a zero position puts each space's origin at its reference
  // origin.
  spaceInfo.poseInReferenceSpace.orientation.w = 1.0f;
  spaceInfo.referenceSpaceType = floorSpace_ ? XR_REFERENCE_SPACE_TYPE_STAGE : XR_REFERENCE_SPACE_TYPE_LOCAL;
  result = xrCreateReferenceSpace(session_, &spaceInfo, &space_);
  if (XR_SUCCEEDED(result)) {
    // The same create info is reused, so the view space follows the head with no offset.
    spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
    result = xrCreateReferenceSpace(session_, &spaceInfo, &view_);
  }
  if (XR_FAILED(result)) {
    Fail(HeadsetFailure::kSessionFailed, "xrCreateReferenceSpace", result);
    return false;
  }

  uint32_t formatCount = 0;
  result = xrEnumerateSwapchainFormats(session_, 0, &formatCount, nullptr);
  std::vector<int64_t> formats(formatCount);
  if (XR_SUCCEEDED(result)) result = xrEnumerateSwapchainFormats(session_, formatCount, &formatCount, formats.data());
  // A format of 0 is treated as "none suitable", as is a failed listing.
  format_ = XR_SUCCEEDED(result) ? ChooseSwapchainFormat(formats) : 0;
  if (format_ == 0) {
    Fail(HeadsetFailure::kSessionFailed, "xrEnumerateSwapchainFormats",
         XR_SUCCEEDED(result) ? XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED : result);
    return false;
  }
  // The copy framebuffer is made once per session, before the swapchains; Stop deletes it.
  gl_.genFramebuffers(1, &copyFramebuffer_);
  if (!MakeSwapchains(pair.width, pair.height)) return false;
  WriteLog("OpenXR: session made with the runtime \"%s\": two %dx%d swapchains (format 0x%llX), the screen %.2f m "
           "away and %.2f m wide",
           runtime_.c_str(), width_, height_, static_cast<unsigned long long>(format_), ScreenSettingsNow().distance,
           ScreenSettingsNow().width);
  // The status stays at searching until the kBegin step marks it as showing.
  GetStereoState().headsetStatus = static_cast<int>(HeadsetStatus::kSearching);
  return true;
}

bool OpenXrHeadset::MakeSwapchains(int width, int height) {
  // Any old swapchains are destroyed first, because this also runs when the pair's size changes.
  for (Swapchain& eye : eyes_) {
    if (eye.handle) xrDestroySwapchain(eye.handle);
    eye = Swapchain();
  }
  auto info = Make<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
  // The images are blit targets, so they need transfer-destination use as well as
  // colour-attachment use.
  info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT;
  info.format = format_;
  info.sampleCount = 1;
  info.width = static_cast<uint32_t>(width);
  info.height = static_cast<uint32_t>(height);
  info.faceCount = 1;
  info.arraySize = 1;
  info.mipCount = 1;
  for (Swapchain& eye : eyes_) {
    // Both eyes get identical swapchains from one create info.
    XrResult result = xrCreateSwapchain(session_, &info, &eye.handle);
    uint32_t count = 0;
    if (XR_SUCCEEDED(result)) result = xrEnumerateSwapchainImages(eye.handle, 0, &count, nullptr);
    std::vector<XrSwapchainImageOpenGLKHR> images(count,
                                                  Make<XrSwapchainImageOpenGLKHR>(XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR));
    if (XR_SUCCEEDED(result))
      result = xrEnumerateSwapchainImages(eye.handle, count, &count,
                                          reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()));
    // A failure in either eye tears down the whole session through Fail; Start then runs again
    // once the retry is due.
    if (XR_FAILED(result)) {
      Fail(HeadsetFailure::kSessionFailed, "xrCreateSwapchain", result);
      return false;
    }
    for (const XrSwapchainImageOpenGLKHR& image : images) eye.images.push_back(image.image);
  }
  // The sizes are recorded only after both eyes succeed; Frame compares the next pair against
  // them.
  width_ = width;
  height_ = height;
  return true;
}

void OpenXrHeadset::PollEvents() {
  auto event = Make<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
  // The loop ends once xrPollEvent stops returning XR_SUCCESS, for example when the queue is
  // empty. The instance is checked each time because Fail can clear it inside the loop.
  while (instance_ && xrPollEvent(instance_, &event) == XR_SUCCESS) {
    if (event.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) {
      Fail(HeadsetFailure::kLost, "instance loss pending", XR_ERROR_INSTANCE_LOST);
      return;
    }
    if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED && session_) {
      // The event buffer is large enough for any event, so it is read as the type it reports.
      const auto& changed = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
      switch (StepFor(changed.state)) {
        case SessionStep::kBegin: {
          auto begin = Make<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
          begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
          const XrResult result = xrBeginSession(session_, &begin);
          if (XR_FAILED(result)) {
            Fail(HeadsetFailure::kSessionFailed, "xrBeginSession", result);
            return;
          }
          running_ = true;
          // Clearing this makes TakeHeadPose place the screen at the session's first submitted
          // frame.
          placed_ = false;
          // A started session resets the retry wait.
          retry_.Succeeded();
          GetStereoState().headsetStatus = static_cast<int>(HeadsetStatus::kShowing);
          WriteLog("OpenXR: the headset shows the pair; the window shows the left image");
          break;
        }
        case SessionStep::kEnd:
          // The session stays alive after xrEndSession and can become ready and begin again.
          xrEndSession(session_);
          running_ = false;
          GetStereoState().headsetStatus = static_cast<int>(HeadsetStatus::kSearching);
          break;
        case SessionStep::kDestroy:
          // Loss pending is reported as lost, with XR_SESSION_LOSS_PENDING as its result; any
          // other destroy step is reported as an ordinary end.
          Fail(changed.state == XR_SESSION_STATE_LOSS_PENDING ? HeadsetFailure::kLost : HeadsetFailure::kEnded,
               "session state", changed.state == XR_SESSION_STATE_LOSS_PENDING ? XR_SESSION_LOSS_PENDING
                                                                               : XR_SUCCESS);
          // Fail has destroyed the session and instance, so no more events are polled.
          return;
        case SessionStep::kNothing: break;
      }
    }
    // Resets the buffer's type before the next poll reuses it.
    event = Make<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
  }
}

void OpenXrHeadset::TakeHeadPose(XrTime time) {
  const uint32_t presses = GetStereoState().recenterPresses.load();
  // Only the count is compared, so several presses between two frames act as one re-centre.
  const bool recentre = presses != recenterPresses_;
  recenterPresses_ = presses;
  // Once placed, the pose is kept until a press arrives or the screen follows the head's yaw.
  if (placed_ && !recentre && !ScreenSettingsNow().followHeadYaw) return;
  auto location = Make<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
  // Locating the view space in the base space at the predicted display time gives the head's pose
  // there.
  if (XR_FAILED(xrLocateSpace(view_, space_, time, &location))) return;
  const XrSpaceLocationFlags needed = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
  // Unless both orientation and position are valid, the previous pose and the placed flag stay
  // unchanged.
  if ((location.locationFlags & needed) != needed) return;
  const XrPosef& p = location.pose;
  head_.orientation = {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w};
  head_.position = {p.position.x, p.position.y, p.position.z};
  if (recentre) WriteLog("OpenXR: the screen is placed in front of the head again");
  placed_ = true;
}

// Acquires, waits for, fills and releases one swapchain image. Any failed step clears `*ok`, which
// is shared by both eyes' copies.
void OpenXrHeadset::CopyEye(Swapchain& swapchain, unsigned eyeFramebuffer, int width, int height, bool* ok) {
  uint32_t index = 0;
  auto acquire = Make<XrSwapchainImageAcquireInfo>(XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO);
  XrResult result = xrAcquireSwapchainImage(swapchain.handle, &acquire, &index);
  // The index is checked so that it cannot read past the listed texture names.
  if (XR_FAILED(result) || index >= swapchain.images.size()) {
    *ok = false;
    return;
  }
  auto wait = Make<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
  wait.timeout = XR_INFINITE_DURATION;
  result = xrWaitSwapchainImage(swapchain.handle, &wait);
  if (XR_SUCCEEDED(result)) {
    // The eye image is upside down; the swapchain image is an ordinary texture, bottom row first.
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, eyeFramebuffer);
    gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFramebuffer_);
    gl_.framebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, swapchain.images[index], 0);
    // The destination rows are given from height down to 0, which flips the image; with a height
    // of 1080, source row 0 lands on row 1079.
    gl_.blitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The texture is detached so the copy framebuffer holds no swapchain image between blits.
    gl_.framebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  } else {
    *ok = false;
  }
  auto release = Make<XrSwapchainImageReleaseInfo>(XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO);
  // Release is attempted even when the wait failed, because the image was acquired.
  if (XR_FAILED(xrReleaseSwapchainImage(swapchain.handle, &release))) *ok = false;
}

// Every frame is waited, begun and ended, even when no layers are sent, so the runtime's frame
// loop keeps going.
bool OpenXrHeadset::Submit(const HeadsetPair& pair) {
  auto waitInfo = Make<XrFrameWaitInfo>(XR_TYPE_FRAME_WAIT_INFO);
  auto frame = Make<XrFrameState>(XR_TYPE_FRAME_STATE);
  XrResult result = xrWaitFrame(session_, &waitInfo, &frame);
  // XR_SESSION_LOSS_PENDING succeeds, but the session is going: end it now.
  if (XR_FAILED(result) || result == XR_SESSION_LOSS_PENDING) {
    Fail(HeadsetFailure::kLost, "xrWaitFrame", result);
    return false;
  }
  auto beginInfo = Make<XrFrameBeginInfo>(XR_TYPE_FRAME_BEGIN_INFO);
  result = xrBeginFrame(session_, &beginInfo);
  if (XR_FAILED(result) || result == XR_SESSION_LOSS_PENDING) {
    Fail(HeadsetFailure::kLost, "xrBeginFrame", result);
    return false;
  }
  XrCompositionLayerQuad quads[2] = {Make<XrCompositionLayerQuad>(XR_TYPE_COMPOSITION_LAYER_QUAD),
                                     Make<XrCompositionLayerQuad>(XR_TYPE_COMPOSITION_LAYER_QUAD)};
  const XrCompositionLayerBaseHeader* layers[2] = {};
  uint32_t layerCount = 0;
  // Layers are sent only when the runtime asks for rendering and the pair was captured at the
  // swapchains' size; otherwise the frame ends with no layers.
  if (frame.shouldRender && pair.captured && pair.width == width_ && pair.height == height_) {
    bool copied = true;
    // Both copies run even if the first one fails; a single failure leaves the frame with no
    // layers.
    CopyEye(eyes_[0], pair.leftFramebuffer, width_, height_, &copied);
    CopyEye(eyes_[1], pair.rightFramebuffer, width_, height_, &copied);
    // For example, a pair of 1920x1080 gives an aspect of 0.5625 for PlaceScreen.
    const float aspect = static_cast<float>(height_) / static_cast<float>(width_);
    TakeHeadPose(frame.predictedDisplayTime);
    const ScreenPlacement screen = PlaceScreen(ScreenSettingsNow(), head_, aspect, floorSpace_);
    for (int eye = 0; copied && eye < 2; ++eye) {
      XrCompositionLayerQuad& quad = quads[eye];
      quad.space = space_;
      // Both quads share one pose and size, and each is seen by only one eye, so each eye sees its
      // own image on the same plane.
      quad.eyeVisibility = eye == 0 ? XR_EYE_VISIBILITY_LEFT : XR_EYE_VISIBILITY_RIGHT;
      quad.subImage.swapchain = eyes_[eye].handle;
      quad.subImage.imageRect = {{0, 0}, {width_, height_}};
      quad.pose.orientation = {screen.pose.orientation.x, screen.pose.orientation.y, screen.pose.orientation.z,
                               screen.pose.orientation.w};
      quad.pose.position = {screen.pose.position.x, screen.pose.position.y, screen.pose.position.z};
      quad.size = {screen.width, screen.height};
      // The layer pointers point into `quads`, which live until xrEndFrame below.
      layers[layerCount++] = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&quad);
    }
  }
  auto endInfo = Make<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  endInfo.displayTime = frame.predictedDisplayTime;
  endInfo.environmentBlendMode = blend_;
  endInfo.layerCount = layerCount;
  // The layer pointer is null when the frame has no layers.
  endInfo.layers = layerCount ? layers : nullptr;
  result = xrEndFrame(session_, &endInfo);
  if (XR_FAILED(result) || result == XR_SESSION_LOSS_PENDING) {
    Fail(HeadsetFailure::kLost, "xrEndFrame", result);
    return false;
  }
  return true;
}

void OpenXrHeadset::Fail(HeadsetFailure failure, const char* call, XrResult result, bool contextCurrent,
                         bool keepInstance) {
  // Everything is torn down first, then retry_ records the failure and decides whether it is news.
  Stop(contextCurrent, keepInstance);
  if (retry_.Failed(failure, NowMs()))
    WriteLog("%s", HeadsetFailureText(failure, call, *call ? Text(result) : "").c_str());
  GetStereoState().headsetStatus = static_cast<int>(HeadsetStatus::kSearching);
}

void OpenXrHeadset::Stop(bool contextCurrent, bool keepInstance) {
  // When the process ends, the runtime's threads are gone with the rest: no call, the handles are
  // left to the process's end.
  const bool call = !GetStereoState().processEnding;
  // The runtime deletes a swapchain's textures in the context current now: only the session's.
  for (Swapchain& eye : eyes_) {
    // Swapchains are destroyed only with the session's context current; otherwise only the handles
    // are forgotten.
    if (eye.handle && contextCurrent && call) xrDestroySwapchain(eye.handle);
    eye = Swapchain();
  }
  if (copyFramebuffer_ && contextCurrent && call) gl_.deleteFramebuffers(1, &copyFramebuffer_);
  copyFramebuffer_ = 0;
  // Destroying the session and the instance ends whatever of theirs is left.
  if (session_ && call) xrDestroySession(session_);
  // Keeping the instance leaves the next Start to begin at xrGetSystem.
  if (instance_ && !keepInstance && call) xrDestroyInstance(instance_);
  session_ = XR_NULL_HANDLE;
  if (!keepInstance) instance_ = XR_NULL_HANDLE;
  space_ = view_ = XR_NULL_HANDLE;
  system_ = XR_NULL_SYSTEM_ID;
  // A new session therefore takes the head's pose again and waits for kBegin.
  running_ = placed_ = false;
  // Zero sizes mean a later MakeSession records fresh ones.
  width_ = height_ = 0;
}

}  // namespace

// In this build the factory returns a headset object whether or not a runtime is present; a
// missing runtime shows up later as Start failures.
std::unique_ptr<Headset> MakeOpenXrHeadset(const present_gl::Functions& gl, void* dc, void* glrc) {
  return std::make_unique<OpenXrHeadset>(gl, dc, glrc);
}

}  // namespace sl
