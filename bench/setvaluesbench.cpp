#include "benchtimer.h"
#include "commands.h"
#include "dataset.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int side = 1000; // 10^6 elements, all set by one command
constexpr int repeats = 5;
constexpr double limitMs = 100;

} // namespace

// A set-values command over every element of a 1000 x 1000 dataset, redo and
// undo each, against a plain loop that writes the same values into the bytes.
int main()
{
    Dataset dataset(QStringLiteral("d"), Dataset::Float64, {side, side});
    dataset.data.fill('\0');
    dataset.updateStatistics();
    QList<QVector<int>> indices;
    QList<double> values;
    indices.reserve(side * side);
    values.reserve(side * side);
    for (int i = 0; i < side * side; ++i) {
        indices << dataset.indexToCoordinates(i);
        values << 0.5 * i;
    }
    SetValuesCommand command(&dataset, indices, values);

    double redoMs = 1e300;
    double undoMs = 1e300;
    // Redo and undo take turns, each from the state the other leaves.
    for (int r = 0; r < repeats; ++r) {
        redoMs = std::min(redoMs, bestMilliseconds(1, [&] { command.redo(); }));
        undoMs = std::min(undoMs, bestMilliseconds(1, [&] { command.undo(); }));
    }

    QByteArray bytes(dataset.data.size(), '\0');
    const double plainMs = bestMilliseconds(repeats, [&] {
        char *data = bytes.data();
        for (int i = 0; i < indices.size(); ++i) {
            const QVector<int> &at = indices[i];
            const double value = values[i];
            std::memcpy(data + (qint64(at[0]) * side + at[1]) * qint64(sizeof(double)), &value, sizeof(double));
        }
    });

    printComparison("set 10^6 values, redo", redoMs, "plain loop writing the bytes", plainMs);
    printComparison("set 10^6 values, undo", undoMs, "plain loop writing the bytes", plainMs);
    const bool withinLimit = redoMs < limitMs && undoMs < limitMs;
    std::printf("set 10^6 values: redo and undo each under %.0f ms: %s\n", limitMs, withinLimit ? "yes" : "NO");
    return withinLimit ? 0 : 1;
}
