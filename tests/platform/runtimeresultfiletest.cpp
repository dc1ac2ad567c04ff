// The runtime's result file, read back the way VRX Editor imports one.
#include "corvanemodel.h"
#include "dataset.h"
#include "file.h"
#include "kwdll.h"
#include "matfilereader.h"
#include "qtprinters.h"
#include "samplemodelrun.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// States reported by the step callback, kept to compare with what the file holds.
struct Seen
{
    std::vector<double> time, x, v;
};

// Global because the callback is a plain function; SetUp clears it before each test.
Seen seen;

void onStep(double *time, double *v0, double *, double *, double *, double *, double *, double *, int *stopFlag)
{
    seen.time.push_back(*time);
    seen.x.push_back(v0[0]);
    seen.v.push_back(v0[1]);
    // Stops at the first point at or past 0.45. With an interval of 0.1 that is 0.5, the sixth
    // point.
    if (*time >= 0.45)
        *stopFlag = 1;
}

class RuntimeResultFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary folder must exist before a run writes into it.
        ASSERT_TRUE(dir.isValid());
        seen = Seen();
        setDdeUpdateFunction(onStep);
    }

    void TearDown() override { setDdeUpdateFunction(nullptr); }


    // Reads the dataset's count values in order.
    static std::vector<double> valuesOf(const Dataset *dataset)
    {
        std::vector<double> values;
        for (int i = 0; i < dataset->count; ++i)
            values.push_back(dataset->value(i));
        return values;
    }

    QTemporaryDir dir;
};

// The host stops this run at its sixth point, so the file holds what the run
// reached, not what its experiment planned.
TEST_F(RuntimeResultFile, HoldsTimeAndEveryStateWithNamesUnitsAndDescriptions)
{
    const QString path = dir.filePath(QStringLiteral("result.mat"));
    // -stop 10 would give 101 points; the callback cuts the run to six.
    ASSERT_EQ(runSampleModel({"-stop", "10", "-interval", "0.1", "-result", path.toStdString()}), 0);
    ASSERT_EQ(seen.time.size(), 6u);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read()) << reader.errorString.toStdString();
    // The unique_ptr takes the root and deletes it when the test ends.
    const std::unique_ptr<File> root(reader.root);
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join(QLatin1Char('|')).toStdString();
    // Two children: the time dataset and the oscillator group.
    ASSERT_EQ(root->childCount(), 2);

    const Dataset *time = root->findDataset(QStringLiteral("/time"));
    ASSERT_NE(time, nullptr);
    // time is marked as a scale, and each state below must use it as its only scale.
    EXPECT_TRUE(time->isScale);
    EXPECT_EQ(time->comment, QStringLiteral("Simulation time"));
    EXPECT_EQ(time->unit, QStringLiteral("s"));
    // Exact equality: the file must hold the very values the callback saw.
    EXPECT_EQ(valuesOf(time), seen.time);

    struct Expected
    {
        const char *path;
        const char *unit;
        const char *comment;
        // Refers to the seen vectors, which live for the whole test.
        const std::vector<double> &values;
    };
    for (const Expected &e : {Expected{"/oscillator/x", "m", "Position of the mass", seen.x},
                              Expected{"/oscillator/v", "m/s", "Velocity of the mass", seen.v}}) {
        SCOPED_TRACE(e.path);
        const Dataset *state = root->findDataset(QString::fromLatin1(e.path));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->type, Dataset::Float64);
        EXPECT_EQ(state->unit, QString::fromLatin1(e.unit));
        EXPECT_EQ(state->comment, QString::fromLatin1(e.comment));
        ASSERT_EQ(state->scales.size(), 1);
        EXPECT_EQ(state->scales[0], time);
        EXPECT_EQ(valuesOf(state), e.values);
    }
    // The group holds x and v and nothing else.
    EXPECT_EQ(root->findGroup(QStringLiteral("/oscillator"))->childCount(), 2);
    EXPECT_EQ(seen.x.front(), 1.0) << "the oscillator starts at rest from x0";
    EXPECT_NE(seen.x.back(), seen.x.front()) << "the states moved, so the values tell one point from another";
}

TEST_F(RuntimeResultFile, AFileThatCannotBeWrittenFailsTheRun)
{
    const QString path = dir.filePath(QStringLiteral("missing/result.mat"));
    // The missing subfolder means the file cannot be created, so the run must fail and leave no
    // file.
    EXPECT_NE(runSampleModel({"-stop", "0.2", "-interval", "0.1", "-result", path.toStdString()}), 0);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
