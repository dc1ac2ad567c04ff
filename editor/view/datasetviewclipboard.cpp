// Copy and paste of cell blocks as tab-separated text, the form spreadsheets exchange.
#include "datasetview.h"

#include "clipboardnumber.h"
#include "commands.h"
#include "dataset.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QUndoStack>

namespace {

const QChar cellSeparator = QLatin1Char('\t');
const QString copiedLineSeparator = QStringLiteral("\r\n");
const QChar pastedLineSeparator = QLatin1Char('\n');

// Trailing white space goes, leading white space only up to the first tab:
// the empty corner cell of a copy with scales must stay a cell.
QString trimmedClipboardText(const QString &text)
{
    // Trailing tabs count as white space too, so they go with the rest of the tail; only the
    // leading loop stops at a tab. For example, " \t1\t2\r\n" becomes "\t1\t2".
    int end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    int start = 0;
    while (start < end && text[start].isSpace() && text[start] != cellSeparator)
        ++start;
    return text.mid(start, end - start);
}

// The conversion a value of `owner` (the dataset or one of its scales) crosses
// the clipboard with: none while display units are off.
DisplayUnits displayUnitsOf(bool useDisplayUnits, const UnitConversion *unitConversion, const Dataset *owner)
{
    // A default DisplayUnits carries no conversion, so values cross the clipboard as stored.
    if (!useDisplayUnits || !unitConversion)
        return {};
    // The owner's relativeQuantity flag travels with the conversion, so a scale and the dataset
    // can be converted differently.
    return {unitConversion, owner->relativeQuantity};
}

// The cells of every line as text: how a cell reads depends on where it lands.
QList<QStringList> splitCells(const QString &text)
{
    QList<QStringList> lines;
    // Lines split on '\n' alone, so a line copied with "\r\n" keeps its '\r' at the end of its
    // last cell's text. An empty line becomes one empty cell.
    for (const QString &line : text.split(pastedLineSeparator))
        lines.append(line.split(cellSeparator));
    return lines;
}

// Paired lists of equal length: entry i of indices is the element that gets entry i of values.
// They are handed as they are to SetValuesCommand.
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

// Cells a box names: the first few, then how many more.
struct NamedCells
{
    // With more than three names, for example five, list() gives "a, b, c and 2 more".
    static const int shown = 3;

    int count = 0;
    QStringList first;

    void add(const QString &name)
    {
        if (++count <= shown)
            first.append(name);
    }

    QString list() const
    {
        const QString named = first.join(QStringLiteral(", "));
        if (count > shown)
            return DatasetView::tr("%1 and %2 more").arg(named).arg(count - shown);
        return named;
    }
};

QString cellPlace(const QString &cell, int line, int cellInLine)
{
    // Line and cell are shown 1-based. The cell text is trimmed only for the message.
    return DatasetView::tr("\"%1\" (line %2, cell %3)").arg(cell.trimmed()).arg(line + 1).arg(cellInLine + 1);
}

// What the paste changed beyond the numbers' own text, for the one box after it.
struct PasteReport
{
    int truncated = 0;
    NamedCells noNumbers;
    NamedCells unheld;

    void note(const PastedNumber &number, const Dataset *target, const QString &cell, int line, int cellInLine)
    {
        // Only a Fraction, NoNumber or Unheld reading is counted. A plain Number leaves the report
        // as it was.
        switch (number.reading) {
        case PastedNumber::Number:
            break;
        case PastedNumber::Fraction:
            ++truncated;
            break;
        case PastedNumber::NoNumber:
            noNumbers.add(cellPlace(cell, line, cellInLine));
            break;
        case PastedNumber::Unheld:
            unheld.add(DatasetView::tr("%1 as %2").arg(cellPlace(cell, line, cellInLine), heldText(number.value, target)));
            break;
        }
    }

    // What an element of `target` holds for `value`.
    static QString heldText(double value, const Dataset *target)
    {
        // Int32 targets show the narrowed integer. Any other type is shown through float with nine
        // significant digits.
        if (target->type == Dataset::Int32)
            return QString::number(Dataset::narrowToInt32(value));
        return QString::number(static_cast<float>(value), 'g', 9);
    }

    QString noNumbersText() const
    {
        if (noNumbers.count == 1)
            return DatasetView::tr("1 pasted cell was no number and was pasted as 0: %1.").arg(noNumbers.list());
        return DatasetView::tr("%1 pasted cells were no numbers and were pasted as 0: %2.")
            .arg(noNumbers.count)
            .arg(noNumbers.list());
    }

    QString truncatedText() const
    {
        if (truncated == 1)
            return DatasetView::tr("1 pasted value had a fraction and was truncated to a whole number.");
        return DatasetView::tr("%1 pasted values had a fraction and were truncated to whole numbers.").arg(truncated);
    }

    QString unheldText() const
    {
        if (unheld.count == 1)
            return DatasetView::tr("1 pasted value lies beyond what the elements can hold and was stored as "
                                   "another: %1.")
                .arg(unheld.list());
        return DatasetView::tr("%1 pasted values lie beyond what the elements can hold and were stored as "
                               "others: %2.")
            .arg(unheld.count)
            .arg(unheld.list());
    }

    // Each category present adds one sentence and overwrites the title, so a lone category keeps
    // its own title. With two or more, the general title replaces it. With none, no box appears.
    void show(QWidget *parent) const
    {
        QStringList sentences;
        QString title;
        if (noNumbers.count > 0) {
            sentences.append(noNumbersText());
            title = DatasetView::tr("Cells Pasted as 0");
        }
        if (truncated > 0) {
            sentences.append(truncatedText());
            title = DatasetView::tr("Values Truncated");
        }
        if (unheld.count > 0) {
            sentences.append(unheldText());
            title = DatasetView::tr("Values Out of Range");
        }
        if (sentences.isEmpty())
            return;
        if (sentences.size() > 1)
            title = DatasetView::tr("Values Changed");
        QMessageBox::information(parent, title, sentences.join(QLatin1Char('\n')));
    }
};

} // namespace

// The copied text has an optional first line of column labels that starts with an empty corner
// cell. Each row then starts with its row label. There is no line separator after the last row.
// For a 2 by 2 block: "\tc1\tc2\r\nr1\tv\tv\r\nr2\tv\tv".
void DatasetView::copySelectionToClipboard(bool withScales)
{
    const QRect block = selectedBlock();
    // Without elements (an empty further dimension) no shown cell has a value.
    if (!dataset || block.isEmpty() || dataset->count == 0)
        return;

    const QChar decimalPoint = QLocale().decimalPoint();
    const int rank = dataset->dims.size();
    auto numberText = [&](const Dataset *owner, double value, const UnitConversion *unitConversion) {
        return copiedNumberText(value, owner->type, displayUnitsOf(useDisplayUnits, unitConversion, owner), decimalPoint);
    };
    // A dimension without a scale is labelled by its 1-based position, so row 0 copies as "1".
    auto scaleLabel = [&](int dimension, int position) {
        const Dataset *scale = scales[dimension];
        if (!scale)
            return QString::number(position + 1);
        return numberText(scale, scale->value(position), conversions[dimension]);
    };

    QString text;
    // Column labels exist only from rank 2 on. A vector gets row labels alone.
    if (withScales && rank >= 2) {
        for (int column = block.left(); column <= block.right(); ++column)
            text += cellSeparator + scaleLabel(1, column);
        text += copiedLineSeparator;
    }
    // The slice index fixes every dimension beyond the first two. Row and column are written into
    // it per cell before each value is read.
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
            text += numberText(dataset, dataset->value(index), conversion);
        }
        if (row < block.bottom())
            text += copiedLineSeparator;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void DatasetView::pasteFromClipboard(bool withScales)
{
    // Without an undo stack nothing can be written, since every change goes through a pushed
    // command.
    if (!dataset || !undoStack)
        return;
    const QString text = trimmedClipboardText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
    // An empty clipboard would otherwise paste one empty cell, that is a 0.
    if (text.isEmpty())
        return;

    const QList<QStringList> lines = splitCells(text);
    // The first line sets the width every other line must match. A ragged paste is refused as a
    // whole before anything is written.
    const int cellsPerLine = lines.first().size();
    for (const QStringList &line : lines) {
        if (line.size() != cellsPerLine) {
            QMessageBox::warning(this, tr("Cannot Paste"), tr("The data from the clipboard could not be parsed"));
            return;
        }
    }

    const int rank = dataset->dims.size();
    const bool columnLabels = withScales && rank >= 2;
    const bool rowLabels = withScales && rank >= 1;
    // With labels on, the first cell or line holds only labels, so a single column or row would
    // carry no values.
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
    // Rank 0 is one cell, and rank 1 is a single column of rows.
    const int rowCount = rank == 0 ? 1 : dataset->dims[0];
    const int columnCount = rank >= 2 ? dataset->dims[1] : 1;
    const QVector<int> slice = sliceIndex();
    const QChar decimalPoint = QLocale().decimalPoint();

    ValueList rowScaleValues;
    ValueList columnScaleValues;
    ValueList datasetValues;
    PasteReport report;
    bool exceeding = false;
    // Labels for a dimension without a usable scale are read and dropped.
    auto take = [&](ValueList &list, const QVector<int> &index, const Dataset *target,
                    const UnitConversion *unitConversion, int line, int cell) {
        const QString &cellText = lines[line][cell];
        // The cell is read only for a target. Without one, its text is neither parsed nor
        // reported.
        if (!target)
            return;
        const PastedNumber number =
            pastedNumber(cellText, target->type, displayUnitsOf(useDisplayUnits, unitConversion, target), decimalPoint);
        report.note(number, target, cellText, line, cell);
        list.append(index, number.value);
    };
    for (int line = 0; line < lines.size(); ++line) {
        const int row = block.top() + line + rowOffset;
        for (int cell = 0; cell < cellsPerLine; ++cell) {
            const int column = block.left() + cell + columnOffset;
            // Cell 0 of the label line is the empty corner that a copy with scales writes.
            if (columnLabels && line == 0) {
                if (cell == 0)
                    continue;
                if (column >= 0 && column < columnCount)
                    take(columnScaleValues, {column}, scales[1], conversions[1], line, cell);
                else
                    exceeding = true;
            } else if (rowLabels && cell == 0) {
                if (row >= 0 && row < rowCount)
                    take(rowScaleValues, {row}, scales[0], conversions[0], line, cell);
                else
                    exceeding = true;
            } else {
                QVector<int> index = slice;
                if (rank >= 1)
                    index[0] = row;
                if (rank >= 2)
                    index[1] = column;
                // A cell outside the dataset is not stored. It only raises the question below.
                if (row >= 0 && row < rowCount && column >= 0 && column < columnCount && dataset->isValidIndex(index))
                    take(datasetValues, index, dataset, conversion, line, cell);
                else
                    exceeding = true;
            }
        }
    }

    // Answering Yes writes only the cells that fit, because the rest were never added to the
    // lists.
    if (exceeding
        && QMessageBox::question(this, tr("Data exceeds dataset size"),
                                 tr("The pasted data exceeds the size of the dataset. Paste anyway?"),
                                 QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;

    // The scale and dataset changes are children of one parent command, so a single undo reverts
    // the whole paste.
    auto *command = new QUndoCommand(tr("Paste Values"));
    // Row and column labels change their scales only when pasting with scales and the dimension
    // has a scale.
    if (withScales && scales[0])
        new SetValuesCommand(scales[0], rowScaleValues.indices, rowScaleValues.values, command);
    if (withScales && scales[1])
        new SetValuesCommand(scales[1], columnScaleValues.indices, columnScaleValues.values, command);
    new SetValuesCommand(dataset, datasetValues.indices, datasetValues.values, command);
    undoStack->push(command);
    // The report is shown after the push, so the values are already stored as it describes them.
    report.show(this);
}
