#pragma once
// A test that cannot run on some machines (no Wine DLLs to read, no user to drop root to) skips
// with the reason; under ctest any other skip fails the test program (skip_rule_main.cpp).
#include <gtest/gtest.h>

namespace sl::testing {
inline constexpr const char* kCannotRunHere = "cannot run here: ";
}  // namespace sl::testing

#define SL_SKIP_CANNOT_RUN_HERE(why) GTEST_SKIP() << ::sl::testing::kCannotRunHere << why
