/*
 * Builds the rows anew on each call, and expectEditOutcome checks one editor's outcome against a
 * row. A row gives the element type, whether the text is in millimetres, the text typed, the value
 * expected afterwards or none for a refusal, and the value held before. Values are compared by
 * their bits, so -0 and 0 differ, except NaN, which only has to stay NaN.
 */
#pragma once

// What every editor of a value stores, or refuses, for texts that a careless
// reading gets wrong, in each element type, typed in the stored unit "m" or in
// the display unit "mm".

#include "dataset.h"
#include "exactvalues.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

struct HardValueRow
{
    std::string label;
    Dataset::DataType type;
    // When true, the stored metres are the text divided by 1000: "3e9" stores 3e6, and "2000" in
    // an Int32 stores 2.
    bool inMillimetres;
    const char *typed;
    // What the element holds afterwards; none when the editor refuses the text.
    std::optional<double> stored;
    // What the element holds before.
    double before = 0;
};

inline std::vector<HardValueRow> hardValueRows()
{
    const double largest = std::numeric_limits<double>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The value after rounding to float and back, which a Float32 element holds; 3e9 and 3e6 fit a
    // float exactly, so they need no rounding.
    const auto f32 = [](double value) { return double(float(value)); };
    const std::optional<double> refused;
    // The float just above 1 is 1 + 2^-23, so 1 + 2^-24 lies halfway. The texts just beyond it
    // must round up to this float; read as a double first, they become exactly the halfway value,
    // which ties to even and would give 1.
    const double justAboveOne = double(std::nextafter(1.0f, 2.0f));
    // Refusals cover texts that would overflow, such as 1.8e308, or 1e39 for Float32, and texts
    // that would underflow to zero, such as 1e-400, or 1e-321 in millimetres, which is below the
    // smallest denormal once divided by 1000. Int32 rows accept only whole numbers within range:
    // 2.9999999999999999999 is refused though its nearest double is exactly 3, 3e9 is refused
    // while 3e9 mm gives 3e6 metres, and -0 stores 0. Rows holding -0.0 before and typing 0 store
    // 0, whose bits differ, so they count as an edit.
    return {
        {"float64_pi", Dataset::Float64, false, "3.141592653589793", M_PI},
        {"float64_tenth", Dataset::Float64, false, "0.1", 0.1},
        {"float64_denormal", Dataset::Float64, false, "1e-310", 1e-310},
        {"float64_largest", Dataset::Float64, false, "1.7976931348623157e308", largest},
        {"float64_beyond_the_largest", Dataset::Float64, false, "1.8e308", refused},
        {"float64_negative_zero_over_zero", Dataset::Float64, false, "-0", -0.0},
        {"float64_zero_over_negative_zero", Dataset::Float64, false, "0", 0.0, -0.0},
        {"float64_nan", Dataset::Float64, false, "nan", nan},
        {"float64_fraction", Dataset::Float64, false, "2.7", 2.7},
        {"float64_three_billion", Dataset::Float64, false, "3e9", 3e9},
        {"float64_word", Dataset::Float64, false, "ten", refused},
        {"float64_below_the_smallest", Dataset::Float64, false, "1e-400", refused},
        // The text divided by 1000 and rounded once, not the double nearest pi divided by 1000.
        {"float64_mm_pi", Dataset::Float64, true, "3.141592653589793", 0.003141592653589793},
        {"float64_mm_tenth", Dataset::Float64, true, "0.1", 0.1 / 1000},
        {"float64_mm_denormal", Dataset::Float64, true, "1e-310", 1e-310 / 1000},
        {"float64_mm_largest", Dataset::Float64, true, "1.7976931348623157e308", largest / 1000},
        {"float64_mm_negative_zero_over_zero", Dataset::Float64, true, "-0", -0.0},
        {"float64_mm_zero_over_negative_zero", Dataset::Float64, true, "0", 0.0, -0.0},
        {"float64_mm_nan", Dataset::Float64, true, "nan", nan},
        {"float64_mm_fraction", Dataset::Float64, true, "2.7", 2.7 / 1000},
        {"float64_mm_three_billion", Dataset::Float64, true, "3e9", 3e6},
        {"float64_mm_below_the_smallest", Dataset::Float64, true, "1e-321", refused},
        {"float32_pi", Dataset::Float32, false, "3.141592653589793", f32(M_PI)},
        {"float32_tenth", Dataset::Float32, false, "0.1", f32(0.1)},
        {"float32_denormal_of_float64", Dataset::Float32, false, "1e-310", refused},
        {"float32_beyond_its_range", Dataset::Float32, false, "1e39", refused},
        {"float32_largest_float64", Dataset::Float32, false, "1.7976931348623157e308", refused},
        {"float32_largest", Dataset::Float32, false, "3.4028234663852886e38", f32(std::numeric_limits<float>::max())},
        {"float32_negative_zero_over_zero", Dataset::Float32, false, "-0", -0.0},
        {"float32_zero_over_negative_zero", Dataset::Float32, false, "0", 0.0, -0.0},
        {"float32_nan", Dataset::Float32, false, "nan", nan},
        {"float32_fraction", Dataset::Float32, false, "2.7", f32(2.7)},
        {"float32_three_billion", Dataset::Float32, false, "3e9", 3e9},
        {"float32_just_beyond_a_halfway", Dataset::Float32, false, "1.00000005960464477539062501", justAboveOne},
        {"float32_mm_pi", Dataset::Float32, true, "3.141592653589793", f32(M_PI / 1000)},
        {"float32_mm_tenth", Dataset::Float32, true, "0.1", f32(0.1 / 1000)},
        {"float32_mm_denormal", Dataset::Float32, true, "1e-310", refused},
        {"float32_mm_largest_float64", Dataset::Float32, true, "1.7976931348623157e308", refused},
        {"float32_mm_negative_zero_over_zero", Dataset::Float32, true, "-0", -0.0},
        {"float32_mm_zero_over_negative_zero", Dataset::Float32, true, "0", 0.0, -0.0},
        {"float32_mm_nan", Dataset::Float32, true, "nan", nan},
        {"float32_mm_fraction", Dataset::Float32, true, "2.7", f32(2.7 / 1000)},
        {"float32_mm_three_billion", Dataset::Float32, true, "3e9", 3e6},
        {"float32_mm_just_beyond_a_halfway", Dataset::Float32, true, "1000.0000596046447753906250001", justAboveOne},
        {"int32_pi", Dataset::Int32, false, "3.141592653589793", refused},
        {"int32_tenth", Dataset::Int32, false, "0.1", refused},
        {"int32_denormal", Dataset::Int32, false, "1e-310", refused},
        {"int32_largest_float64", Dataset::Int32, false, "1.7976931348623157e308", refused},
        {"int32_beyond_the_largest_float64", Dataset::Int32, false, "1.8e308", refused},
        {"int32_negative_zero", Dataset::Int32, false, "-0", 0.0},
        {"int32_nan", Dataset::Int32, false, "nan", refused},
        {"int32_infinity", Dataset::Int32, false, "inf", refused},
        {"int32_fraction", Dataset::Int32, false, "2.7", refused},
        {"int32_three_billion", Dataset::Int32, false, "3e9", refused},
        {"int32_word", Dataset::Int32, false, "ten", refused},
        {"int32_nines_beyond_a_double", Dataset::Int32, false, "2.9999999999999999999", refused},
        {"int32_exponent_of_a_whole_number", Dataset::Int32, false, "1e3", 1000},
        {"int32_mm_pi", Dataset::Int32, true, "3.141592653589793", refused},
        {"int32_mm_tenth", Dataset::Int32, true, "0.1", refused},
        {"int32_mm_denormal", Dataset::Int32, true, "1e-310", refused},
        {"int32_mm_largest_float64", Dataset::Int32, true, "1.7976931348623157e308", refused},
        {"int32_mm_negative_zero", Dataset::Int32, true, "-0", 0.0},
        {"int32_mm_nan", Dataset::Int32, true, "nan", refused},
        {"int32_mm_fraction", Dataset::Int32, true, "2.7", refused},
        {"int32_mm_three_billion", Dataset::Int32, true, "3e9", 3e6},
        {"int32_mm_whole_metres", Dataset::Int32, true, "2000", 2},
        {"int32_mm_nines_beyond_a_double", Dataset::Int32, true, "999.99999999999999", refused},
        {"int32_mm_largest_with_a_thousandth", Dataset::Int32, true, "2147483647000.001", refused},
    };
}

#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

// How an editor decides that an accepted text is an edit.
enum class PushRule { WhenTheBitsChange, ForEveryNewText };

// Checks what an editor of `row` left behind after Return: a refused text stays
// in the open editor, which says why; an accepted one closed the editor and
// pushed a command as its rule says.
inline void expectEditOutcome(const HardValueRow &row, const QPointer<QLineEdit> &editor, bool editorOpen,
                              double held, int commands, PushRule rule = PushRule::WhenTheBitsChange)
{
    const QString typed = QString::fromLatin1(row.typed);
    if (!row.stored) {
        // A refused text keeps the editor open and alive, with the text as typed and a tooltip
        // naming it, no command pushed, and the element's bits as before.
        ASSERT_TRUE(editorOpen && editor) << "held " << held;
        EXPECT_EQ(editor->text(), typed);
        EXPECT_TRUE(editor->toolTip().contains(typed)) << editor->toolTip().toStdString();
        EXPECT_EQ(commands, 0);
        EXPECT_TRUE(sameBits(held, row.before)) << held;
        return;
    }
    // An accepted text closes the editor; if the editor stayed, its tooltip shows why.
    EXPECT_FALSE(editorOpen) << (editor ? editor->toolTip().toStdString() : std::string());
    const double expected = *row.stored;
    // Any NaN passes, since the row's NaN and the editor's need not share sign or payload bits.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(held)) << held;
    else
        EXPECT_TRUE(sameBits(held, expected)) << held << " instead of " << expected;
    // Under WhenTheBitsChange, a text that stores the bits already held pushes nothing: Int32 "-0"
    // stores 0 over 0. ForEveryNewText expects one command for every accepted text.
    EXPECT_EQ(commands, rule == PushRule::WhenTheBitsChange && sameBits(expected, row.before) ? 0 : 1);
}
