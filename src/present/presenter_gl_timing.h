#pragma once
// Where a pair's time goes in the OpenGL presenter (configure with
// CMAKE_CXX_FLAGS=-DSL_PRESENTER_TIMING): every step between two glFinish calls, so the
// renderer's work lands in the step that queued it; averaged over 50 pairs after the first 5 on
// stderr. The finishes stall the pipeline: a measuring build only. Without the definition the
// step marks compile to nothing.

#ifdef SL_PRESENTER_TIMING
#include <chrono>
#include <cstdio>

#include "gl_dispatch.h"

namespace sl::present_gl {

class StepTimes {
 public:
  enum Step { kCaptureLeft, kCaptureRight, kOverlay, kSave, kDraw, kHeadset, kRestore, kSwap, kCount };
  void Begin() { start_ = Finished(); }
  void End(Step step) {
    afterStep_ = Finished();
    total_[step] += afterStep_ - start_;
    if (step == kCaptureRight) overlayFrom_ = afterStep_;
    if (step != kSwap) return;
    // The first pairs pay for start-up: they are left out.
    if (warmUp_ > 0) {
      --warmUp_;
      Reset();
      return;
    }
    if (++pairs_ == kPairs) Print();
  }
  // What ran between the right capture and the present (the overlay) counts as its own step.
  void BeginPresent() {
    Begin();
    if (overlayFrom_ > 0) total_[kOverlay] += start_ - overlayFrom_;
    overlayFrom_ = 0;
  }

 private:
  static constexpr int kPairs = 50;
  static double Finished() {
    gl::glFinish()();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void Print() {
    static const char* const names[kCount] = {"capture left", "capture right", "overlay", "state save",
                                              "draw", "headset", "state restore", "swap"};
    double sum = 0;
    std::fprintf(stderr, "presenter steps, ms per pair over %d pairs:", kPairs);
    for (int i = 0; i < kCount; ++i) {
      std::fprintf(stderr, " %s %.3f,", names[i], total_[i] / kPairs);
      sum += total_[i] / kPairs;
    }
    std::fprintf(stderr, " total %.3f\n", sum);
    std::fflush(stderr);
    Reset();
  }
  void Reset() {
    for (double& total : total_) total = 0;
    pairs_ = 0;
  }
  double total_[kCount] = {};
  double start_ = 0, afterStep_ = 0, overlayFrom_ = 0;
  int pairs_ = 0;
  int warmUp_ = 5;
};

inline StepTimes& Timing() {
  static StepTimes times;
  return times;
}

}  // namespace sl::present_gl

#define SL_STEP_BEGIN() ::sl::present_gl::Timing().Begin()
#define SL_STEP_BEGIN_PRESENT() ::sl::present_gl::Timing().BeginPresent()
#define SL_STEP_END(step) ::sl::present_gl::Timing().End(::sl::present_gl::StepTimes::step)
#else
#define SL_STEP_BEGIN()
#define SL_STEP_BEGIN_PRESENT()
#define SL_STEP_END(step)
#endif
