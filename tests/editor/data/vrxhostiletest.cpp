/*
 * Tests VrxFileReader against HDF5 files written with plain library calls rather than by the
 * editor. Helpers create datasets, attributes and string types, and each returns false when a step
 * was refused; makeFile wraps them in creating and closing the file. Four parameterized suites run
 * table rows through one path: build a file in a temporary folder, read it, then compare the
 * reader's messages, its itemsLostOnSave list, its errorString or the tree's values with what the
 * row expects. A final test checks that an object holding many attributes in dense storage is read
 * completely.
 */
#include "attribute.h"
#include "dataset.h"
#include "file.h"
#include "hdf5lock.h"
#include "vrxfilereader.h"

#include "caselabel.h"
#include "qtprinters.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <hdf5.h>
#include <hdf5_hl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Fixture helpers: plain HDF5 calls that build the odd files other programs
// write. Each returns false when the library refused a step.

// `values` are in `memoryType`, or in the stored `type` when it is -1.
bool makeDataset(hid_t location, const char *name, hid_t type, std::vector<hsize_t> extents, const void *values,
                 hid_t memoryType = -1)
{
    // Empty extents give a scalar dataspace. Otherwise a simple dataspace is made whose maximum
    // extents equal the current ones, because the maximum pointer is null.
    const hid_t space = extents.empty() ? H5Screate(H5S_SCALAR) : H5Screate_simple(int(extents.size()), extents.data(), nullptr);
    const hid_t dataset = H5Dcreate2(location, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    // The dataset is created even when the dataspace failed; this single check covers both
    // failures.
    bool ok = space >= 0 && dataset >= 0;
    // With null `values` nothing is written, so the dataset exists without stored values; the
    // large-extent rows depend on this.
    if (ok && values)
        ok = H5Dwrite(dataset, memoryType >= 0 ? memoryType : type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0;
    // Each handle that did open is closed whether or not the write succeeded.
    if (dataset >= 0)
        H5Dclose(dataset);
    if (space >= 0)
        H5Sclose(space);
    return ok;
}

bool makeAttribute(hid_t location, const char *name, hid_t type, hsize_t elements, const void *values)
{
    // Zero elements means one scalar value, not an empty attribute; the string helpers pass 0 to
    // write a single text.
    const hid_t space = elements == 0 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &elements, nullptr);
    const hid_t attribute = H5Acreate2(location, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    // The && chain skips the write when either create failed, and the memory type is the stored
    // type.
    const bool ok = space >= 0 && attribute >= 0 && H5Awrite(attribute, type, values) >= 0;
    if (attribute >= 0)
        H5Aclose(attribute);
    if (space >= 0)
        H5Sclose(space);
    return ok;
}

// The caller owns the returned type and must close it. Passing H5T_VARIABLE as the size gives a
// variable-length string, and the results of the two set calls are ignored.
hid_t stringType(size_t size, H5T_str_t padding)
{
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, size);
    H5Tset_strpad(type, padding);
    return type;
}

// Makes a new HDF5 file at `path` and lets `build` fill it; in the newest
// format, the root group's object header follows the superblock.
bool makeFile(const QString &path, const std::function<bool(hid_t file)> &build, bool newestFormat = false)
{
    // The lock is held across creation, the build callback and the final close.
    Hdf5Lock lock;
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    if (access < 0)
        return false;
    // In the newest format the version bounds must be accepted first; if they are refused, `file`
    // becomes -1 and no file is created. H5F_ACC_TRUNC overwrites a file left at the same path.
    const hid_t file = (!newestFormat || H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST) >= 0)
        ? H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, access)
        : -1;
    // The access list is closed on both paths, before the early return.
    H5Pclose(access);
    if (file < 0)
        return false;
    // The file is closed even when the build failed, and success needs both a good build and a
    // good close.
    const bool built = build(file);
    return H5Fclose(file) >= 0 && built;
}

// A variable-length string is written as an array of char pointers, so the address of `value` is
// passed as one scalar element.
bool makeVariableStringAttribute(hid_t location, const char *name, const char *value)
{
    const hid_t type = stringType(H5T_VARIABLE, H5T_STR_NULLTERM);
    const bool ok = makeAttribute(location, name, type, 0, &value);
    H5Tclose(type);
    return ok;
}

// `bytes` holds `elements` texts of `size` bytes each, back to back. For example, size 4 with 3
// elements reads the 12 bytes of "one\0two\0six" including the literal's own terminator.
bool makeFixedStrings(hid_t location, const char *name, size_t size, H5T_str_t padding, hsize_t elements,
                      const char *bytes)
{
    const hid_t type = stringType(size, padding);
    const bool ok = makeAttribute(location, name, type, elements, bytes);
    H5Tclose(type);
    return ok;
}

// Shared values for many datasets; checks expect 1.5 at index 0 and 2.5 at index 1.
const double pair[] = {1.5, 2.5};

// One foreign-file case: build writes the file, messages is the exact reader message list in
// order, and check inspects the tree that was read.
struct HostileRow
{
    std::string label;
    std::function<bool(hid_t file)> build;
    QStringList messages;
    std::function<void(File *root)> check;
};

const HostileRow hostileRows[] = {
    {"variable_length_string_attributes",
     [](hid_t file) {
         // The COMMENT attribute becomes the root's comment rather than a user attribute, so only
         // "note" is left among the attributes.
         return makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeVariableStringAttribute(file, "note", "variable text")
             && makeVariableStringAttribute(file, "COMMENT", "variable comment");
     },
     {},
     [](File *root) {
         EXPECT_EQ(root->comment, QStringLiteral("variable comment"));
         ASSERT_EQ(root->attributes().size(), 1);
         EXPECT_EQ(root->attributes()[0]->value(), QStringLiteral("variable text"));
     }},
    {"string_attribute_of_several_elements",
     [](hid_t file) { return makeFixedStrings(file, "list", 4, H5T_STR_NULLTERM, 3, "one\0two\0six"); },
     {"The attribute list of / holds several texts; only the first was read"},
     [](File *root) {
         // Three four-byte texts in one attribute; the reader keeps only the first and reports
         // that it did so.
         ASSERT_EQ(root->attributes().size(), 1);
         EXPECT_EQ(root->attributes()[0]->value(), QStringLiteral("one"));
     }},
    {"string_without_terminator_stays_in_its_bytes",
     [](hid_t file) { return makeFixedStrings(file, "padded", 4, H5T_STR_NULLPAD, 0, "full"); },
     {},
     [](File *root) {
         // All four bytes are used and there is no terminator, so the value must be exactly those
         // four characters.
         ASSERT_EQ(root->attributes().size(), 1);
         EXPECT_EQ(root->attributes()[0]->value(), QStringLiteral("full"));
     }},
    {"numeric_attribute",
     [](hid_t file) {
         // A numeric attribute is still kept, but with an empty value and a message.
         const int number = 7;
         return makeAttribute(file, "count", H5T_NATIVE_INT, 0, &number);
     },
     {"The attribute count of / holds no text; it was read as empty"},
     [](File *root) {
         ASSERT_EQ(root->attributes().size(), 1);
         EXPECT_TRUE(root->attributes()[0]->value().isEmpty());
     }},
    {"soft_link_cycle",
     [](hid_t file) {
         const hid_t group = H5Gcreate2(file, "a", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
         // The soft link "loop" inside /a points back to /a, so following it would never end.
         const bool ok = group >= 0 && H5Lcreate_soft("/a", group, "loop", H5P_DEFAULT, H5P_DEFAULT) >= 0
             && makeDataset(group, "d", H5T_NATIVE_DOUBLE, {2}, pair);
         H5Gclose(group);
         return ok;
     },
     {"The group /a/loop was left out: it leads to the group already read as /a"},
     [](File *root) {
         // The dataset under /a is read once; the looping link adds nothing to the tree.
         EXPECT_NE(root->findDataset(QStringLiteral("/a/d")), nullptr);
         EXPECT_EQ(root->findObject(QStringLiteral("/a/loop")), nullptr);
     }},
    {"hard_link_cycle",
     [](hid_t file) {
         const hid_t outer = H5Gcreate2(file, "outer", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
         const hid_t inner = H5Gcreate2(outer, "inner", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
         // Two cycles from /outer/inner: a hard link back to /outer and another to the root. Both
         // are reported, named by the path where they were met.
         const bool ok = outer >= 0 && inner >= 0
             && H5Lcreate_hard(file, "/outer", inner, "back", H5P_DEFAULT, H5P_DEFAULT) >= 0
             && H5Lcreate_hard(file, "/", inner, "top", H5P_DEFAULT, H5P_DEFAULT) >= 0;
         H5Gclose(inner);
         H5Gclose(outer);
         return ok;
     },
     {"The group /outer/inner/back was left out: it leads to the group already read as /outer",
      "The group /outer/inner/top was left out: it leads to the group already read as /"},
     [](File *root) { EXPECT_NE(root->findGroup(QStringLiteral("/outer/inner")), nullptr); }},
    {"group_reached_through_second_links_is_read_again",
     [](hid_t file) {
         const hid_t group = H5Gcreate2(file, "a", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
         // /a can also be reached as /hard and /soft without any cycle, so each path yields its
         // own copy.
         const bool ok = group >= 0 && makeDataset(group, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && H5Lcreate_hard(file, "/a", file, "hard", H5P_DEFAULT, H5P_DEFAULT) >= 0
             && H5Lcreate_soft("/a", file, "soft", H5P_DEFAULT, H5P_DEFAULT) >= 0;
         H5Gclose(group);
         return ok;
     },
     {},
     [](File *root) {
         Dataset *first = root->findDataset(QStringLiteral("/a/d"));
         Dataset *again = root->findDataset(QStringLiteral("/hard/d"));
         ASSERT_NE(first, nullptr);
         ASSERT_NE(again, nullptr);
         ASSERT_NE(root->findDataset(QStringLiteral("/soft/d")), nullptr);
         // The copies are separate Dataset objects that hold the same values.
         EXPECT_NE(first, again);
         EXPECT_EQ(again->value(1), 2.5);
     }},
    {"groups_linked_to_each_other_many_times_stay_bounded",
     [](hid_t file) {
         // Two links from every group to the next: 2^18 ways to the last one.
         const int depth = 18;
         // H5Gclose returns a negative value when the create failed, so `ok` also covers a refused
         // create.
         bool ok = H5Gclose(H5Gcreate2(file, "g0", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT)) >= 0;
         // Each level creates /gN at the root and hard-links it twice, as x and y, from /g(N-1).
         // For example, level 1 makes /g1 plus /g0/x and /g0/y. That doubles the number of paths
         // per level, up to 2^18 for /g18.
         for (int level = 1; ok && level <= depth; ++level) {
             const QByteArray outer = "/g" + QByteArray::number(level - 1);
             const QByteArray inner = "/g" + QByteArray::number(level);
             ok = H5Gclose(H5Gcreate2(file, inner.constData(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT)) >= 0
                 && H5Lcreate_hard(file, inner.constData(), file, (outer + "/x").constData(), H5P_DEFAULT,
                                   H5P_DEFAULT) >= 0
                 && H5Lcreate_hard(file, inner.constData(), file, (outer + "/y").constData(), H5P_DEFAULT,
                                   H5P_DEFAULT) >= 0;
         }
         // Every group /g1 through /g18 is also linked directly from the root.
         return ok;
     },
     {"The group /g0/x/x/y/x/x/x/x/x/x/x/x/x/x/x/x/x/y and further groups reached again through other links were "
      "left out: the file links to its groups too many times"},
     [](File *root) {
         // Every group was read at least once; the first repeats too.
         EXPECT_NE(root->findGroup(QStringLiteral("/g0/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x")), nullptr);
         // A path that turns to y at the fourth step is still read, while /g0/y below is not; the
         // reader stops reading repeats at some count, as the expected message says.
         EXPECT_NE(root->findGroup(QStringLiteral("/g0/x/x/x/y/x/x/x/x/x/x/x/x/x/x/x/x/x/x")), nullptr);
         EXPECT_EQ(root->findGroup(QStringLiteral("/g0/y")), nullptr);
     }},
    {"dataset_just_below_two_gib",
     [](hid_t file) {
         // Never written: the file stores no values for it.
         return makeDataset(file, "big", H5T_NATIVE_FLOAT, {536870911}, nullptr)
             && makeDataset(file, "kept", H5T_NATIVE_DOUBLE, {2}, pair);
     },
     {"The dataset /big was left out: it is too large"},
     [](File *root) {
         // /big was never written, and only /kept is left in the tree.
         EXPECT_EQ(root->childCount(), 1);
         EXPECT_NE(root->findDataset(QStringLiteral("/kept")), nullptr);
     }},
    {"dangling_links",
     [](hid_t file) {
         // A soft link to a missing path and an external link to a missing file; each is reported
         // and neither stops the read of /kept.
         return H5Lcreate_soft("/nowhere", file, "dangling", H5P_DEFAULT, H5P_DEFAULT) >= 0
             && H5Lcreate_external("missing-file.h5", "/x", file, "external", H5P_DEFAULT, H5P_DEFAULT) >= 0
             && makeDataset(file, "kept", H5T_NATIVE_DOUBLE, {2}, pair);
     },
     {"The link /dangling was left out: its target could not be opened",
      "The link /external was left out: its target could not be opened"},
     [](File *root) {
         EXPECT_EQ(root->childCount(), 1);
         EXPECT_NE(root->findDataset(QStringLiteral("/kept")), nullptr);
     }},
    {"unsupported_element_types",
     [](hid_t file) {
         // Five datasets whose types the reader rejects: 64-bit and 16-bit integers, fixed
         // strings, a compound and unsigned bytes. The expected messages run in name order, not
         // creation order.
         const long long wide[] = {1, 2};
         const short narrow[] = {1, 2};
         // Nine bytes with the terminator. "strings" stores the first eight as two four-byte
         // texts, and "bytes" stores the first two.
         const char text[] = "abcdefgh";
         // An 8-byte compound with int x at offset 0 and int y at offset 4.
         const hid_t compound = H5Tcreate(H5T_COMPOUND, 8);
         H5Tinsert(compound, "x", 0, H5T_NATIVE_INT);
         H5Tinsert(compound, "y", 4, H5T_NATIVE_INT);
         const int pairs[] = {1, 2, 3, 4};
         const hid_t string = stringType(4, H5T_STR_NULLPAD);
         const bool ok = makeDataset(file, "int64", H5T_NATIVE_LLONG, {2}, wide)
             && makeDataset(file, "int16", H5T_NATIVE_SHORT, {2}, narrow)
             && makeDataset(file, "strings", string, {2}, text) && makeDataset(file, "compound", compound, {2}, pairs)
             && makeDataset(file, "bytes", H5T_NATIVE_UCHAR, {2}, text);
         H5Tclose(string);
         H5Tclose(compound);
         return ok;
     },
     {"The dataset /bytes was left out: its element type is not supported",
      "The dataset /compound was left out: its element type is not supported",
      "The dataset /int16 was left out: its element type is not supported",
      "The dataset /int64 was left out: its element type is not supported",
      "The dataset /strings was left out: its element type is not supported"},
     [](File *root) { EXPECT_EQ(root->childCount(), 0); }},
    {"unsigned_and_big_endian_integers_read_exactly",
     [](hid_t file) {
         // 4000000000 does not fit a signed 32-bit integer, so the whole dataset is widened to
         // Float64.
         const unsigned values[] = {7, 4000000000u};
         const unsigned char bigEndian[] = {0xff, 0xff, 0xff, 0xfd, 0, 0, 0, 9};
         // With no memory type given, the raw bytes are written in the stored big-endian type
         // unchanged.
         return makeDataset(file, "unsigned", H5T_NATIVE_UINT, {2}, values)
             && makeDataset(file, "big endian", H5T_STD_I32BE, {2}, bigEndian);
     },
     {"The dataset /unsigned holds unsigned integers above 2147483647; it was read as Float64, which keeps every "
      "value"},
     [](File *root) {
         Dataset *unsignedValues = root->findDataset(QStringLiteral("/unsigned"));
         ASSERT_NE(unsignedValues, nullptr);
         EXPECT_EQ(unsignedValues->type, Dataset::Float64);
         EXPECT_EQ(unsignedValues->value(0), 7);
         EXPECT_EQ(unsignedValues->value(1), 4000000000.);
         Dataset *bigEndian = root->findDataset(QStringLiteral("/big endian"));
         ASSERT_NE(bigEndian, nullptr);
         EXPECT_EQ(bigEndian->value(0), -3);
         EXPECT_EQ(bigEndian->value(1), 9);
     }},
    {"extents_beyond_the_limits",
     [](hid_t file) {
         // Contiguous storage is allocated late, so the file stays small.
         return makeDataset(file, "huge", H5T_NATIVE_FLOAT, {hsize_t(1) << 31}, nullptr)
             && makeDataset(file, "too many bytes", H5T_NATIVE_DOUBLE, {1 << 14, 1 << 14}, nullptr);
     },
     {"The dataset /huge was left out: it is too large", "The dataset /too many bytes was left out: it is too large"},
     [](File *root) { EXPECT_EQ(root->childCount(), 0); }},
    {"scalar_and_null_dataspaces",
     [](hid_t file) {
         // A dataset with a null dataspace has a type but no shape. Its handle value is tested
         // only after the close, which does not change it.
         const hid_t null = H5Screate(H5S_NULL);
         const hid_t dataset = H5Dcreate2(file, "null", H5T_NATIVE_DOUBLE, null, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
         H5Dclose(dataset);
         H5Sclose(null);
         return dataset >= 0 && makeDataset(file, "scalar", H5T_NATIVE_DOUBLE, {}, pair);
     },
     {"The dataset /null was left out: it has no shape"},
     [](File *root) {
         // The scalar read back has empty dims, a count of 1 and the first of the shared values.
         Dataset *scalar = root->findDataset(QStringLiteral("/scalar"));
         ASSERT_NE(scalar, nullptr);
         EXPECT_TRUE(scalar->dims.isEmpty());
         EXPECT_EQ(scalar->count, 1);
         EXPECT_EQ(scalar->value(0), 1.5);
     }},
    {"foreign_dimension_list",
     [](hid_t file) {
         // The scales library would read it into a buffer of one entry per dimension.
         std::vector<int> numbers(100, 1);
         // 100 plain ints as DIMENSION_LIST on a rank-1 dataset: an attribute with this name but
         // not in the form the scales library writes.
         if (!makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair))
             return false;
         const hid_t dataset = H5Dopen2(file, "d", H5P_DEFAULT);
         const bool ok = dataset >= 0 && makeAttribute(dataset, "DIMENSION_LIST", H5T_NATIVE_INT, 100, numbers.data());
         H5Dclose(dataset);
         return ok;
     },
     {"The scale links of /d could not be read"},
     [](File *root) {
         Dataset *dataset = root->findDataset(QStringLiteral("/d"));
         ASSERT_NE(dataset, nullptr);
         // QVector::value returns nullptr both when scales is empty and when its first entry is
         // null.
         EXPECT_EQ(dataset->scales.value(0), nullptr);
     }},
    {"class_attributes_of_other_forms",
     [](hid_t file) {
         // The three datasets get a CLASS attribute in three forms: variable-length text, fixed
         // text padded with blanks, and an integer.
         bool ok = makeDataset(file, "variable", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeDataset(file, "space padded", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeDataset(file, "numeric", H5T_NATIVE_DOUBLE, {2}, pair);
         const int number = 1;
         const hid_t variable = H5Dopen2(file, "variable", H5P_DEFAULT);
         const hid_t padded = H5Dopen2(file, "space padded", H5P_DEFAULT);
         const hid_t numeric = H5Dopen2(file, "numeric", H5P_DEFAULT);
         ok = ok && makeVariableStringAttribute(variable, "CLASS", "DIMENSION_SCALE")
             && makeFixedStrings(padded, "CLASS", 16, H5T_STR_SPACEPAD, 0, "DIMENSION_SCALE ")
             && makeAttribute(numeric, "CLASS", H5T_NATIVE_INT, 0, &number);
         H5Dclose(variable);
         H5Dclose(padded);
         H5Dclose(numeric);
         return ok;
     },
     {},
     [](File *root) {
         // None of the three datasets is dropped and no message is expected, so only the isScale
         // flag differs.
         ASSERT_EQ(root->datasets().size(), 3);
         // A variable-length text is still the scale's mark; padding with
         // blanks or a number is not.
         EXPECT_TRUE(root->findDataset(QStringLiteral("/variable"))->isScale);
         EXPECT_FALSE(root->findDataset(QStringLiteral("/space padded"))->isScale);
         EXPECT_FALSE(root->findDataset(QStringLiteral("/numeric"))->isScale);
     }},
    {"reserved_attribute_rules",
     [](hid_t file) {
         const hid_t group = H5Gcreate2(file, "g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
         // NAME on a group is kept as a user attribute and UNIT is refused with a message. The
         // text "true" for RELATIVE_QUANTITY does not set the flag, according to the check below.
         bool ok = group >= 0 && H5LTset_attribute_string(group, ".", "NAME", "group name") >= 0
             && H5LTset_attribute_string(group, ".", "UNIT", "m") >= 0
             && makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && H5LTset_attribute_string(file, "d", "RELATIVE_QUANTITY", "true") >= 0;
         H5Gclose(group);
         return ok;
     },
     {"The attribute UNIT of the group /g was left out: only datasets keep it"},
     [](File *root) {
         Group *group = root->findGroup(QStringLiteral("/g"));
         ASSERT_NE(group, nullptr);
         ASSERT_EQ(group->attributes().size(), 1);
         EXPECT_EQ(group->attributes()[0]->name, QStringLiteral("NAME"));
         EXPECT_EQ(group->attributes()[0]->value(), QStringLiteral("group name"));
         EXPECT_FALSE(root->findDataset(QStringLiteral("/d"))->relativeQuantity);
     }},
    {"latin1_names_and_texts",
     [](hid_t file) {
         // Names and texts are single-byte strings outside ASCII; the check expects each byte read
         // as the character with the same code.
         return makeDataset(file, "Gr\xf6\xdf" "e", H5T_NATIVE_DOUBLE, {2}, pair)
             && H5LTset_attribute_string(file, "Gr\xf6\xdf" "e", "UNIT", "\xb0" "C") >= 0
             && H5LTset_attribute_string(file, ".", "caf\xe9", "cr\xe8me") >= 0;
     },
     {},
     [](File *root) {
         Dataset *dataset = root->findDataset(QStringLiteral("/Gr\u00f6\u00dfe"));
         ASSERT_NE(dataset, nullptr);
         EXPECT_EQ(dataset->unit, QStringLiteral("\u00b0C"));
         ASSERT_EQ(root->attributes().size(), 1);
         EXPECT_EQ(root->attributes()[0]->name, QStringLiteral("caf\u00e9"));
         EXPECT_EQ(root->attributes()[0]->value(), QStringLiteral("cr\u00e8me"));
     }},
    {"soft_link_to_a_dataset_gives_a_second_dataset",
     [](hid_t file) {
         // A soft link from /e to the dataset /d.
         return makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && H5Lcreate_soft("/d", file, "e", H5P_DEFAULT, H5P_DEFAULT) >= 0;
     },
     {},
     [](File *root) {
         Dataset *first = root->findDataset(QStringLiteral("/d"));
         Dataset *second = root->findDataset(QStringLiteral("/e"));
         ASSERT_NE(first, nullptr);
         ASSERT_NE(second, nullptr);
         EXPECT_NE(first, second);
         // The second dataset is a separate object whose data compares equal to the first one's.
         EXPECT_EQ(second->data, first->data);
     }},
    {"committed_datatype",
     [](hid_t file) {
         // A named datatype stored in the file; the reader skips it as neither a group nor a
         // dataset.
         const hid_t type = H5Tcopy(H5T_NATIVE_INT);
         const bool ok = H5Tcommit2(file, "type", type, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT) >= 0;
         H5Tclose(type);
         return ok;
     },
     {"The object /type was left out: it is neither a group nor a dataset"},
     [](File *root) { EXPECT_EQ(root->childCount(), 0); }},
    {"scale_of_an_unsupported_type_leaves_the_link_empty",
     [](hid_t file) {
         const short narrow[] = {1, 2};
         // The scale /s uses a type the reader rejects, so the link from /d points to an object
         // that was never built.
         bool ok = makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeDataset(file, "s", H5T_NATIVE_SHORT, {2}, narrow);
         const hid_t d = H5Dopen2(file, "d", H5P_DEFAULT);
         const hid_t s = H5Dopen2(file, "s", H5P_DEFAULT);
         ok = ok && H5DSattach_scale(d, s, 0) >= 0;
         H5Dclose(d);
         H5Dclose(s);
         return ok;
     },
     {"The dataset /s was left out: its element type is not supported"},
     [](File *root) {
         Dataset *dataset = root->findDataset(QStringLiteral("/d"));
         ASSERT_NE(dataset, nullptr);
         EXPECT_EQ(dataset->scales.value(0), nullptr);
     }},
    {"two_scales_on_one_dimension_keep_the_last",
     [](hid_t file) {
         // Two scales are attached to dimension 0 of /d; the reader keeps the one attached last.
         bool ok = makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeDataset(file, "s1", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeDataset(file, "s2", H5T_NATIVE_DOUBLE, {2}, pair);
         const hid_t d = H5Dopen2(file, "d", H5P_DEFAULT);
         const hid_t s1 = H5Dopen2(file, "s1", H5P_DEFAULT);
         const hid_t s2 = H5Dopen2(file, "s2", H5P_DEFAULT);
         ok = ok && H5DSattach_scale(d, s1, 0) >= 0 && H5DSattach_scale(d, s2, 0) >= 0;
         H5Dclose(d);
         H5Dclose(s1);
         H5Dclose(s2);
         return ok;
     },
     {},
     [](File *root) {
         Dataset *dataset = root->findDataset(QStringLiteral("/d"));
         ASSERT_NE(dataset, nullptr);
         EXPECT_EQ(dataset->scales.value(0), root->findDataset(QStringLiteral("/s2")));
     }},
    // Their product overflows an int; the values are none all the same.
    {"largest_extents_before_a_zero_one",
     [](hid_t file) { return makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2147483647, 2147483647, 0}, nullptr); },
     {},
     [](File *root) {
         // 2147483647 × 2147483647 overflows an int, but the zero third extent leaves no elements.
         // The dims are kept exactly as stored and count is 0.
         Dataset *dataset = root->findDataset(QStringLiteral("/d"));
         ASSERT_NE(dataset, nullptr);
         EXPECT_EQ(dataset->dims, (QVector<int>{2147483647, 2147483647, 0}));
         EXPECT_EQ(dataset->count, 0);
     }},
};

// Each test gets its own temporary folder, which is removed with the fixture.
class VrxReaderForeignFile : public testing::TestWithParam<HostileRow>
{
protected:
    QTemporaryDir folder;
};

// The read must succeed. The messages must match the row exactly and in order, each message must
// also appear in itemsLostOnSave, and then the row's own check runs.
TEST_P(VrxReaderForeignFile, ReadsWhatItCanAndNamesWhatItLeftOut)
{
    const HostileRow &row = GetParam();
    const QString path = folder.filePath(QStringLiteral("foreign.h5"));
    ASSERT_TRUE(makeFile(path, row.build));
    VrxFileReader reader(path);
    ASSERT_TRUE(reader.read());
    // The tree is taken into a unique_ptr so it is deleted when the test ends.
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(reader.messages, row.messages);
    // Whatever the read left out or changed, a save over the file loses.
    for (const QString &message : reader.messages)
        EXPECT_TRUE(reader.itemsLostOnSave.contains(message)) << message.toStdString();
    row.check(root.get());
}

// One test instance per row of hostileRows.
INSTANTIATE_TEST_SUITE_P(Files, VrxReaderForeignFile, testing::ValuesIn(hostileRows), CaseLabel());

// newestFormat picks the format makeFile writes before `damage` changes the bytes.
struct DamagedRow
{
    std::string label;
    bool newestFormat;
    // Damages the file's bytes; returns the library's reason the read should give.
    std::function<QString(QByteArray &bytes)> damage;
};

const DamagedRow damagedRows[] = {
    {"truncated", false,
     [](QByteArray &bytes) {
         // Integer halving: a 2000-byte file becomes 1000 bytes, and the expected reason reads eof
         // = 1000 and stored_eof = 2000.
         const int stored = bytes.size();
         bytes.truncate(stored / 2);
         return QStringLiteral("truncated file: eof = %1, sblock->base_addr = 0, stored_eof = %2")
             .arg(bytes.size())
             .arg(stored);
     }},
    {"superblock_version", false,
     [](QByteArray &bytes) {
         // Writes 9 into the byte at offset 8; the expected reason shows the library reads that
         // byte as the superblock version.
         bytes[8] = 9;
         return QStringLiteral("bad superblock version number");
     }},
    // The file opens; its root group does not.
    {"root_group_header", true,
     [](QByteArray &bytes) {
         // The row asks for the newest format, whose object headers begin with this signature.
         // Writing 9 into the byte after it gives the expected bad-version reason.
         const int header = bytes.indexOf("OHDR");
         if (header >= 0)
             bytes[header + 4] = 9;
         return QStringLiteral("bad object header version number");
     }},
};

class VrxReaderDamagedFile : public testing::TestWithParam<DamagedRow>
{
protected:
    QTemporaryDir folder;
};

TEST_P(VrxReaderDamagedFile, GivesTheLibrarysReason)
{
    const DamagedRow &row = GetParam();
    const QString path = folder.filePath(QStringLiteral("damaged.vrx"));
    ASSERT_TRUE(makeFile(path, [](hid_t file) { return makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair); },
                         row.newestFormat));
    // The damaged bytes replace the file in place: truncate to zero, seek to the start, then write
    // everything.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const QString reason = row.damage(bytes);
    ASSERT_TRUE(file.resize(0));
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    VrxFileReader reader(path);
    // A failed read leaves root null and puts the library's reason after a fixed prefix in
    // errorString.
    EXPECT_FALSE(reader.read());
    EXPECT_EQ(reader.root, nullptr);
    EXPECT_EQ(reader.errorString, QStringLiteral("The file could not be read: ") + reason);
}

INSTANTIATE_TEST_SUITE_P(Files, VrxReaderDamagedFile, testing::ValuesIn(damagedRows), CaseLabel());

// Attaches `scaleName` to dimension 0 of `datasetName`, and closes whatever opened even when the
// attach failed.
bool attachScale(hid_t file, const char *datasetName, const char *scaleName)
{
    const hid_t dataset = H5Dopen2(file, datasetName, H5P_DEFAULT);
    const hid_t scale = H5Dopen2(file, scaleName, H5P_DEFAULT);
    const bool ok = dataset >= 0 && scale >= 0 && H5DSattach_scale(dataset, scale, 0) >= 0;
    H5Dclose(dataset);
    H5Dclose(scale);
    return ok;
}

// itemsLostOnSave is the reader's exact list, in order, for a file that reads without failing.
struct LostOnSaveRow
{
    std::string label;
    std::function<bool(hid_t file)> build;
    QStringList itemsLostOnSave;
};

const LostOnSaveRow lostOnSaveRows[] = {
    {"complete_file",
     [](hid_t file) {
         // Datasets, a scale and a text attribute that a save can keep whole, so the list is
         // empty.
         return makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeDataset(file, "s", H5T_NATIVE_DOUBLE, {2}, pair) && attachScale(file, "d", "s")
             && makeVariableStringAttribute(file, "note", "text");
     },
     {}},
    {"dataset_with_two_hard_links",
     [](hid_t file) {
         // A second hard link to the same dataset; a save stores /e as a copy.
         return makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && H5Lcreate_hard(file, "d", file, "e", H5P_DEFAULT, H5P_DEFAULT) >= 0;
     },
     {"/e is a further link to /d; a save stores it as a copy"}},
    {"group_with_a_soft_link_names_the_group_only",
     [](hid_t file) {
         const hid_t group = H5Gcreate2(file, "a", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
         // Only the link /b is named; the dataset /b/d reached through it is not listed
         // separately.
         const bool ok = group >= 0 && makeDataset(group, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && H5Lcreate_soft("/a", file, "b", H5P_DEFAULT, H5P_DEFAULT) >= 0;
         H5Gclose(group);
         return ok;
     },
     {"/b is a further link to /a; a save stores it as a copy"}},
    {"link_into_another_file",
     [](hid_t file) {
         // The other file lies beside this one, named by its whole path.
         char name[4096] = {};
         // H5Fget_name gives the path the file was created with. other.h5 goes in the same folder
         // and is linked by its absolute path.
         if (H5Fget_name(file, name, sizeof name) <= 0)
             return false;
         const QByteArray other = QFile::encodeName(QFileInfo(QFile::decodeName(name)).absolutePath()) + "/other.h5";
         const hid_t target = H5Fcreate(other.constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
         const bool built = target >= 0 && makeDataset(target, "x", H5T_NATIVE_DOUBLE, {2}, pair);
         return H5Fclose(target) >= 0 && built
             && H5Lcreate_external(other.constData(), "/x", file, "ext", H5P_DEFAULT, H5P_DEFAULT) >= 0;
     },
     {"/ext links into another file; a save stores a copy of what it leads to"}},
    {"two_scales_on_one_dimension",
     [](hid_t file) {
         // Both scales attach to dimension 0, which the message numbers as dimension 1.
         return makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeDataset(file, "s1", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeDataset(file, "s2", H5T_NATIVE_DOUBLE, {2}, pair) && attachScale(file, "d", "s1")
             && attachScale(file, "d", "s2");
     },
     {"The dimension 1 of /d has several scales; a save keeps only the last, /s2"}},
    {"scale_left_out",
     [](hid_t file) {
         const short narrow[] = {1, 2};
         // Leaving out the scale /s produces two entries: one for /s itself and one for the scale
         // link of /d that leads to it.
         return makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair)
             && makeDataset(file, "s", H5T_NATIVE_SHORT, {2}, narrow) && attachScale(file, "d", "s");
     },
     {"The dataset /s was left out: its element type is not supported",
      "The scale link of dimension 1 of /d leads to /s, which was left out"}},
    {"group_attributes_only_datasets_keep",
     [](hid_t file) {
         const hid_t group = H5Gcreate2(file, "g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
         // UNIT and CLASS on a group and DISPLAY_UNIT on the root are each listed. UNIT on the
         // dataset /d is kept, so it is not listed.
         const bool ok = group >= 0 && H5LTset_attribute_string(group, ".", "UNIT", "kg") >= 0
             && H5LTset_attribute_string(group, ".", "CLASS", "MYCLASS") >= 0
             && H5LTset_attribute_string(file, ".", "DISPLAY_UNIT", "g") >= 0
             && makeDataset(file, "d", H5T_NATIVE_DOUBLE, {2}, pair) && H5LTset_attribute_string(file, "d", "UNIT", "kg") >= 0;
         H5Gclose(group);
         return ok;
     },
     {"The attribute UNIT of the group /g was left out: only datasets keep it",
      "The attribute CLASS of the group /g was left out: only datasets keep it",
      "The attribute DISPLAY_UNIT of the group / was left out: only datasets keep it"}},
    {"attribute_that_holds_no_text",
     [](hid_t file) {
         const int number = 7;
         // An attribute without text also appears in itemsLostOnSave, with the same words as the
         // message.
         return makeAttribute(file, "count", H5T_NATIVE_INT, 0, &number);
     },
     {"The attribute count of / holds no text; it was read as empty"}},
};

class VrxReaderLostOnSave : public testing::TestWithParam<LostOnSaveRow>
{
protected:
    QTemporaryDir folder;
};

// Only the list of losses is compared; the tree itself is not checked here.
TEST_P(VrxReaderLostOnSave, ListsEveryObjectASaveOverTheFileDropsOrChanges)
{
    const LostOnSaveRow &row = GetParam();
    const QString path = folder.filePath(QStringLiteral("links.h5"));
    ASSERT_TRUE(makeFile(path, row.build));
    VrxFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(reader.itemsLostOnSave, row.itemsLostOnSave);
}

INSTANTIATE_TEST_SUITE_P(Files, VrxReaderLostOnSave, testing::ValuesIn(lostOnSaveRows), CaseLabel());

// Four-byte numbers of either byte order and sign are read exactly: unsigned
// integers that do not fit a signed 32-bit integer widen the dataset to Float64.
struct FourByteCase
{
    std::string label;
    // Called only inside the build, while the file is being made.
    hid_t (*fileType)();
    QVector<double> values;
    // The dataset type the reader should choose: Int32 for unsigned values that fit, Float64 when
    // any value exceeds 2147483647.
    Dataset::DataType readAs;
    QStringList messages;
};

// The one message a widened unsigned dataset at /d produces.
const QString widened = QStringLiteral("The dataset /d holds unsigned integers above 2147483647; it was read as "
                                       "Float64, which keeps every value");

// Each case's values fit its stored type exactly, so reading them back compares equal with no
// tolerance.
const FourByteCase fourByteCases[] = {
    {"unsigned_little_endian_above_int32", [] { return H5T_STD_U32LE; }, {0, 1, 2147483647, 2147483648., 4294967295.},
     Dataset::Float64, {widened}},
    {"unsigned_big_endian_above_int32", [] { return H5T_STD_U32BE; }, {0, 1, 3000000000.}, Dataset::Float64, {widened}},
    {"unsigned_little_endian_within_int32", [] { return H5T_STD_U32LE; }, {0, 7, 2147483647}, Dataset::Int32, {}},
    {"unsigned_big_endian_within_int32", [] { return H5T_STD_U32BE; }, {0, 7, 2147483647}, Dataset::Int32, {}},
    {"signed_big_endian", [] { return H5T_STD_I32BE; }, {-2147483648., -1, 0, 2147483647}, Dataset::Int32, {}},
    {"float_big_endian", [] { return H5T_IEEE_F32BE; }, {1.5, -2.25, 16777216, 3.4028234663852886e38, -1.1754943508222875e-38}, Dataset::Float32, {}},
    {"double_big_endian", [] { return H5T_IEEE_F64BE; }, {1e300, -0.1, 4294967295.}, Dataset::Float64, {}},
};

// `values` in the native type of the file type's kind, which the library
// converts into the file's byte order.
template <class T>
QByteArray nativeBytes(const QVector<double> &values)
{
    // Each double is cast to T; for example, 4294967295. becomes the quint32 maximum without loss.
    QVector<T> converted;
    for (double value : values)
        converted << T(value);
    // The raw bytes of the converted values: count × sizeof(T), for example 5 × 4 = 20 bytes.
    return QByteArray(reinterpret_cast<const char *>(converted.constData()), converted.size() * int(sizeof(T)));
}

QByteArray nativeValues(hid_t fileType, const QVector<double> &values, hid_t *memoryType)
{
    // Four-byte floats are sent as float and other floats as double. Integers are split only by
    // sign and always sent as 32-bit values.
    if (H5Tget_class(fileType) == H5T_FLOAT && H5Tget_size(fileType) == 4) {
        *memoryType = H5T_NATIVE_FLOAT;
        return nativeBytes<float>(values);
    }
    if (H5Tget_class(fileType) == H5T_FLOAT) {
        *memoryType = H5T_NATIVE_DOUBLE;
        return nativeBytes<double>(values);
    }
    if (H5Tget_sign(fileType) == H5T_SGN_NONE) {
        *memoryType = H5T_NATIVE_UINT;
        return nativeBytes<quint32>(values);
    }
    *memoryType = H5T_NATIVE_INT;
    return nativeBytes<qint32>(values);
}

class VrxReaderFourByteValues : public testing::TestWithParam<FourByteCase>
{
protected:
    QTemporaryDir folder;
};

TEST_P(VrxReaderFourByteValues, ReadsEveryValueExactly)
{
    const FourByteCase &row = GetParam();
    const QString path = folder.filePath(QStringLiteral("numbers.h5"));
    // The buffer is in native order with `memoryType`, and the library converts it to the byte
    // order and sign of `fileType` as it writes.
    ASSERT_TRUE(makeFile(path, [&row](hid_t file) {
        const hid_t fileType = row.fileType();
        hid_t memoryType;
        const QByteArray values = nativeValues(fileType, row.values, &memoryType);
        // A rank-1 dataset with one element per value in the row.
        const std::vector<hsize_t> extents = {hsize_t(row.values.size())};
        return makeDataset(file, "d", fileType, extents, values.constData(), memoryType);
    }));
    VrxFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(reader.messages, row.messages);
    const Dataset *dataset = root->findDataset(QStringLiteral("/d"));
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(dataset->type, row.readAs);
    QVector<double> read;
    for (int i = 0; i < dataset->count; ++i)
        read << dataset->value(i);
    EXPECT_EQ(read, row.values);
    // minimum and maximum must equal the extremes of the row's values, for example 0 and
    // 4294967295 in the first case.
    EXPECT_EQ(dataset->minimum, *std::min_element(row.values.cbegin(), row.values.cend()));
    EXPECT_EQ(dataset->maximum, *std::max_element(row.values.cbegin(), row.values.cend()));
}

INSTANTIATE_TEST_SUITE_P(Types, VrxReaderFourByteValues, testing::ValuesIn(fourByteCases), CaseLabel());

TEST(VrxReader, ReadsEveryAttributeOfAnObjectWithManyAttributes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("dense.h5"));
    {
        // The newest format keeps more than a few attributes in dense storage,
        // which has no creation-order index unless asked for.
        Hdf5Lock lock;
        // The newest format is needed for the attributes to move into dense storage.
        const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        ASSERT_GE(H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST), 0);
        const hid_t file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
        ASSERT_GE(file, 0);
        // Twenty text attributes named a0 to a19, each with the value "v".
        for (int i = 0; i < 20; ++i)
            ASSERT_GE(H5LTset_attribute_string(file, ".", QByteArray("a").append(QByteArray::number(i)).constData(), "v"), 0);
        H5Fclose(file);
        H5Pclose(access);
    }
    VrxFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    // No message may appear, and all 20 attributes must be read despite the storage having no
    // creation-order index.
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join('\n').toStdString();
    EXPECT_EQ(root->attributes().size(), 20);
}

} // namespace
