#pragma once
// The composite presenter's decisions that need no Direct3D: which modes draw and with which
// shader, the interleave shader's constants, where the SpatialLabs pair goes, the weaver's
// start record, and the frame limiter.

#include <array>
#include <cstdint>

#include "stereo/layout.h"

namespace sl {

// The Direct3D presenter's modes but 3D Vision (settings/render_modes.h) get the draw state; any
// other value only the device and swap chain.
bool CompositeHasDrawState(int renderMode);
// The interleaved modes draw once with the interleave shader; the others copy one eye per draw.
bool CompositeUsesInterleaveShader(int renderMode);
// Those that compose the pair into the window themselves (the module modes hand it on).
bool CompositeComposesPair(int renderMode);

// The interleave shader's "ScreenSize": x, y the interleaved viewport's size in pixels,
// z 1 for columns else 0, w 1 when even rows/columns show the left image else 0. Taken from the shared layout so both presenters agree on parity.
std::array<float, 4> InterleaveConstants(const CompositeLayout& layout);

// The two viewports of the SpatialLabs pair on the module's target, twice the window wide:
// left at (W - fitW, H - fitH), right at (W, H - fitH), both fitW x fitH.
std::array<LayoutRect, 2> SpatialLabsViewports(LayoutSize source, LayoutSize target);

// The 24 bytes StartSRWeaver is handed: 16-bit 2, 16-bit width and height (truncated), two
// bytes left zero, then the Direct3D 11 device and immediate context as 64-bit values.
using WeaverStartRecord = std::array<uint8_t, 24>;
WeaverStartRecord MakeWeaverStartRecord(float targetWidth, float targetHeight, const void* device,
                                        const void* context);

// The clock the frame limiter reads and sleeps on; tests pass a fake one.
class LimiterClock {
 public:
  virtual ~LimiterClock() = default;
  // Monotonic time in 100-nanosecond units.
  virtual int64_t Now100ns() = 0;
  virtual void SleepMilliseconds(uint32_t milliseconds) = 0;
};

// Keeps successive Limit calls at least 1000 / fps milliseconds apart (the sleep truncated to
// whole milliseconds). An fps of 0 (or less) never sleeps.
class FrameLimiter {
 public:
  explicit FrameLimiter(LimiterClock& clock) : clock_(clock) {}
  void Limit(float fps);

 private:
  LimiterClock& clock_;
  bool started_ = false;
  int64_t previous_ = 0;
};

// The process-wide limiter on the monotonic system clock (render thread only).
void LimitFrameRate(float fps);
// Tests hand in their clock (null restores the real one) and start afresh.
void SetLimiterClockForTesting(LimiterClock* clock);

}  // namespace sl
