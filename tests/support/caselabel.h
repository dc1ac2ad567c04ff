#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each instance of a parameterized test after its row's `label`.
struct CaseLabel
{
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row> &info) const
    {
        return info.param.label;
    }
};
