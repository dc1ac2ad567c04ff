#include "benchtimer.h"
#include "file.h"
#include "matfilereader.h"
#include "scipyload.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>

// Damaged MAT files against sound ones: the read time of a 4 MB file whose
// one compressed variable runs on through 4 GB of zeros, beside a sound file
// of the same size and scipy.io.loadmat on both, alternating in one run; and,
// with the argument "asked", the peak memory of reading a 14 KB file whose
// stream breaks right after an extents tag that asks for gigabytes.

namespace {

const int repeats = 3;

QByteArray word(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray element(quint32 type, const QByteArray &data)
{
    QByteArray padded = data;
    padded.append(QByteArray((8 - data.size() % 8) % 8, '\0'));
    return word(type) + word(quint32(data.size())) + padded;
}

QByteArray mat5Header()
{
    QByteArray header(116, ' ');
    header.replace(0, 10, "MATLAB 5.0");
    // Version 0x0100 and the mark 'MI', little-endian.
    return header + QByteArray(8, '\0') + QByteArray("\x00\x01IM", 4);
}

// A double array named `name` of `values`, as one miMATRIX element.
QByteArray doubleArray(const QByteArray &name, const std::vector<double> &values)
{
    QByteArray data(int(values.size() * sizeof(double)), '\0');
    std::memcpy(data.data(), values.data(), size_t(data.size()));
    const QByteArray body = element(6, word(6) + word(0)) + element(5, word(1) + word(quint32(values.size())))
        + element(1, name) + element(9, data);
    return word(14) + word(quint32(body.size())) + body;
}

// A compressed element of `head` deflated, followed in its stream by
// `zeros` inflated zero bytes.
QByteArray compressedElement(const QByteArray &head, qint64 zeros)
{
    z_stream stream{};
    // The default level deflates zeros near deflate's limit of 1032 to 1.
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    QByteArray out;
    QByteArray chunk(1 << 20, '\0');
    QByteArray buffer(1 << 20, '\0');
    const auto feed = [&](const QByteArray &input, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        stream.avail_in = uInt(input.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (qint64 left = zeros; left > 0; left -= chunk.size())
        feed(left >= chunk.size() ? chunk : chunk.left(int(left)), Z_NO_FLUSH);
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    return word(15) + word(quint32(out.size())) + out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct Read
{
    double milliseconds = 0;
    int messages = 0;
};

Read ourRead(const QString &path)
{
    Read read;
    read.milliseconds = bestMilliseconds(repeats, [&] {
        MatFileReader reader(path);
        if (!reader.read())
            std::fprintf(stderr, "read failed: %s\n", qPrintable(path));
        read.messages = reader.messages.size();
        delete reader.root;
    });
    return read;
}

int compareRunOnStream(const QString &folder)
{
    const QString damaged = folder + QStringLiteral("/runs-on.mat");
    const QString sound = folder + QStringLiteral("/sound.mat");
    const QByteArray damagedBytes
        = mat5Header() + compressedElement(doubleArray("x", {1.5}), qint64(4) << 30) + doubleArray("z", {2});
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> noise(0, 1);
    std::vector<double> values(size_t(damagedBytes.size() / 8));
    for (double &value : values)
        value = noise(random);
    const QByteArray soundBytes = mat5Header() + compressedElement(doubleArray("x", values), 0) + doubleArray("z", {2});
    if (!writeFile(damaged, damagedBytes) || !writeFile(sound, soundBytes)) {
        std::fprintf(stderr, "cannot write the benchmark files\n");
        return 1;
    }
    std::printf("file sizes: runs on %lld bytes, sound %lld bytes\n", qint64(damagedBytes.size()),
                qint64(soundBytes.size()));
    for (int round = 0; round < 2; ++round) {
        const Read runsOn = ourRead(damaged);
        const double scipyRunsOn = scipyLoadMilliseconds(damaged, repeats);
        const Read whole = ourRead(sound);
        const double scipyWhole = scipyLoadMilliseconds(sound, repeats);
        printComparison("stream runs on through 4 GB (ours)", runsOn.milliseconds, "sound file of that size (ours)",
                        whole.milliseconds);
        if (scipyRunsOn >= 0)
            printComparison("stream runs on through 4 GB (ours)", runsOn.milliseconds, "the same, scipy.io.loadmat",
                            scipyRunsOn);
        printComparison("sound file of that size (ours)", whole.milliseconds, "the same, scipy.io.loadmat",
                        scipyWhole);
        std::printf("  messages: runs on %d, sound %d\n", runsOn.messages, whole.messages);
    }
    // 65535 x 65535 int8 zeros, 4 GB inflated: too large for the tree, which
    // its header says. scipy.io is not run on it: it would take 4 GB.
    const QString tooLarge = folder + QStringLiteral("/too-large.mat");
    const quint32 side = 65535;
    const QByteArray header = element(6, word(8) + word(0)) + element(5, word(side) + word(side)) + element(1, "big")
        + word(1) + word(side * side);
    const QByteArray tooLargeBytes
        = mat5Header() + compressedElement(word(14) + word(quint32(header.size()) + side * side) + header,
                                           qint64(side) * side)
        + doubleArray("z", {2});
    if (!writeFile(tooLarge, tooLargeBytes)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(tooLarge));
        return 1;
    }
    MatFileReader reader(tooLarge);
    const double start = nowMs();
    reader.read();
    std::printf("%lld-byte file of 65535 x 65535 int8 zeros (ours): %.2f ms, messages: %s\n",
                qint64(tooLargeBytes.size()), nowMs() - start, qPrintable(reader.messages.join(QStringLiteral("; "))));
    delete reader.root;
    printLoadAverage();
    return 0;
}

// The peak of a figure of /proc/self/status, in kB.
long statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// 14 KB: a sound array, a compressed one whose stream breaks right after an
// extents tag asking for 2.9 GB (which matio takes as 718 million extents of
// 8 bytes), and a scalar after it.
int measureAskedFile(const QString &folder)
{
    const QString path = folder + QStringLiteral("/asked.mat");
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    const QByteArray head = word(14) + word(0x7ffffff0) + element(6, word(6) + word(0)) + word(5) + word(2872227856u);
    QByteArray broken(256, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(head.constData()));
    stream.avail_in = uInt(head.size());
    stream.next_out = reinterpret_cast<Bytef *>(broken.data());
    stream.avail_out = uInt(broken.size());
    deflate(&stream, Z_SYNC_FLUSH);
    broken.resize(broken.size() - int(stream.avail_out));
    deflateEnd(&stream);
    broken.append(QByteArray(8, '\xff'));
    std::vector<double> values(1700);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double(i) * 0.37;
    const QByteArray bytes = mat5Header() + doubleArray("a", values) + word(15) + word(quint32(broken.size()))
        + broken + doubleArray("c", {3});
    if (!writeFile(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    const long before = statusKilobytes("VmPeak:");
    MatFileReader reader(path);
    const bool read = reader.read();
    std::printf("file of %lld bytes read: %s, %lld variables, messages: %s\n", qint64(bytes.size()),
                read ? "yes" : "no", read ? qint64(reader.root->children.size()) : 0,
                qPrintable(reader.messages.join(QStringLiteral("; "))));
    delete reader.root;
    std::printf("peak virtual memory: %ld kB before the read, %ld kB after; peak resident: %ld kB\n", before,
                statusKilobytes("VmPeak:"), statusKilobytes("VmHWM:"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    if (argc > 1 && std::strcmp(argv[1], "asked") == 0)
        return measureAskedFile(folder.path());
    return compareRunOnStream(folder.path());
}
