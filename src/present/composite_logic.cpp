/*
 * Works out, without Direct3D, what the composite presenter draws and how. The three mode queries
 * all go through CompositeMode, which accepts only Direct3D modes other than 3D Vision, so an
 * unknown mode answers false to all three. The weaver record is packed one byte at a time, lowest
 * first. The process-wide frame limiter sits in a holder that is never freed, and tests can
 * rebuild it on their own clock.
 */
#include "present/composite_logic.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "settings/render_modes.h"

namespace sl {
namespace {

// The modes Direct3D 11 draws: the Direct3D presenter's, but for 3D Vision, which it shows itself.
const RenderModeInfo* CompositeMode(int renderMode) {
  const RenderModeInfo* info = FindRenderMode(renderMode);
  return info && info->direct3D && info->id != RenderModeId::k3DVision ? info : nullptr;
}

}  // namespace

bool CompositeHasDrawState(int renderMode) { return CompositeMode(renderMode) != nullptr; }

bool CompositeUsesInterleaveShader(int renderMode) {
  const RenderModeInfo* info = CompositeMode(renderMode);
  return info && (info->layout == EyeLayout::kRowInterleaved || info->layout == EyeLayout::kColumnInterleaved);
}

bool CompositeComposesPair(int renderMode) {
  const RenderModeInfo* info = CompositeMode(renderMode);
  return info && !info->displayModule;
}

// Only the first viewport counts. Example: a 1920 x 1080 viewport in columns with the right image
// first gives {1920, 1080, 1, 0}.
std::array<float, 4> InterleaveConstants(const CompositeLayout& layout) {
  const LayoutRect& viewport = layout.viewports[0];
  return {viewport.width, viewport.height, layout.rule.columns ? 1.0f : 0.0f,
          layout.rule.leftFirst ? 1.0f : 0.0f};
}

// Example: with a 1920 x 1080 target and a fit of 1600 x 900, the left eye goes at (320, 180) and
// the right at (1920, 180).
std::array<LayoutRect, 2> SpatialLabsViewports(LayoutSize source, LayoutSize target) {
  const LayoutSize fit = FitSize(source, target);
  const float W = target.width, H = target.height;
  return {LayoutRect{W - fit.width, H - fit.height, fit.width, fit.height},
          LayoutRect{W, H - fit.height, fit.width, fit.height}};
}

namespace {
// Truncated like a float-to-integer conversion, kept inside the 16-bit field.
uint16_t Field16(float value) {
  // Written as a negated test, this also sends NaN to 0. Example: 1919.7 gives 1919, and 70000
  // gives 65535.
  if (!(value > 0.0f)) return 0;
  if (value >= 65535.0f) return 65535;
  return static_cast<uint16_t>(value);
}

// Lowest byte first: 2 written over two bytes is 02 00.
void PutLittleEndian(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

WeaverStartRecord MakeWeaverStartRecord(float targetWidth, float targetHeight, const void* device,
                                        const void* context) {
  // Zero-filled, so bytes 6 and 7 stay zero.
  WeaverStartRecord record{};
  PutLittleEndian(&record[0], 2, 2);
  PutLittleEndian(&record[2], Field16(targetWidth), 2);
  PutLittleEndian(&record[4], Field16(targetHeight), 2);
  // A 32-bit pointer is widened to 64 bits, so its upper four bytes are zero.
  PutLittleEndian(&record[8], reinterpret_cast<uintptr_t>(device), 8);
  PutLittleEndian(&record[16], reinterpret_cast<uintptr_t>(context), 8);
  return record;
}

void FrameLimiter::Limit(float fps) {
  const int64_t now = clock_.Now100ns();
  // The first call measures from itself: elapsed is 0, so it sleeps the whole interval.
  if (!started_) {
    started_ = true;
    previous_ = now;
  }
  if (fps > 0.0f) {
    // Example: 60 fps gives 16.67 ms; 150,000 ticks elapsed are 15 ms, so the 1.67 ms wait sleeps
    // 1 ms. A wait under 1 ms is skipped.
    const double target = 1000.0 / fps;
    // Negative only if the clock misbehaved: then nothing has elapsed.
    const double elapsed = now > previous_ ? static_cast<double>(now - previous_) / 10000.0 : 0.0;
    if (target > elapsed) {
      const double wait = target - elapsed;
      if (wait >= 1.0) clock_.SleepMilliseconds(static_cast<uint32_t>(wait));
    }
  }
  // Read again after the sleep, so the next interval is measured from the end of this call.
  previous_ = clock_.Now100ns();
}

namespace {

// Monotonic, so a change of the wall clock can neither freeze the game nor skip the limit.
class SteadyClock final : public LimiterClock {
 public:
  // Ten million ticks per second.
  int64_t Now100ns() override {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void SleepMilliseconds(uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

struct LimiterHolder {
  SteadyClock steady;
  std::unique_ptr<FrameLimiter> limiter = std::make_unique<FrameLimiter>(steady);
};

LimiterHolder& Holder() {
  static LimiterHolder* holder = new LimiterHolder();  // never destroyed: used up to process end
  return *holder;
}

}  // namespace

void LimitFrameRate(float fps) { Holder().limiter->Limit(fps); }

// The new limiter starts unstarted. It keeps the clock by reference, so the clock must outlive its
// use.
void SetLimiterClockForTesting(LimiterClock* clock) {
  LimiterHolder& holder = Holder();
  holder.limiter = std::make_unique<FrameLimiter>(clock ? *clock : holder.steady);
}

}  // namespace sl
