// Test main: runs GoogleTest and names the random seed of every failing test, so that a failure
// with random cases can be repeated with VARDEL_TEST_SEED.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
class SeedReporter : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo &info) override {
    if (info.result()->Failed())
      printf("[  SEED    ] %s.%s: VARDEL_TEST_SEED=%u\n", info.test_suite_name(), info.name(),
             vt::seed_for(std::string(info.test_suite_name()) + "." + info.name()));
  }
};
} // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SeedReporter);
  return RUN_ALL_TESTS();
}
