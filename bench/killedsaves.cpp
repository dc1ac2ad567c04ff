// Kills saves in place at random moments, as kill -9 would, and counts what
// each kill left: the file whole (old or new contents), a whole copy of the
// old contents that opening the file offers, or the old contents lost; and
// the offers made for a file that was whole, where Put Back would change it.
// A hard-linked file is opened once by the name the save used and once by
// its other name. Run by hand, as root for the folder the saving user may
// not write:
//   killed_saves [kills per row]
#include "dataset.h"
#include "file.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "oldcontentscopy.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <matio.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

namespace {

constexpr int defaultKillsPerRow = 40;
// 16 MB of values.
constexpr int valueCount = 2 * 1024 * 1024;
constexpr uid_t nobody = 65534;
const int killRangesMs[] = {200, 1500};

struct Format
{
    const char *name;
    const char *suffix;
    std::function<std::unique_ptr<FileWriter>(Object *, const QString &)> writer;
    std::function<std::unique_ptr<FileReader>(const QString &)> reader;
};

const Format formats[] = {
    {"VRX", ".vrx", [](Object *root, const QString &path) { return std::make_unique<VrxFileWriter>(root, path); },
     [](const QString &path) { return std::make_unique<VrxFileReader>(path); }},
    {"MAT", ".mat",
     [](Object *root, const QString &path) { return std::make_unique<MatFileWriter>(root, path, MAT_FT_MAT5); },
     [](const QString &path) { return std::make_unique<MatFileReader>(path); }},
};

std::unique_ptr<File> treeStartingAt(double first)
{
    auto root = std::make_unique<File>();
    auto *dataset = new Dataset(QStringLiteral("y"), Dataset::Float64, {valueCount});
    auto *values = reinterpret_cast<double *>(dataset->data.data());
    for (int i = 0; i < valueCount; ++i)
        values[i] = first + i;
    dataset->updateStatistics();
    root->addChild(dataset);
    return root;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool holdsNewTree(const Format &format, const QString &path)
{
    const std::unique_ptr<FileReader> reader = format.reader(path);
    if (!reader->read())
        return false;
    const std::unique_ptr<File> root(reader->root);
    const auto *dataset = qobject_cast<const Dataset *>(root->objects().value(0));
    if (!dataset || dataset->count != valueCount)
        return false;
    for (int i = 0; i < valueCount; ++i) {
        if (dataset->value(i) != 2 + i)
            return false;
    }
    return true;
}

struct Tally
{
    int whole = 0;
    int recovered = 0;
    int lost = 0;
    int offeredWhole = 0;
};

// Looks for copies as the user who saved: the copies are in that user's
// state folder, and only that user's own count.
template <class Look>
auto asUser(bool asNobody, Look look)
{
    const bool switched = asNobody && ::setegid(nobody) == 0 && ::seteuid(nobody) == 0;
    const auto result = look();
    if (switched && (::seteuid(0) != 0 || ::setegid(0) != 0))
        std::exit(2);
    return result;
}

// One row: a file of `format` saved in place because it is hard-linked, or
// because its folder takes no new file; each save killed up to `rangeMs` in,
// and the file opened by its other name when `throughLink`.
Tally killSaves(const Format &format, bool closedFolder, bool throughLink, int rangeMs, int kills,
                std::mt19937 &random)
{
    Tally tally;
    const QTemporaryDir place(QDir::currentPath() + QStringLiteral("/killed-saves-XXXXXX"));
    const QString data = place.filePath(QStringLiteral("data"));
    const QString state = place.filePath(QStringLiteral("state"));
    QDir().mkpath(data);
    QDir().mkpath(state);
    // The saves keep their copies there, and this program looks for them there.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const QString path = data + QStringLiteral("/file") + QLatin1String(format.suffix);
    const std::unique_ptr<File> oldTree = treeStartingAt(1);
    const std::unique_ptr<File> newTree = treeStartingAt(2);
    if (!format.writer(oldTree.get(), path)->write()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    const QByteArray oldBytes = contents(path);
    const bool asNobody = closedFolder && ::geteuid() == 0;
    if (closedFolder) {
        ::chmod(QFile::encodeName(place.path()).constData(), 0755);
        if (asNobody) {
            ::chown(QFile::encodeName(path).constData(), nobody, nobody);
            ::chown(QFile::encodeName(state).constData(), nobody, nobody);
        }
        ::chmod(QFile::encodeName(data).constData(), 0555);
    } else {
        ::link(QFile::encodeName(path).constData(), QFile::encodeName(data + QStringLiteral("/link")).constData());
    }
    const QString opened = throughLink ? data + QStringLiteral("/link") : path;
    // The size of the file a whole save of the new tree leaves.
    const QString finished = place.filePath(QStringLiteral("finished")) + QLatin1String(format.suffix);
    format.writer(newTree.get(), finished)->write();
    const qint64 newSize = QFileInfo(finished).size();
    std::uniform_int_distribution<int> delayUs(0, rangeMs * 1000);
    for (int kill = 0; kill < kills; ++kill) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (asNobody && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(2);
            ::_exit(format.writer(newTree.get(), path)->write() ? 0 : 1);
        }
        ::usleep(useconds_t(delayUs(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const bool whole = contents(path) == oldBytes
            || (QFileInfo(path).size() == newSize && holdsNewTree(format, path));
        const QString copy = asUser(asNobody, [&] { return OldContentsCopy::leftBy(opened); });
        QString error;
        if (!copy.isEmpty() && whole)
            ++tally.offeredWhole;
        if (copy.isEmpty() && whole)
            ++tally.whole;
        else if (!copy.isEmpty() && contents(copy) == oldBytes
                 && asUser(asNobody, [&] { return OldContentsCopy::restore(opened, &error); }))
            ++tally.recovered;
        else
            ++tally.lost;
        if (contents(path) != oldBytes) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(oldBytes);
        }
    }
    ::chmod(QFile::encodeName(data).constData(), 0755);
    return tally;
}

} // namespace

int main(int argc, char **argv)
{
    const int kills = argc > 1 ? std::atoi(argv[1]) : defaultKillsPerRow;
    std::mt19937 random(std::random_device{}());
    Tally total;
    std::printf("%-4s %-28s %-9s %6s %6s %10s %5s %13s\n", "kind", "why in place", "kill in", "kills", "whole",
                "recovered", "lost", "offered whole");
    struct Row
    {
        bool closedFolder;
        bool throughLink;
        const char *label;
    };
    const Row rows[] = {{false, false, "hard-linked"},
                        {false, true, "hard-linked, other name"},
                        {true, false, "folder takes no file"}};
    for (const Format &format : formats) {
        for (const Row &kind : rows) {
            for (const int rangeMs : killRangesMs) {
                const Tally row = killSaves(format, kind.closedFolder, kind.throughLink, rangeMs, kills, random);
                std::printf("%-4s %-28s 0-%-4d ms %6d %6d %10d %5d %13d\n", format.name, kind.label, rangeMs,
                            row.whole + row.recovered + row.lost, row.whole, row.recovered, row.lost,
                            row.offeredWhole);
                total.whole += row.whole;
                total.recovered += row.recovered;
                total.lost += row.lost;
                total.offeredWhole += row.offeredWhole;
            }
        }
    }
    std::printf("%-4s %-28s %-9s %6d %6d %10d %5d %13d\n", "all", "", "", total.whole + total.recovered + total.lost,
                total.whole, total.recovered, total.lost, total.offeredWhole);
    return total.lost == 0 && total.offeredWhole == 0 ? 0 : 1;
}
