/*
 * Random-sequence test of the undo commands. For each of 24 seeds, a RandomSession applies 160
 * random steps to one tree built from fixture and records the tree dump at each stack index. After
 * every push, undo or redo, the current dump must equal the one recorded for that index, and the
 * tree must pass expectSoundTree. At the end the whole history is undone and redone step by step.
 * The tree and every object the session creates go to a NodeKeeper, which frees them after the
 * stack is gone.
 */
#include "attribute.h"
#include "commands.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "nodekeeper.h"
#include "qtprinters.h"
#include "treechecks.h"
#include "treedump.h"
#include "treefromlines.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <iterator>
#include <limits>
#include <random>

namespace {

// Every name in these trees is unique, so that an undo that re-inserts an
// object finds no equal name to go after and gives the exact old order back.
const QStringList fixture = {
    "G /g0 c=top",
    "D /g0/s0 dims=3 data=0,1,2 scale=1 label=t unit=s",
    "D /g0/s1 type=f32 dims=4 data=0,0.5,1,1.5 scale=1",
    "D /g0/d0 type=f32 dims=3x4 data=1,2,3,4,5,6,7,8,9,10,11,12 scales=/g0/s0,/g0/s1 unit=m label=len",
    "A /g0/d0/a0 v=x",
    "D /g0/d1 type=i32 dims=4 data=-1,0,1,2 scales=/g0/s1",
    "G /g0/g1",
    "D /g0/g1/d2 dims=2x2x2 data=1,2,3,4,5,6,7,8 scales=-,-,/g0/s0",
    "G /g0/g1/g2",
    "D /g0/g1/g2/d3 type=i32 data=5",
    "A /g0/g1/a1 v=y",
    "G /g3",
    "D /g3/d4 dims=0",
    "D /g3/d5 dims=3 data=1,1,2 scales=/g0/s0",
    "A /a2 v=z",
};

// 1e10 and 3e9 lie outside the 32-bit integer range and 1e40 outside float's. Together with -0.0,
// the smallest subnormal, NaN and both infinities, they test each data type's conversion.
const double valuePool[] = {0,    1,     -1,   0.1,   2.5,     -2.9,
                            1e10, 3e9,   -0.0, 1e40,  5e-324,  std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

// {} is a scalar and {0} a dataset with no elements.
const QVector<QVector<int>> shapePool = {{}, {0}, {1}, {3}, {2, 3}, {2, 2, 2}};

// Drives random commands on one tree and records the dump at every stack index.
class RandomSession
{
public:
    RandomSession(unsigned seed, NodeKeeper &keeper)
        : m_random(seed)
        , m_keeper(keeper)
        , m_tree(keeper.keep(buildTree(fixture)))
    {
        m_dumps << dumpTree(m_tree);
    }

    void step()
    {
        // Nine equally likely outcomes: eight kinds of edit, and in the last case undoing one to
        // three steps.
        switch (pick(9)) {
        case 0:
            push(addCommand());
            break;
        case 1:
            push(deleteCommand());
            break;
        case 2:
            push(duplicateCommand());
            break;
        case 3:
            if (Dataset *dataset = anyDataset())
                push(new FlattenDatasetCommand(dataset));
            break;
        case 4:
            move();
            break;
        case 5:
            // anyNode(false) leaves out the root, so the file itself is never renamed.
            if (Object *object = anyNode(false))
                push(new RenameCommand(object, freshName()));
            break;
        case 6:
            // nodes(true) always holds at least the root, so this never passes null.
            push(new SetCommentCommand(anyNode(true), freshName()));
            break;
        case 7:
            push(setValuesCommand());
            break;
        default:
            undoSome();
        }
    }

    // Undoes the whole history step by step, then redoes it.
    void unwind()
    {
        // Stops at the first failure so a broken history does not flood the output.
        while (m_stack.canUndo() && !testing::Test::HasFailure()) {
            m_stack.undo();
            expectRecorded();
        }
        while (m_stack.canRedo() && !testing::Test::HasFailure()) {
            m_stack.redo();
            expectRecorded();
        }
        EXPECT_EQ(m_stack.index(), m_stack.count());
    }

    int depth() const { return m_stack.count(); }

private:
    // Uniform over [0, count-1]; count must be at least 1.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    // n1, n2, … : the counter makes every name and comment new in the session, which keeps names
    // unique.
    QString freshName() { return QStringLiteral("n%1").arg(++m_names); }

    // Pre-order list from the root; without the root its first entry is dropped.
    QList<Object *> nodes(bool withRoot) const
    {
        QList<Object *> all;
        collect(m_tree, all);
        if (!withRoot)
            all.removeFirst();
        return all;
    }

    static void collect(Object *node, QList<Object *> &all)
    {
        all << node;
        for (Object *child : node->children)
            collect(child, all);
    }

    template <class Kind>
    QList<Kind *> nodesOfKind() const
    {
        QList<Kind *> result;
        for (Object *node : nodes(true)) {
            if (auto *kind = qobject_cast<Kind *>(node))
                result << kind;
        }
        return result;
    }

    template <class KindA, class KindB>
    QList<Object *> nodesOfKinds() const
    {
        QList<Object *> result;
        for (Object *node : nodes(true)) {
            if (qobject_cast<KindA *>(node) || qobject_cast<KindB *>(node))
                result << node;
        }
        return result;
    }

    template <class T>
    T *anyOf(const QList<T *> &list)
    {
        // Null for an empty list, otherwise a uniformly chosen element.
        return list.isEmpty() ? nullptr : list[pick(list.size())];
    }

    Object *anyNode(bool withRoot) { return anyOf(nodes(withRoot)); }
    Dataset *anyDataset() { return anyOf(nodesOfKind<Dataset>()); }

    void push(QUndoCommand *command)
    {
        if (!command)
            return;
        // Pushing drops the redo tail, so the dumps past the current index are cut first. At index
        // 3 with 5 commands, the list shrinks to 4 entries, and the new dump becomes entry 4,
        // matching index 4 after the push.
        m_dumps.resize(m_stack.index() + 1);
        m_stack.push(command);
        m_dumps << dumpTree(m_tree);
        expectSoundTree(m_tree);
    }

    void expectRecorded()
    {
        // Entry i is the tree after the first i commands; entry 0 is the fixture as built.
        ASSERT_EQ(dumpTree(m_tree), m_dumps[m_stack.index()]) << "at stack index " << m_stack.index();
        expectSoundTree(m_tree);
    }

    QUndoCommand *addCommand()
    {
        Object *parent = anyOf(nodesOfKinds<Group, Dataset>());
        // A dataset parent takes only attributes; under other parents an attribute, a group or a
        // dataset are equally likely.
        const int kind = qobject_cast<Dataset *>(parent) ? 0 : pick(3);
        // New objects go to the keeper before any command sees them, so they are freed even while
        // outside the tree.
        if (kind == 0)
            return new AddObjectCommand(m_keeper.keep(new Attribute(freshName(), freshName())), parent);
        if (kind == 1)
            return new AddObjectCommand(m_keeper.keep(new Group(freshName())), parent);
        // Only the first three DataType values are drawn.
        const Dataset::DataType type = Dataset::DataType(pick(3));
        auto *dataset = m_keeper.keep(new Dataset(freshName(), type, shapePool[pick(shapePool.size())]));
        for (int i = 0; i < dataset->count; ++i)
            dataset->setValue(i, valuePool[pick(std::size(valuePool))]);
        const QList<Dataset *> targets = nodesOfKind<Dataset>();
        // Each scale link is null or, with equal odds, any dataset already in the tree; the new
        // dataset is not in the tree yet, so it never scales itself.
        for (Dataset *&link : dataset->scales)
            link = pick(2) ? anyOf(targets) : nullptr;
        return new AddObjectCommand(dataset, parent);
    }

    QUndoCommand *deleteCommand()
    {
        // Any mix: a group may come with its own members, before or after them.
        QList<Object *> chosen;
        // One to three draws with repeats dropped give one to three distinct objects.
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) {
            Object *object = anyNode(false);
            if (object && !chosen.contains(object))
                chosen << object;
        }
        return chosen.isEmpty() ? nullptr : new DeleteObjectsCommand(chosen);
    }

    QUndoCommand *duplicateCommand()
    {
        Object *original = anyOf(nodesOfKinds<Dataset, Attribute>());
        if (!original)
            return nullptr;
        // The copy is renamed in the same step to keep every name unique.
        auto *step = new QUndoCommand(QStringLiteral("duplicate and rename"));
        auto *duplicate = new DuplicateObjectCommand(original, step);
        // duplicate->object() is used before the step is pushed, so the copy exists once the
        // command is built, and the keeper owns it from then on.
        new RenameCommand(m_keeper.keep(duplicate->object()), freshName(), step);
        return step;
    }

    void move()
    {
        // One time in twenty the root itself is chosen, a move that must be refused.
        Object *object = pick(20) ? anyNode(false) : m_tree;
        if (!object)
            return;
        // Groups take any object; datasets are targets only for attributes.
        QList<Object *> targets;
        for (Group *group : nodesOfKind<Group>())
            targets << group;
        if (qobject_cast<Attribute *>(object)) {
            for (Dataset *dataset : nodesOfKind<Dataset>())
                targets << dataset;
        }
        Object *target = anyOf(targets);
        // Refused are the root, and any target that is the object itself or lies below it, found
        // by walking up the target's parents.
        bool refused = object == m_tree;
        for (Object *at = target; at; at = at->parent())
            refused = refused || at == object;
        if (!refused) {
            push(new MoveObjectCommand(object, target));
            return;
        }
        // The stack drops the redo history on any push, also of a refused move.
        const int index = m_stack.index();
        const QString before = dumpTree(m_tree);
        m_stack.push(new MoveObjectCommand(object, target));
        m_dumps.resize(index + 1);
        EXPECT_EQ(m_stack.count(), index) << "refused move kept on the stack";
        EXPECT_EQ(dumpTree(m_tree), before) << "refused move changed the tree";
    }

    QUndoCommand *setValuesCommand()
    {
        Dataset *dataset = anyDataset();
        // A dataset with count 0 has no element to set, so no command is made.
        if (!dataset || dataset->count == 0)
            return nullptr;
        QList<QVector<int>> indices;
        QList<double> values;
        // One to six edits, each at a random element given by its coordinates; the same element
        // may be drawn twice.
        const int count = 1 + pick(6);
        for (int i = 0; i < count; ++i) {
            indices << dataset->indexToCoordinates(pick(dataset->count));
            values << valuePool[pick(std::size(valuePool))];
        }
        return new SetValuesCommand(dataset, indices, values);
    }

    void undoSome()
    {
        // Undoes one to three steps, fewer if the history is shorter, and checks the recorded dump
        // after each.
        const int steps = 1 + pick(3);
        for (int i = 0; i < steps && m_stack.canUndo(); ++i) {
            m_stack.undo();
            expectRecorded();
        }
    }

    std::mt19937 m_random;
    NodeKeeper &m_keeper;
    File *m_tree;
    QUndoStack m_stack;
    QVector<QString> m_dumps;
    int m_names = 0;
};

TEST(CommandSequences, UndoAllGivesStartAndRedoAllGivesEnd)
{
    // Seeds are consecutive from a fixed start, so every run draws the same sequences, and a
    // failure reported with its seed replays.
    constexpr unsigned firstSeed = 20261216;
    constexpr int seeds = 24;
    constexpr int steps = 160;
    for (unsigned seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // A new keeper for each seed, declared before the session, so the session and its stack
        // are destroyed first and the keeper frees the nodes afterwards.
        NodeKeeper keeper;
        RandomSession session(seed, keeper);
        for (int i = 0; i < steps && !HasFailure(); ++i)
            session.step();
        // At least one step must remain on the stack, or the unwind would check nothing.
        EXPECT_GT(session.depth(), 0);
        session.unwind();
        // Stops after the first failing seed.
        if (HasFailure())
            return;
    }
}

} // namespace
