/*
 * Tests the paste command on two small documents built from lines and kept alive by a NodeKeeper.
 * PasteRule checks the static canPasteInto rule for target and source kinds. PasteRelink pastes,
 * undoes and redoes, and compares whole tree dumps, checking how scale links of the copies are
 * relinked depending on the target document. The remaining tests cover a paste into the sources'
 * own group, which leaves duplicate names, and the copying of a source that was deleted and then
 * changed.
 */
#include "caselabel.h"
#include "commands.h"
#include "dataset.h"
#include "file.h"
#include "nodekeeper.h"
#include "pasteobjectcommand.h"
#include "qtprinters.h"
#include "treechecks.h"
#include "treedump.h"
#include "treefromlines.h"
#include "validator.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <memory>

namespace {

// In /g, dataset d is 3x2 and links its two scales to /g/s and /g/w, and it has an attribute. /h
// holds only an attribute, which gives both an attribute source and a group target.
const QStringList documentA = {
    "G /g",
    "D /g/s dims=3 data=0,1,2 scale=1 label=time unit=s",
    "D /g/d dims=3x2 data=1,2,3,4,5,6 scales=/g/s,/g/w unit=m c=measured",
    "A /g/d/note v=1",
    "D /g/w dims=2 data=0,1 scale=1",
    "G /h",
    "A /h/a v=1",
};

// /t is the paste target in B; its own dataset `local` shows that existing children stay as they
// are.
const QStringList documentB = {
    "G /t",
    "D /t/x dims=2 data=7,8",
    "D /t/local dims=2 data=0,5 scale=1",
};

// Two documents, and the source objects named by path in A.
class PasteObject : public testing::Test
{
protected:
    // Each path is resolved in A only, whatever document the paste goes to.
    QList<Object *> sources(const QStringList &paths) const
    {
        QList<Object *> objects;
        for (const QString &path : paths)
            objects << a->findObject(path);
        return objects;
    }

    NodeKeeper keeper;
    File *a = keeper.keep(buildTree(documentA));
    File *b = keeper.keep(buildTree(documentB));
};

struct RuleCase
{
    const char *label;
    const char *target;
    QStringList copied;
    bool expected;
};

class PasteRule : public PasteObject, public testing::WithParamInterface<RuleCase>
{
};

TEST_P(PasteRule, AllowsOnlyDatasetsIntoAGroup)
{
    const RuleCase &c = GetParam();
    const QString path = QString::fromLatin1(c.target);
    // "/" is the document itself; the empty path of NoTarget goes through findObject, and the case
    // expects the paste to be refused.
    Object *target = path == QLatin1String("/") ? a : a->findObject(path);
    EXPECT_EQ(PasteObjectCommand::canPasteInto(target, sources(c.copied)), c.expected);
}

// Only the first two cases are true: datasets alone, into a group or into the root. An empty list,
// a group or attribute among the sources, or a target that is no group is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteRule,
    testing::Values(RuleCase{"DatasetsIntoGroup", "/h", {"/g/d", "/g/s"}, true},
                    RuleCase{"DatasetIntoRoot", "/", {"/g/d"}, true},
                    RuleCase{"EmptyClipboard", "/h", {}, false},
                    RuleCase{"GroupOnClipboard", "/h", {"/g"}, false},
                    RuleCase{"AttributeAmongDatasets", "/h", {"/g/d", "/h/a"}, false},
                    RuleCase{"IntoADataset", "/g/d", {"/g/s"}, false},
                    RuleCase{"IntoAnAttribute", "/h/a", {"/g/s"}, false},
                    RuleCase{"NoTarget", "", {"/g/s"}, false}),
    CaseLabel());

struct RelinkCase
{
    const char *label;
    bool intoOtherDocument;
    QStringList copied;
    // Tree of the target document once the paste is done.
    QStringList expectedA;
    QStringList expectedB;
};

class PasteRelink : public PasteObject, public testing::WithParamInterface<RelinkCase>
{
};

TEST_P(PasteRelink, LinksCopiesOnlyIntoTheTargetDocument)
{
    const RelinkCase &c = GetParam();
    File *target = c.intoOtherDocument ? b : a;
    Object *group = target->findObject(c.intoOtherDocument ? QStringLiteral("/t") : QStringLiteral("/h"));
    // Taken before the command is built, to check both that constructing it changes nothing and
    // that undo restores both trees.
    const QString beforeA = dumpTree(a);
    const QString beforeB = dumpTree(b);
    const std::unique_ptr<File> expectedA(buildTree(c.expectedA));
    const std::unique_ptr<File> expectedB(buildTree(c.expectedB));

    QUndoStack stack;
    auto *command = new PasteObjectCommand(group, sources(c.copied));
    // Nothing is added before the command is done.
    EXPECT_EQ(dumpTree(a), beforeA);
    EXPECT_EQ(dumpTree(b), beforeB);
    stack.push(command);
    // The command pushed has empty text.
    EXPECT_EQ(stack.text(0), QString());
    EXPECT_EQ(dumpTree(a), dumpTree(expectedA.get()));
    EXPECT_EQ(dumpTree(b), dumpTree(expectedB.get()));
    expectSoundTree(a);
    expectSoundTree(b);
    // Pointers kept, so redo can be checked to reinsert these objects and not new copies.
    const QList<Object *> pasted = group->children;

    stack.undo();
    EXPECT_EQ(dumpTree(a), beforeA);
    EXPECT_EQ(dumpTree(b), beforeB);
    // Redo brings back the very same copies.
    stack.redo();
    EXPECT_EQ(group->children, pasted);
    EXPECT_EQ(dumpTree(a), dumpTree(expectedA.get()));
    EXPECT_EQ(dumpTree(b), dumpTree(expectedB.get()));
}

// In B, a scale link becomes the path of the scale's copy when the scale was copied, else "-". So
// /g/s maps to /t/s when copied, while /g/w, never copied, always gives "-". In every case the
// expected copy of /g/s carries no label=time although its source does.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteRelink,
    testing::Values(
        // The scale came along: the copy links to the scale's copy.
        RelinkCase{"WithItsScaleIntoAnotherDocument", true, {"/g/d", "/g/s"}, documentA,
                   {"G /t", "D /t/d dims=3x2 data=1,2,3,4,5,6 scales=/t/s,- unit=m c=measured", "A /t/d/note v=1",
                    "D /t/local dims=2 data=0,5 scale=1", "D /t/s dims=3 data=0,1,2 scale=1 unit=s",
                    "D /t/x dims=2 data=7,8"}},
        RelinkCase{"AloneIntoAnotherDocument", true, {"/g/d"}, documentA,
                   {"G /t", "D /t/d dims=3x2 data=1,2,3,4,5,6 scales=-,- unit=m c=measured", "A /t/d/note v=1",
                    "D /t/local dims=2 data=0,5 scale=1", "D /t/x dims=2 data=7,8"}},
        // Within one document the copy keeps the scale of its source, copied or not.
        RelinkCase{"WithItsScaleWithinTheDocument", false, {"/g/s", "/g/d"},
                   {"G /g", "D /g/s dims=3 data=0,1,2 scale=1 label=time unit=s",
                    "D /g/d dims=3x2 data=1,2,3,4,5,6 scales=/g/s,/g/w unit=m c=measured", "A /g/d/note v=1",
                    "D /g/w dims=2 data=0,1 scale=1", "G /h", "A /h/a v=1",
                    "D /h/d dims=3x2 data=1,2,3,4,5,6 scales=/g/s,/g/w unit=m c=measured", "A /h/d/note v=1",
                    "D /h/s dims=3 data=0,1,2 scale=1 unit=s"},
                   documentB}),
    CaseLabel());

// Pasting /g/d into /g itself gives four datasets: s, d and w, plus a copy that keeps the name d.
TEST_F(PasteObject, IntoTheSourceGroupGivesSiblingsOfEqualNamesThatTheValidatorReports)
{
    Object *group = a->findObject(QStringLiteral("/g"));
    QUndoStack stack;
    stack.push(new PasteObjectCommand(group, sources({"/g/d"})));
    // The undo below leaves the copy outside the tree.
    keeper.keep(group);
    ASSERT_EQ(group->datasets().size(), 4);
    // The test expects the source at index 0 and its copy right after it.
    Dataset *source = group->datasets()[0];
    Dataset *copy = group->datasets()[1];
    EXPECT_EQ(source->name, QStringLiteral("d"));
    EXPECT_EQ(copy->name, QStringLiteral("d"));
    EXPECT_NE(copy, source);
    // Links into the own document stay.
    EXPECT_EQ(copy->scaleLinks(), source->scaleLinks());

    Validator validator;
    validator.validate(a);
    // The error is reported against the copy, not the source, and names the shared path.
    EXPECT_EQ(validator.errors().value(copy), QStringList{"The name /g/d is not unique"});
    stack.undo();
    validator.clear();
    validator.validate(a);
    // After undo the duplicate is gone and validation finds nothing.
    EXPECT_TRUE(validator.errors().isEmpty());
}

TEST_F(PasteObject, CopiesADeletedSourceInItsStateAtPasteTime)
{
    QUndoStack sourceStack;
    Dataset *d = a->findDataset(QStringLiteral("/g/d"));
    Dataset *s = a->findDataset(QStringLiteral("/g/s"));
    // d leaves the tree through a delete command, so the keeper must hold it; its first value is
    // then changed while it is deleted.
    sourceStack.push(new DeleteObjectsCommand({d}));
    keeper.keep(d);
    d->setValue(0, 42);

    Object *group = b->findObject(QStringLiteral("/t"));
    QUndoStack stack;
    // s is pasted along with d, so d's copy can link to the copy of s.
    stack.push(new PasteObjectCommand(group, {d, s}));
    // Later changes of a source do not reach the copies.
    d->setValue(1, 43);

    Dataset *copy = b->findDataset(QStringLiteral("/t/d"));
    ASSERT_NE(copy, nullptr);
    // Value 0 is the 42 set after the delete; value 1 is the original 2 from data=1,2,..., not the
    // 43 written after the paste.
    EXPECT_EQ(copy->value(0), 42);
    EXPECT_EQ(copy->value(1), 2);
    // The deleted source still links its scale in A: the copy links the scale's copy instead.
    EXPECT_EQ(copy->scaleLinks()[0], b->findDataset(QStringLiteral("/t/s")));
    expectSoundTree(b);
}

} // namespace
