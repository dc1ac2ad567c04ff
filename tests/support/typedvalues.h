#pragma once

#include "dataset.h"
#include "exactvalues.h"

#include <limits>
#include <string>
#include <vector>

// A value as an element of its own type: what a dataset of that type holds.
struct TypedValue
{
    std::string label;
    Dataset::DataType type;
    double value;
};

// The hard doubles, and the extremes of the other two element types.
inline std::vector<TypedValue> typedValues()
{
    std::vector<TypedValue> rows;
    for (const ExactValue &row : exactValues)
        rows.push_back({"float64_" + row.label, Dataset::Float64, row.value});
    rows.push_back({"float32_pi", Dataset::Float32, double(float(M_PI))});
    rows.push_back({"float32_tenth", Dataset::Float32, double(0.1f)});
    rows.push_back({"float32_largest", Dataset::Float32, double(std::numeric_limits<float>::max())});
    rows.push_back({"float32_smallest_denormal", Dataset::Float32, double(std::numeric_limits<float>::denorm_min())});
    rows.push_back({"float32_negative_zero", Dataset::Float32, -0.0});
    rows.push_back({"int32_smallest", Dataset::Int32, double(std::numeric_limits<qint32>::min())});
    rows.push_back({"int32_largest", Dataset::Int32, double(std::numeric_limits<qint32>::max())});
    rows.push_back({"int32_negative", Dataset::Int32, -7});
    return rows;
}
