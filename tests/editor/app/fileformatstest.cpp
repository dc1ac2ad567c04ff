#include "csvreader.h"
#include "fileformats.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include "caselabel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

enum class Format { Vrx, Mat, Csv };

struct FormatCase
{
    const char *label;
    const char *path;
    Format reader;
    Format writer;
    // A save under this name writes the format that was read.
    bool formatKept;
};

class FileFormatChoice : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FileFormatChoice, FollowsTheEndingOfThePathCaseSensitively)
{
    const QString path = QString::fromUtf8(GetParam().path);
    const std::unique_ptr<FileReader> reader(createFileReader(path));
    EXPECT_EQ(dynamic_cast<MatFileReader *>(reader.get()) != nullptr, GetParam().reader == Format::Mat);
    EXPECT_EQ(dynamic_cast<CsvReader *>(reader.get()) != nullptr, GetParam().reader == Format::Csv);
    EXPECT_EQ(dynamic_cast<VrxFileReader *>(reader.get()) != nullptr, GetParam().reader == Format::Vrx);
    EXPECT_EQ(reader->path, path);

    const std::unique_ptr<FileWriter> writer(createFileWriter(nullptr, path));
    auto *matWriter = dynamic_cast<MatFileWriter *>(writer.get());
    EXPECT_EQ(matWriter != nullptr, GetParam().writer == Format::Mat);
    EXPECT_EQ(dynamic_cast<VrxFileWriter *>(writer.get()) != nullptr, GetParam().writer == Format::Vrx);
    if (matWriter) {
        EXPECT_EQ(matWriter->version, MAT_FT_MAT5);
    }
    EXPECT_EQ(writerKeepsFormat(path), GetParam().formatKept);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileFormatChoice,
                         ::testing::Values(FormatCase{"Vrx", "/d/a.vrx", Format::Vrx, Format::Vrx, true},
                                           FormatCase{"Mat", "/d/a.mat", Format::Mat, Format::Mat, true},
                                           FormatCase{"CsvSavedAsVrx", "/d/a.csv", Format::Csv, Format::Vrx, false},
                                           FormatCase{"UpperCaseMat", "/d/a.MAT", Format::Vrx, Format::Vrx, true},
                                           FormatCase{"UpperCaseCsv", "/d/a.CSV", Format::Vrx, Format::Vrx, true},
                                           FormatCase{"OtherSuffix", "/d/a.h5", Format::Vrx, Format::Vrx, true},
                                           FormatCase{"NameWithoutDot", "/d/mat", Format::Vrx, Format::Vrx, true}),
                         CaseLabel());

} // namespace
