#pragma once
// The name generator of the parameterized tests, native and Windows alike: a case is named after its
// parameter's `name`, so a row of a table reads as its test's name.

#include <gtest/gtest.h>

#include <string>

// For INSTANTIATE_TEST_SUITE_P(..., CaseName()).
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
