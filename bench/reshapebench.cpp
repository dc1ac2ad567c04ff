/*
 * Times, for three shapes, a reshape with keep of a 10^7-element Float32 dataset holding 0, 1, 2,
 * ... against a memcpy of its bytes, each the best of five runs. The first two targets hold
 * 10,001,000 elements, 1000 more than the source, while the third holds the same 10^7.
 */
#include "benchtimer.h"
#include "dataset.h"

#include <cstring>

// Reshape with keep of a 10^7-element dataset against a plain memcpy of the
// same bytes into a fresh buffer.
int main()
{
    struct Case
    {
        const char *label;
        QVector<int> from;
        QVector<int> to;
    };
    const Case cases[] = {
        {"reshape keep 1000x10000 -> 1000x10001", {1000, 10000}, {1000, 10001}},
        {"reshape keep 10000x1000 -> 10001x1000", {10000, 1000}, {10001, 1000}},
        {"reshape keep 10^7 -> 10^7x1", {10000000}, {10000000, 1}},
    };
    for (const Case &c : cases) {
        Dataset source(QStringLiteral("d"), Dataset::Float32, c.from);
        float *values = reinterpret_cast<float *>(source.data.data());
        for (int i = 0; i < source.count; ++i)
            values[i] = float(i);
        source.updateStatistics();

        const double reshapeMs = bestMilliseconds(5, [&] {
            Dataset dataset(QStringLiteral("d"), Dataset::Float32, {});
            dataset.dims = source.dims;
            dataset.strides = source.strides;
            dataset.count = source.count;
            // Assigning the QByteArray shares source's bytes under Qt's implicit sharing, so every
            // timed run starts from the same unchanged source.
            dataset.data = source.data;
            dataset.reshape(c.to, true);
        });
        const double memcpyMs = bestMilliseconds(5, [&] {
            // Uninitialized skips a zero fill, so only the copy itself is timed.
            QByteArray copy(source.data.size(), Qt::Uninitialized);
            std::memcpy(copy.data(), source.data.constData(), size_t(source.data.size()));
        });
        printComparison(c.label, reshapeMs, "memcpy of the same bytes", memcpyMs);
    }
    return 0;
}
