// main() of the unit test programs: GoogleTest's own run, plus one rule under ctest (which sets
// SL_CTEST). ctest counts a program whose tests skipped themselves as passed, so a test that
// quietly skips where it should run is never seen to fail. There, a skip fails the program
// unless the test says why it cannot run on that machine (SL_SKIP_CANNOT_RUN_HERE).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "unit/support/skip.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  const char* ctest = std::getenv("SL_CTEST");
  if (!ctest || !*ctest) return result;
  int unexplained = 0;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      if (!test.should_run() || !test.result()->Skipped()) continue;
      std::string why;
      for (int k = 0; k < test.result()->total_part_count(); ++k)
        if (test.result()->GetTestPartResult(k).skipped()) why += test.result()->GetTestPartResult(k).message();
      if (why.find(sl::testing::kCannotRunHere) != std::string::npos) continue;
      ++unexplained;
      std::printf("[  FAILED  ] %s.%s skipped under ctest without saying why it cannot run here: %s\n",
                  suite.name(), test.name(), why.c_str());
    }
  }
  if (unexplained > 0) {
    std::printf("%d test(s) skipped where they should run\n", unexplained);
    std::fflush(stdout);
    return 1;
  }
  return result;
}
