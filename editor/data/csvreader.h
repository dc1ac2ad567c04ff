#pragma once

#include "filereader.h"

#include <vector>

struct QuoteSplitLines;
struct RaggedLines;

// Reads comma-separated numbers under a header line of column names into one
// vector per column; the first column is the scale of all the others.
class CsvReader : public FileReader
{
public:
    explicit CsvReader(const QString &path);

    bool read() override;

private:
    bool readColumns();
    void noteLostFields(const QStringList &names, const std::vector<qint64> &fieldsReadAsZero,
                        const RaggedLines &shortLines, const RaggedLines &longLines,
                        const QuoteSplitLines &quoteSplitLines);
};
