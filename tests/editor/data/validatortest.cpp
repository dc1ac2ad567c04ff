/*
 * Tests Validator's findings for object trees built in memory. Each row builds its tree under a
 * fresh File, returns the object to check and lists the errors and warnings that object must
 * carry, in order; the run compares them with the validator's maps, which hold no entry for an
 * object without findings. Two more tests check that a repeated name is flagged on each later
 * occurrence and that findings pile up over validate calls until clear.
 */
#include "validator.h"

#include "attribute.h"
#include "dataset.h"
#include "file.h"

#include "caselabel.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Element i gets values[i], or i itself once values run out, so the default gives 0, 1, 2 and so
// on; the Float64 dataset takes dims as given and is attached to parent.
Dataset *addDataset(Object *parent, const QString &name, const QVector<int> &dims, const QVector<double> &values = {})
{
    auto *dataset = new Dataset(name, Dataset::Float64, dims);
    for (int i = 0; i < dataset->count; ++i)
        dataset->setValue(i, i < values.size() ? values[i] : i);
    parent->addChild(dataset);
    return dataset;
}

// One tree, the object whose findings are checked, and what it must carry.
struct ValidatorRow
{
    std::string label;
    // Receives the root and returns the object whose findings are compared, which may be the root
    // itself.
    std::function<Object *(File *root)> build;
    QStringList errors;
    QStringList warnings;
};

const ValidatorRow validatorRows[] = {
    {"new_document_is_clean", [](File *root) { return root; }, {}, {}},
    {"root_without_name_is_clean",
     [](File *root) {
         root->name.clear();
         return root;
     },
     {},
     {}},
    {"names_differing_in_case_are_unique",
     [](File *root) {
         // Name comparison is case-sensitive: a and A do not clash.
         root->addChild(new Group(QStringLiteral("a")));
         auto *upper = new Group(QStringLiteral("A"));
         root->addChild(upper);
         return upper;
     },
     {},
     {}},
    {"repeated_empty_name_reports_both_errors_in_order",
     [](File *root) {
         // The second of two empty names gets both errors, the uniqueness one first; its path is /
         // followed by the empty name.
         root->addChild(new Group(QString()));
         auto *second = new Group(QString());
         root->addChild(second);
         return second;
     },
     {"The name / is not unique", "The name must not be emtpy"},
     {}},
    {"attribute_and_dataset_share_one_name_set",
     [](File *root) {
         // An attribute and a dataset in one group clash on the same name, reported on the later
         // child at path /g/x.
         auto *group = new Group(QStringLiteral("g"));
         root->addChild(group);
         group->addChild(new Attribute(QStringLiteral("x"), QStringLiteral("v")));
         return addDataset(group, QStringLiteral("x"), {1});
     },
     {"The name /g/x is not unique"},
     {}},
    {"slash_in_a_group_name",
     [](File *root) {
         auto *group = new Group(QStringLiteral("a/b"));
         root->addChild(group);
         return group;
     },
     {"The name must not contain \"/\""},
     {}},
    {"slash_in_an_attribute_name_is_written_as_it_is",
     [](File *root) {
         // A slash in an attribute name draws no finding.
         auto *attribute = new Attribute(QStringLiteral("a/b"), QStringLiteral("v"));
         root->addChild(attribute);
         return attribute;
     },
     {},
     {}},
    {"rank_two_scale_gets_only_the_rank_warning",
     [](File *root) {
         // Values 3, 2, 1, 0 would fail the increasing check, but a scale of rank two gets only
         // the rank warning.
         Dataset *scale = addDataset(root, QStringLiteral("s"), {2, 2}, {3, 2, 1, 0});
         scale->isScale = true;
         return scale;
     },
     {},
     {"Scales must be one-dimensional"}},
    {"scale_with_equal_neighbours_is_monotonic",
     [](File *root) {
         // Equal neighbours pass, so the check is not strict.
         Dataset *scale = addDataset(root, QStringLiteral("s"), {4}, {0, 1, 1, 2});
         scale->isScale = true;
         return scale;
     },
     {},
     {}},
    {"decreasing_scale",
     [](File *root) {
         Dataset *scale = addDataset(root, QStringLiteral("s"), {3}, {0, 2, 1});
         scale->isScale = true;
         return scale;
     },
     {},
     {"Scales must be monotonically increasing"}},
    {"scale_with_nan",
     [](File *root) {
         // A NaN compares false with everything, so it fails the increasing check.
         Dataset *scale = addDataset(root, QStringLiteral("s"), {2}, {0, std::nan("")});
         scale->isScale = true;
         return scale;
     },
     {},
     {"Scales must be monotonically increasing"}},
    {"scale_with_a_scale_gets_no_extent_warning",
     [](File *root) {
         // A three-element scale with a seven-element scale of its own gets no extent warning,
         // only the warning about having a scale.
         Dataset *other = addDataset(root, QStringLiteral("o"), {7});
         Dataset *scale = addDataset(root, QStringLiteral("s"), {3});
         scale->isScale = true;
         scale->scales[0] = other;
         return scale;
     },
     {},
     {"Scales must not have scales themselves"}},
    {"mismatching_scale_of_the_second_dimension",
     [](File *root) {
         // The second dimension has extent 5 against a scale of 4, while the first matches at 3;
         // messages count dimensions from 1.
         Dataset *rows = addDataset(root, QStringLiteral("r"), {3});
         Dataset *columns = addDataset(root, QStringLiteral("c"), {4});
         Dataset *data = addDataset(root, QStringLiteral("d"), {3, 5});
         data->scales = {rows, columns};
         return data;
     },
     {},
     {"The scale for dimension 2 does not match the extent of the dataset"}},
    {"known_unit_pair",
     [](File *root) {
         // The pair comes from the built-in conversion table, so the check depends on that table
         // being loaded.
         Dataset *data = addDataset(root, QStringLiteral("d"), {1});
         data->unit = QStringLiteral("K");
         data->displayUnit = QStringLiteral("degC");
         return data;
     },
     {},
     {}},
    {"unknown_unit_pair",
     [](File *root) {
         Dataset *data = addDataset(root, QStringLiteral("d"), {1});
         data->unit = QStringLiteral("K");
         data->displayUnit = QStringLiteral("degK");
         return data;
     },
     {},
     {"No conversion is defined from \"K\" to \"degK\""}},
    {"display_unit_without_unit",
     [](File *root) {
         // A display unit alone is warned about even though degC is a known display unit.
         Dataset *data = addDataset(root, QStringLiteral("d"), {1});
         data->displayUnit = QStringLiteral("degC");
         return data;
     },
     {},
     {"Display unit cannot be set without a unit"}},
    {"decreasing_scale_with_an_unknown_unit_pair_in_order",
     [](File *root) {
         // Both warnings fall on one scale, the increasing check before the unit pair check.
         Dataset *scale = addDataset(root, QStringLiteral("s"), {2}, {1, 0});
         scale->isScale = true;
         scale->unit = QStringLiteral("m");
         scale->displayUnit = QStringLiteral("mi");
         return scale;
     },
     {},
     {"Scales must be monotonically increasing", "No conversion is defined from \"m\" to \"mi\""}},
};

class ValidatorFindings : public testing::TestWithParam<ValidatorRow>
{
};

TEST_P(ValidatorFindings, ListsTheObjectsMessagesInOrder)
{
    const ValidatorRow &row = GetParam();
    File root;
    Object *object = row.build(&root);
    Validator validator;
    validator.validate(&root);
    // value() gives an empty list for an object without an entry, so clean rows compare with empty
    // lists.
    EXPECT_EQ(validator.errors().value(object), row.errors);
    EXPECT_EQ(validator.warnings().value(object), row.warnings);
    // An object without findings has no entry at all.
    EXPECT_EQ(validator.errors().contains(object), !row.errors.isEmpty());
    EXPECT_EQ(validator.warnings().contains(object), !row.warnings.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ValidatorFindings, testing::ValuesIn(validatorRows), CaseLabel());

TEST(Validator, ReportsEveryLaterRepeatButNotTheFirst)
{
    File root;
    QList<Object *> children;
    // Three groups under the root all named x.
    for (int i = 0; i < 3; ++i) {
        children << new Group(QStringLiteral("x"));
        root.addChild(children.last());
    }
    Validator validator;
    validator.validate(&root);
    // The first occurrence is not flagged; each later one gets the error once.
    EXPECT_FALSE(validator.errors().contains(children[0]));
    EXPECT_EQ(validator.errors().value(children[1]), QStringList{"The name /x is not unique"});
    EXPECT_EQ(validator.errors().value(children[2]), QStringList{"The name /x is not unique"});
}

TEST(Validator, FindingsAccumulateUntilCleared)
{
    File root;
    auto *group = new Group(QString());
    root.addChild(group);
    Validator validator;
    validator.validate(&root);
    // A second run appends its findings to those of the first instead of replacing them.
    validator.validate(&root);
    EXPECT_EQ(validator.errors().value(group), QStringList({"The name must not be emtpy", "The name must not be emtpy"}));
    // clear empties both errors and warnings.
    validator.clear();
    EXPECT_TRUE(validator.errors().isEmpty());
    EXPECT_TRUE(validator.warnings().isEmpty());
}

} // namespace
