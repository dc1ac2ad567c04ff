/*
 * Checks the object tree of attributes, groups, datasets and files: the order addChild gives
 * children, the case-insensitive name comparison behind it, path building and lookup, ownership on
 * delete and remove, cloning, file naming, scale collection and the text dump of a tree. makeNode
 * and describe turn one-letter kind codes into nodes and back, so order cases read as short string
 * lists. The Paths fixture builds one small tree whose child order comes from addChild, and
 * several lookups and rows below depend on that order.
 */
#include "attribute.h"
#include "caselabel.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "qtprinters.h"
#include "treedump.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A child to insert: 'A' attribute, 'G' group, 'D' dataset, followed by its name.
Object *makeNode(const QString &spec)
{
    const QString name = spec.mid(1);
    // The spec must hold at least its kind letter, since its first character is read before
    // anything else.
    switch (spec.at(0).toLatin1()) {
    case 'A':
        return new Attribute(name, QString());
    case 'G':
        return new Group(name);
    // Any letter other than 'A' or 'G', 'D' included, makes an empty Float64 dataset.
    default:
        return new Dataset(name, Dataset::Float64, {});
    }
}

QString describe(const Object *node)
{
    // A File also reports 'G' here, as the owner test below expects "Guntitled" for a File child,
    // so the letter tells apart only attributes, groups and the rest.
    const char kind = qobject_cast<const Attribute *>(node) ? 'A'
                      : qobject_cast<const Group *>(node) ? 'G'
                                                           : 'D';
    return QLatin1Char(kind) + node->name;
}

QStringList describeChildren(const Object *node)
{
    QStringList result;
    for (const Object *child : node->children)
        result << describe(child);
    return result;
}

// One insertion case: the specs added in the listed order to one group, and the kind-and-name list
// the group's children must show afterwards.
struct OrderCase
{
    const char *label;
    QStringList inserted;
    QStringList expected;
};

class ChildOrder : public testing::TestWithParam<OrderCase>
{
};

// After the insertions the children must be in their sorted places, and every child's QObject
// parent must be the group.
TEST_P(ChildOrder, InsertionFollowsKindRunsAndCaseInsensitiveNames)
{
    Group group(QStringLiteral("g"));
    for (const QString &spec : GetParam().inserted)
        group.addChild(makeNode(spec));
    EXPECT_EQ(describeChildren(&group), GetParam().expected);
    for (const Object *child : group.children)
        EXPECT_EQ(child->parent(), &group);
}

// Worked example, "GroupsAndDatasetsShareOneRun": Az is an attribute, so it leads; ignoring case,
// "aa" sorts between "a" and "b", so the group Gaa lands between the datasets Da and Db rather
// than in a run of its own. In "CaseOnlyDuplicateAtEndOfRun", GB equals Db ignoring case and goes
// after it, at the end.
const OrderCase orderCases[] = {
    {"EqualNameGoesAfter", {"Db", "DA", "Da"}, {"DA", "Da", "Db"}},
    {"AttributesFirst", {"Da", "Db", "Az"}, {"Az", "Da", "Db"}},
    {"GroupsAndDatasetsShareOneRun", {"Da", "Db", "Az", "Gaa"}, {"Az", "Da", "Gaa", "Db"}},
    {"CaseOnlyDuplicateAtEndOfRun", {"Da", "Db", "Az", "Gaa", "GB"}, {"Az", "Da", "Gaa", "Db", "GB"}},
    {"AttributeRunSortedToo", {"Dm", "Ay", "AX", "Ax", "Aa"}, {"Aa", "AX", "Ax", "Ay", "Dm"}},
    {"DuplicatesKeepInsertionOrderAcrossKinds", {"Gx", "Dx", "GX", "Ax", "AX"}, {"Ax", "AX", "Gx", "Dx", "GX"}},
    {"EmptyNameFirst", {"Gb", "G", "Da", "A", "Ab"}, {"A", "Ab", "G", "Da", "Gb"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChildOrder, testing::ValuesIn(orderCases), CaseLabel());

// 500 nodes of random kind are inserted one by one. Their names are drawn from a list with
// duplicates, case pairs, non-ASCII letters and the empty name. They must end in the order that a
// stable sort of the insertion list gives.
TEST(ChildOrder, RandomInsertionsMatchStableSortOfInsertionOrder)
{
    // A fixed seed keeps the sequence reproducible; it is printed with any mismatch.
    const quint32 seed = 20261216;
    QRandomGenerator random(seed);
    const QStringList names = {QStringLiteral("alpha"), QStringLiteral("Alpha"), QStringLiteral("beta"),
                               QStringLiteral("BETA"), QStringLiteral("b"), QStringLiteral("Gamma"),
                               QStringLiteral("_x"), QStringLiteral("z9"), QStringLiteral("Z10"),
                               QStringLiteral("\u00c9clair"), QStringLiteral("\u00e9CLAIR"), QStringLiteral("\u212a"),
                               QString()};
    Group group(QStringLiteral("g"));
    std::vector<Object *> inserted;
    for (int i = 0; i < 500; ++i) {
        // Picks one of the three kind letters, each with equal chance.
        const char kind = "AGD"[random.bounded(3)];
        Object *node = makeNode(QLatin1Char(kind) + names.at(int(random.bounded(names.size()))));
        inserted.push_back(node);
        group.addChild(node);
    }
    // Equal keys keep their insertion order, exactly as a stable sort does.
    std::stable_sort(inserted.begin(), inserted.end(), [](const Object *a, const Object *b) {
        // The comparator mirrors the order the cases above show: attributes before all other
        // kinds, then names compared ignoring case.
        const bool aIsAttribute = qobject_cast<const Attribute *>(a);
        const bool bIsAttribute = qobject_cast<const Attribute *>(b);
        if (aIsAttribute != bIsAttribute)
            return aIsAttribute;
        return QString::compare(a->name, b->name, Qt::CaseInsensitive) < 0;
    });
    // ASSERT stops at the first mismatched position, so one failure is reported rather than
    // hundreds.
    ASSERT_EQ(group.children.size(), int(inserted.size()));
    for (int i = 0; i < group.children.size(); ++i)
        ASSERT_EQ(group.children.at(i), inserted[size_t(i)]) << "position " << i << ", seed " << seed;
}

// Every ordered pair of samples, each sample paired with itself included, must compare with the
// same sign as Qt's case-insensitive compare. Only the sign is checked, so compareNames may return
// any magnitude.
TEST(ChildOrder, CompareNamesHasTheSignOfQtCaseInsensitiveCompare)
{
    const QString samples[] = {
        QString(), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("ab"), QStringLiteral("aB"),
        QStringLiteral("_"), QStringLiteral("Z"), QStringLiteral("["), QStringLiteral("`"),
        QStringLiteral("Signal_10"), QStringLiteral("signal_9"), QStringLiteral("\u00e9t\u00e9"),
        QStringLiteral("\u00c9T\u00c9"), QStringLiteral("ete"), QStringLiteral("k"),
        QStringLiteral("\u212a"),  // Kelvin sign folds to 'k'
        QStringLiteral("\u00df"), QStringLiteral("ss"), QStringLiteral("x\U0001D400"),
        QStringLiteral("x\U0001D401"), QStringLiteral("X\u00e9a"), QStringLiteral("x\u00c9B"),
        QStringLiteral("\u0130"), QStringLiteral("i"), QStringLiteral("\u03a3"), QStringLiteral("\u03c3"),
        // Longer shared prefixes, passed over several characters at a time.
        QStringLiteral("model.part1"), QStringLiteral("model.Part10"), QStringLiteral("MODEL.PART1"),
        QStringLiteral("model.\u00e9"), QStringLiteral("Model.\u00c9"), QStringLiteral("abcd\U0001D400"),
        QStringLiteral("ABCD\U0001D401"), QStringLiteral("abcdefgh"), QStringLiteral("abcdefghI"),
    };
    // Maps any int to -1, 0 or 1; for example 7 gives 1 and -3 gives -1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const QString &a : samples) {
        for (const QString &b : samples) {
            EXPECT_EQ(sign(Object::compareNames(a, b)), sign(QString::compare(a, b, Qt::CaseInsensitive)))
                << a.toStdString() << " vs " << b.toStdString();
        }
    }
}

// Fixture tree:
//   /            File "ignored.vrx"
//   /g           Group
//   /g/d         Dataset
//   /g/          Group with an empty name
//   /g//e        Dataset below it
//   /x           Group, then a Dataset of the same name
//   /a/b         Group 'a' with Dataset 'b'
class Paths : public testing::Test
{
protected:
    // The order of addChild calls matters here. xGroup is added before xDataset, and because their
    // names are equal the group stays first. This gives the file the children a, g, x (group), x
    // (dataset).
    void SetUp() override
    {
        file.setFilePath(QStringLiteral("/tmp/ignored.vrx"));
        file.addChild(g);
        g->addChild(d);
        g->addChild(unnamed);
        unnamed->addChild(e);
        file.addChild(xGroup);
        file.addChild(xDataset);
        file.addChild(a);
        a->addChild(b);
    }

    // The File owns every node added below it, so the raw pointers that follow are freed with it
    // when the fixture ends.
    File file;
    Group *g = new Group(QStringLiteral("g"));
    Dataset *d = new Dataset(QStringLiteral("d"), Dataset::Float32, {2});
    Group *unnamed = new Group(QString());
    Dataset *e = new Dataset(QStringLiteral("e"), Dataset::Int32, {});
    Group *xGroup = new Group(QStringLiteral("x"));
    Dataset *xDataset = new Dataset(QStringLiteral("x"), Dataset::Float64, {1});
    Group *a = new Group(QStringLiteral("a"));
    Dataset *b = new Dataset(QStringLiteral("b"), Dataset::Float64, {1});
};

// The root's own name never enters a path, so renaming the root leaves every descendant's path as
// it was; an empty-named group still adds its separator, giving "/g/" and "/g//e".
TEST_F(Paths, PathsLeaveOutTheRootName)
{
    EXPECT_EQ(file.path(), QStringLiteral("/"));
    EXPECT_EQ(g->path(), QStringLiteral("/g"));
    EXPECT_EQ(d->path(), QStringLiteral("/g/d"));
    EXPECT_EQ(unnamed->path(), QStringLiteral("/g/"));
    EXPECT_EQ(e->path(), QStringLiteral("/g//e"));
    file.name = QStringLiteral("renamed");
    EXPECT_EQ(d->path(), QStringLiteral("/g/d"));
}

// "/a/" fails because a has no child with an empty name, and "/g/d/x" fails because d has no
// children at all.
TEST_F(Paths, LookupTable)
{
    struct Row
    {
        Object *start;
        const char *path;
        Object *expected;
    };
    const Row rows[] = {
        {&file, "/g/d", d},
        {&file, "g/d", d},
        {g, "/g/d", d},  // absolute paths start at the root
        {g, "d", d},     // relative paths start at the node
        {d, "/a/b", b},
        {&file, "/g/", unnamed},
        {&file, "/g//e", e},
        {&file, "/a/", nullptr},
        {&file, "/", nullptr},  // never the root itself
        {&file, "", nullptr},
        {&file, "/G/d", nullptr},  // lookup is case-sensitive
        {&file, "/g/d/x", nullptr},
        {&file, "/x", xGroup},  // the first of two siblings of one name
        {&file, "/nothing", nullptr},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.start->findObject(QString::fromLatin1(row.path)), row.expected) << row.path;
}

// Once the root has a child with an empty name, "/" resolves to it, from the root and from any
// node below, since an absolute path starts at the root.
TEST_F(Paths, RootPathFindsChildWithEmptyName)
{
    auto *blank = new Dataset(QString(), Dataset::Float64, {});
    file.addChild(blank);
    EXPECT_EQ(file.findObject(QStringLiteral("/")), blank);
    EXPECT_EQ(d->findDataset(QStringLiteral("/")), blank);
}

// The kind lookups take the first sibling of the name and then check its kind, so "/x" yields no
// dataset even though one named x exists after the group.
TEST_F(Paths, KindLookupTakesOnlyTheFirstSibling)
{
    EXPECT_EQ(file.findGroup(QStringLiteral("/x")), xGroup);
    EXPECT_EQ(file.findDataset(QStringLiteral("/x")), nullptr);
    EXPECT_EQ(file.findDataset(QStringLiteral("/g/d")), d);
    EXPECT_EQ(file.findGroup(QStringLiteral("/g/d")), nullptr);
}

// child(0) is a because a sorts first. d's row is 1 because the empty-named group sorts before it
// in g. xDataset's row is 3, after a, g and xGroup. The root's row is 0 although it has no parent.
TEST_F(Paths, ChildRowRootAndParent)
{
    EXPECT_EQ(file.child(-1), nullptr);
    EXPECT_EQ(file.child(file.childCount()), nullptr);
    EXPECT_EQ(file.child(0), a);
    EXPECT_EQ(file.row(), 0);
    EXPECT_EQ(file.parent(), nullptr);
    EXPECT_EQ(e->root(), &file);
    EXPECT_EQ(file.root(), &file);
    EXPECT_EQ(unnamed->row(), 0);
    EXPECT_EQ(d->row(), 1);
    EXPECT_EQ(xDataset->row(), 3);

    // row searches the parent's children list, so taking d out of that list alone gives -1 while
    // d's QObject parent is still g.
    g->children.removeOne(d);  // a parent that no longer lists the node
    EXPECT_EQ(d->row(), -1);
    // d is listed again so that g's children list matches the fixture's tree before teardown.
    g->children.append(d);
}

// note, an attribute, is placed ahead of all groups and datasets; each kind filter keeps the
// children's order.
TEST_F(Paths, ChildrenByKindKeepChildOrder)
{
    auto *note = new Attribute(QStringLiteral("note"), QStringLiteral("v"));
    file.addChild(note);
    EXPECT_EQ(file.objects(), (QList<Object *>{note, a, g, xGroup, xDataset}));
    EXPECT_EQ(file.groups(), (QList<Group *>{a, g, xGroup}));
    EXPECT_EQ(file.datasets(), (QList<Dataset *>{xDataset}));
    EXPECT_EQ(file.attributes(), (QList<Attribute *>{note}));
}

TEST(Ownership, DeleteTakesTheSubtreeRemoveChildTakesNothing)
{
    int destroyed = 0;
    // Counts deletions through QObject::destroyed; the counter is a local that outlives every
    // node, since all of them are deleted before the test returns.
    auto count = [&destroyed](Object *node) {
        QObject::connect(node, &QObject::destroyed, [&destroyed] { ++destroyed; });
        return node;
    };
    auto *root = count(new File);
    auto *group = count(new Group(QStringLiteral("g")));
    auto *dataset = count(new Dataset(QStringLiteral("d"), Dataset::Float64, {3}));
    auto *attribute = count(new Attribute(QStringLiteral("a"), QStringLiteral("1")));
    root->addChild(group);
    group->addChild(dataset);
    dataset->addChild(attribute);

    // removeChild only detaches: nothing is deleted, and the group becomes a root of its own, so
    // its dataset's path loses the "/g" prefix.
    root->removeChild(group);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(group->parent(), nullptr);
    EXPECT_EQ(root->childCount(), 0);
    EXPECT_EQ(dataset->path(), QStringLiteral("/d"));  // the removed node is now a root

    root->removeChild(group);  // absent: nothing happens
    EXPECT_EQ(destroyed, 0);

    // Deleting the group also deletes its dataset and that dataset's attribute, three objects in
    // all; the emptied root is the fourth.
    delete group;
    EXPECT_EQ(destroyed, 3);
    delete root;
    EXPECT_EQ(destroyed, 4);
}

TEST(Ownership, RemoveChildTakesTheFirstOccurrenceOnly)
{
    Group group(QStringLiteral("g"));
    auto *other = new Group(QStringLiteral("other"));
    auto *child = new Dataset(QStringLiteral("d"), Dataset::Float64, {});
    other->addChild(child);
    // Removing a node from a group that does not list it changes neither the node's parent nor its
    // owner's list.
    group.removeChild(child);  // not listed here: its owner stays
    EXPECT_EQ(child->parent(), other);
    EXPECT_EQ(other->childCount(), 1);
    // other still owns child, so deleting other frees both.
    delete other;
}

TEST(Clone, OnlyAttributesAndDatasetsCopy)
{
    Group group(QStringLiteral("g"));
    File file;
    // Groups and files give null from clone; only attributes and datasets copy.
    EXPECT_EQ(group.clone(), nullptr);
    EXPECT_EQ(file.clone(), nullptr);

    auto *attribute = new Attribute(QStringLiteral("unit"), QStringLiteral("m/s"));
    attribute->comment = QStringLiteral("not copied");
    group.addChild(attribute);
    // The copy has no parent, so the unique_ptr is its only owner.
    std::unique_ptr<Object> copy(attribute->clone());
    auto *copied = qobject_cast<Attribute *>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->name, QStringLiteral("unit"));
    EXPECT_EQ(copied->value(), QStringLiteral("m/s"));
    EXPECT_TRUE(copied->comment.isEmpty());
    EXPECT_EQ(copied->parent(), nullptr);
}

TEST(FileNode, NameFollowsThePath)
{
    File file;
    // A new file is named "untitled" and has no path. setFilePath sets the name to the last path
    // component, here "run1.vrx" from a drive-letter path.
    EXPECT_EQ(file.name, QStringLiteral("untitled"));
    EXPECT_TRUE(file.filePath.isEmpty());
    file.setFilePath(QStringLiteral("C:/data/run1.vrx"));
    EXPECT_EQ(file.name, QStringLiteral("run1.vrx"));
    EXPECT_EQ(file.filePath, QStringLiteral("C:/data/run1.vrx"));
}

TEST(FileNode, SetFilePathKeepsTheOwnersOrder)
{
    Group owner(QStringLiteral("owner"));
    auto *file = new File;
    owner.addChild(new Group(QStringLiteral("m")));
    owner.addChild(file);
    // "untitled" sorts after "m". After the rename to "a.vrx" the file moves ahead of "m", so
    // setFilePath re-sorts the file within its owner and keeps that owner.
    EXPECT_EQ(describeChildren(&owner), (QStringList{QStringLiteral("Gm"), QStringLiteral("Guntitled")}));
    file->setFilePath(QStringLiteral("/data/a.vrx"));
    EXPECT_EQ(describeChildren(&owner), (QStringList{QStringLiteral("Ga.vrx"), QStringLiteral("Gm")}));
    EXPECT_EQ(file->parent(), &owner);
}

// collectScales takes a node's own scale datasets before it descends into subgroups. In the file,
// a comes before z in child order, yet z is collected first. In a, the subgroup b comes before t,
// yet t precedes b's s. The non-scale y is skipped.
TEST(CollectScales, DepthFirstOwnScalesBeforeSubgroups)
{
    File file;
    auto scale = [](const char *name, bool isScale) {
        auto *dataset = new Dataset(QString::fromLatin1(name), Dataset::Float64, {2});
        dataset->isScale = isScale;
        return dataset;
    };
    auto *sub = new Group(QStringLiteral("a"));
    auto *deeper = new Group(QStringLiteral("b"));
    Dataset *rootScale = scale("z", true);
    Dataset *subScale = scale("t", true);
    Dataset *deepScale = scale("s", true);
    file.addChild(sub);
    file.addChild(rootScale);
    file.addChild(scale("y", false));
    sub->addChild(deeper);
    sub->addChild(subScale);
    deeper->addChild(deepScale);

    QList<Dataset *> scales;
    collectScales(&file, scales);
    EXPECT_EQ(scales, (QList<Dataset *>{rootScale, subScale, deepScale}));
}

TEST(TreeDump, ListsEveryNodeWithItsFields)
{
    File file;
    file.setFilePath(QStringLiteral("/tmp/any.vrx"));
    auto *group = new Group(QStringLiteral("g"));
    group->comment = QStringLiteral("say \"hi\"");
    auto *time = new Dataset(QStringLiteral("t"), Dataset::Int32, {2});
    time->isScale = true;
    time->setValue(0, 1);
    time->setValue(1, -1);
    auto *values = new Dataset(QStringLiteral("v"), Dataset::Float32, {2, 1});
    values->unit = QStringLiteral("\u00b0C");
    values->scales = {time, nullptr};
    file.addChild(group);
    group->addChild(values);
    group->addChild(time);
    values->addChild(new Attribute(QStringLiteral("origin"), QStringLiteral("rig")));
    // Each node gives one line: its path, its kind, then its fields in a fixed order. Data is the
    // hex of the stored bytes, four per Int32, so 1 and -1 give 01000000 and ffffffff. The
    // never-set Float32 dataset of dims [2,1] dumps eight zero bytes. A null scale shows as '-',
    // quotes in comments are escaped, and t comes before v by name.
    EXPECT_EQ(dumpTree(&file),
              QStringLiteral("/ File comment=\"\"\n"
                             "/g Group comment=\"say \\\"hi\\\"\"\n"
                             "/g/t Dataset type=Int32 dims=[2] unit=\"\" displayUnit=\"\" relative=0 scale=1 "
                             "displayName=\"\" scales=[-] data=01000000ffffffff comment=\"\"\n"
                             "/g/v Dataset type=Float32 dims=[2,1] unit=\"\u00b0C\" displayUnit=\"\" relative=0 scale=0 "
                             "displayName=\"\" scales=[/g/t,-] data=0000000000000000 comment=\"\"\n"
                             "/g/v/origin Attribute value=\"rig\" comment=\"\"\n"));
}

} // namespace
