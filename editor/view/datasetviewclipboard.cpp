// Copy and paste of cell blocks as tab-separated text, the form spreadsheets exchange.
#include "datasetview.h"

#include "commands.h"
#include "dataset.h"
#include "numbertext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

const QChar cellSeparator = QLatin1Char('\t');
const QString copiedLineSeparator = QStringLiteral("\r\n");
const QChar pastedLineSeparator = QLatin1Char('\n');

// Trailing white space goes, leading white space only up to the first tab:
// the empty corner cell of a copy with scales must stay a cell.
QString trimmedClipboardText(const QString &text)
{
    int end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    int start = 0;
    while (start < end && text[start].isSpace() && text[start] != cellSeparator)
        ++start;
    return text.mid(start, end - start);
}

// Cells that are no number read as 0, as spreadsheets leave empty cells.
QList<QList<double>> parseCells(const QString &text)
{
    const QLocale locale;
    QList<QList<double>> lines;
    for (const QString &line : text.split(pastedLineSeparator)) {
        QList<double> cells;
        for (const QString &cell : line.split(cellSeparator)) {
            bool ok = false;
            const double value = locale.toDouble(cell.trimmed(), &ok);
            cells.append(ok ? value : 0.0);
        }
        lines.append(cells);
    }
    return lines;
}

struct ValueList
{
    QList<QVector<int>> indices;
    QList<double> values;

    void append(const QVector<int> &index, double value)
    {
        indices.append(index);
        values.append(value);
    }
};

// Values that an Int32 target keeps only the whole part of.
int truncatedCount(const Dataset *target, const ValueList &list)
{
    if (!target || target->type != Dataset::Int32)
        return 0;
    return int(std::count_if(list.values.begin(), list.values.end(), [](double value) {
        return std::isfinite(value) && value != std::trunc(value) && Dataset::narrowToInt32(value) == std::trunc(value);
    }));
}

} // namespace

void DatasetView::copySelectionToClipboard(bool withScales)
{
    const QRect block = selectedBlock();
    // Without elements (an empty further dimension) no shown cell has a value.
    if (!dataset || block.isEmpty() || dataset->count == 0)
        return;

    const QChar decimalPoint = QLocale().decimalPoint();
    const int rank = dataset->dims.size();
    auto scaleLabel = [&](int dimension, int position) {
        const Dataset *scale = scales[dimension];
        if (!scale)
            return QString::number(position + 1);
        return formatValue(toDisplay(scale->value(position), conversions[dimension], scale), decimalPoint);
    };

    QString text;
    if (withScales && rank >= 2) {
        for (int column = block.left(); column <= block.right(); ++column)
            text += cellSeparator + scaleLabel(1, column);
        text += copiedLineSeparator;
    }
    QVector<int> index = sliceIndex();
    for (int row = block.top(); row <= block.bottom(); ++row) {
        if (withScales && rank >= 1)
            text += scaleLabel(0, row) + cellSeparator;
        if (rank >= 1)
            index[0] = row;
        for (int column = block.left(); column <= block.right(); ++column) {
            if (rank >= 2)
                index[1] = column;
            if (column > block.left())
                text += cellSeparator;
            text += formatValue(toDisplay(dataset->value(index), conversion, dataset), decimalPoint);
        }
        if (row < block.bottom())
            text += copiedLineSeparator;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void DatasetView::pasteFromClipboard(bool withScales)
{
    if (!dataset || !undoStack)
        return;
    const QString text = trimmedClipboardText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
    // An empty clipboard would otherwise paste one empty cell, that is a 0.
    if (text.isEmpty())
        return;

    const QList<QList<double>> lines = parseCells(text);
    const int cellsPerLine = lines.first().size();
    for (const QList<double> &line : lines) {
        if (line.size() != cellsPerLine) {
            QMessageBox::warning(this, tr("Cannot Paste"), tr("The data from the clipboard could not be parsed"));
            return;
        }
    }

    const int rank = dataset->dims.size();
    const bool columnLabels = withScales && rank >= 2;
    const bool rowLabels = withScales && rank >= 1;
    if (rowLabels && cellsPerLine < 2) {
        QMessageBox::warning(this, tr("Cannot Paste"), tr("The data must have at least two columns"));
        return;
    }
    if (columnLabels && lines.size() < 2) {
        QMessageBox::warning(this, tr("Cannot Paste"), tr("The data must have at least two rows"));
        return;
    }

    const QRect block = selectedBlock();
    const int rowOffset = columnLabels ? -1 : 0;
    const int columnOffset = rowLabels ? -1 : 0;
    const int rowCount = rank == 0 ? 1 : dataset->dims[0];
    const int columnCount = rank >= 2 ? dataset->dims[1] : 1;
    const QVector<int> slice = sliceIndex();

    ValueList rowScaleValues;
    ValueList columnScaleValues;
    ValueList datasetValues;
    bool exceeding = false;
    for (int line = 0; line < lines.size(); ++line) {
        const int row = block.top() + line + rowOffset;
        for (int cell = 0; cell < cellsPerLine; ++cell) {
            const int column = block.left() + cell + columnOffset;
            const double value = lines[line][cell];
            if (columnLabels && line == 0) {
                if (cell == 0)
                    continue;
                if (column >= 0 && column < columnCount)
                    columnScaleValues.append({column}, fromDisplay(value, conversions[1], scales[1]));
                else
                    exceeding = true;
            } else if (rowLabels && cell == 0) {
                if (row >= 0 && row < rowCount)
                    rowScaleValues.append({row}, fromDisplay(value, conversions[0], scales[0]));
                else
                    exceeding = true;
            } else {
                QVector<int> index = slice;
                if (rank >= 1)
                    index[0] = row;
                if (rank >= 2)
                    index[1] = column;
                if (row >= 0 && row < rowCount && column >= 0 && column < columnCount && dataset->isValidIndex(index))
                    datasetValues.append(index, fromDisplay(value, conversion, dataset));
                else
                    exceeding = true;
            }
        }
    }

    if (exceeding
        && QMessageBox::question(this, tr("Data exceeds dataset size"),
                                 tr("The pasted data exceeds the size of the dataset. Paste anyway?"),
                                 QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;

    auto *command = new QUndoCommand(tr("Paste Values"));
    if (withScales && scales[0])
        new SetValuesCommand(scales[0], rowScaleValues.indices, rowScaleValues.values, command);
    if (withScales && scales[1])
        new SetValuesCommand(scales[1], columnScaleValues.indices, columnScaleValues.values, command);
    new SetValuesCommand(dataset, datasetValues.indices, datasetValues.values, command);
    undoStack->push(command);

    const int truncated = truncatedCount(dataset, datasetValues)
        + (withScales ? truncatedCount(scales[0], rowScaleValues) + truncatedCount(scales[1], columnScaleValues) : 0);
    if (truncated == 1)
        QMessageBox::information(this, tr("Values Truncated"),
                                 tr("1 pasted value had a fraction and was truncated to a whole number."));
    else if (truncated > 1)
        QMessageBox::information(this, tr("Values Truncated"),
                                 tr("%1 pasted values had a fraction and were truncated to whole numbers.")
                                     .arg(truncated));
}
