// The main of every GoogleTest program of the suite: GoogleTest's own, and one thing more. When a
// suite's SetUpTestSuite fails, GoogleTest reports its tests as skipped, and ctest, which reads
// "[  SKIPPED ]" as a skip, would count a broken set-up as tests that chose not to run. Here a test
// whose suite's set-up failed ends the program with a failure before GoogleTest can say so.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {
class SetUpFailureIsAFailure : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override {
        const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
        if (suite == nullptr || !suite->ad_hoc_test_result().Failed()) return;
        std::printf("[  FAILED  ] %s.%s: the set-up of its suite failed (above)\n", test.test_suite_name(),
                    test.name());
        std::fflush(stdout);
        std::_Exit(1);
    }
};
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SetUpFailureIsAFailure);
    return RUN_ALL_TESTS();
}
