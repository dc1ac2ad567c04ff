// Kills saves in place at random moments, as kill -9 would, and counts what
// each kill left: the file whole (old or new contents), a whole copy of the
// old contents that opening the file offers, or the old contents lost; and
// the offers made for a file that was whole, where Put Back would change it.
// A hard-linked file is opened once by the name the save used and once by
// its other name. Given the editor, the same for the editor itself: it opens
// a file written in another layout (compressed), Ctrl+S saves it in place, and
// the editor is killed; whole then means every value as it was. Run by hand,
// as root for the folder the saving user may not write, and on an X display
// with xdotool for the editor:
//   killed_saves [kills per row [vrxeditor]]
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
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <hdf5.h>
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
#include <vector>

namespace {

constexpr int defaultKillsPerRow = 40;
// 16 MB of values.
constexpr int valueCount = 2 * 1024 * 1024;
constexpr uid_t nobody = 65534;
const int killRangesMs[] = {200, 1500};

// The values 1, 2, 3, ... of the dataset "y", compressed, in a file whose
// bytes differ from those the editor's writer gives the same values.
bool writeCompressedVrx(const QString &path, const std::vector<double> &values)
{
    const hsize_t count = values.size();
    const hsize_t chunk = 65536;
    const hid_t file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t space = H5Screate_simple(1, &count, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, 1, &chunk);
    H5Pset_deflate(creation, 6);
    const hid_t set = H5Dcreate2(file, "y", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    const bool written = set >= 0 && H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0;
    H5Dclose(set);
    H5Pclose(creation);
    H5Sclose(space);
    return H5Fclose(file) >= 0 && written;
}

bool writeCompressedMat(const QString &path, std::vector<double> values)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    if (!file)
        return false;
    size_t dims[2] = {values.size(), 1};
    matvar_t *variable = Mat_VarCreate("y", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values.data(), MAT_F_DONT_COPY_DATA);
    const bool written = variable && Mat_VarWrite(file, variable, MAT_COMPRESSION_ZLIB) == 0;
    Mat_VarFree(variable);
    return Mat_Close(file) == 0 && written;
}

struct Format
{
    const char *name;
    const char *suffix;
    std::function<std::unique_ptr<FileWriter>(Object *, const QString &)> writer;
    std::function<std::unique_ptr<FileReader>(const QString &)> reader;
    std::function<bool(const QString &, const std::vector<double> &)> compressedWriter;
};

const Format formats[] = {
    {"VRX", ".vrx", [](Object *root, const QString &path) { return std::make_unique<VrxFileWriter>(root, path); },
     [](const QString &path) { return std::make_unique<VrxFileReader>(path); }, writeCompressedVrx},
    {"MAT", ".mat",
     [](Object *root, const QString &path) { return std::make_unique<MatFileWriter>(root, path, MAT_FT_MAT5); },
     [](const QString &path) { return std::make_unique<MatFileReader>(path); }, writeCompressedMat},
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

// Whether the file holds the values first, first + 1, ... of the tree.
bool holdsTree(const Format &format, const QString &path, double first)
{
    const std::unique_ptr<FileReader> reader = format.reader(path);
    if (!reader->read())
        return false;
    const std::unique_ptr<File> root(reader->root);
    const auto *dataset = qobject_cast<const Dataset *>(root->objects().value(0));
    if (!dataset || dataset->count != valueCount)
        return false;
    for (int i = 0; i < valueCount; ++i) {
        if (dataset->value(i) != first + i)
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

// Counts what a kill left of the file that `opened` names, whose old
// contents were `oldBytes`, and puts the copy that opening it offers back.
void count(Tally &tally, bool whole, bool asNobody, const QString &opened, const QByteArray &oldBytes)
{
    const QString copy = asUser(asNobody, [&] { return OldContentsCopy::settleUnfinishedSave(opened); });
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
}

// Gives the file `bytes` again, keeping its inode and so its other names.
void writeInPlace(const QString &path, const QByteArray &bytes)
{
    if (contents(path) == bytes)
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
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
            || (QFileInfo(path).size() == newSize && holdsTree(format, path, 2));
        count(tally, whole, asNobody, opened, oldBytes);
        writeInPlace(path, oldBytes);
    }
    ::chmod(QFile::encodeName(data).constData(), 0755);
    return tally;
}

// The id of the editor's window titled after `fileName`, once it shows;
// empty when the editor ended first.
QString editorWindow(const QString &fileName, QProcess &editor)
{
    for (;;) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QLatin1Char('^') + QRegularExpression::escape(fileName)});
        search.waitForFinished();
        const QString found = QString::fromLocal8Bit(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
        if (!found.isEmpty() || editor.state() == QProcess::NotRunning)
            return found;
        ::usleep(100000);
    }
}

// One row for the editor: a hard-linked file of `format`, written compressed,
// opened in the editor, saved with Ctrl+S, and the editor killed up to
// `rangeMs` after; the file opened by its other name when `throughLink`.
Tally killEditorSaves(const Format &format, const QString &editorPath, bool throughLink, int rangeMs, int kills,
                      std::mt19937 &random)
{
    Tally tally;
    const QTemporaryDir place(QDir::currentPath() + QStringLiteral("/killed-editor-saves-XXXXXX"));
    const QString data = place.filePath(QStringLiteral("data"));
    const QString state = place.filePath(QStringLiteral("state"));
    const QString runtime = place.filePath(QStringLiteral("runtime"));
    for (const QString &folder : {data, state, runtime, place.filePath(QStringLiteral("config"))})
        QDir().mkpath(folder);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const QString path = data + QStringLiteral("/file") + QLatin1String(format.suffix);
    std::vector<double> values(valueCount);
    for (int i = 0; i < valueCount; ++i)
        values[size_t(i)] = 1 + i;
    if (!format.compressedWriter(path, values)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    const QByteArray oldBytes = contents(path);
    ::link(QFile::encodeName(path).constData(), QFile::encodeName(data + QStringLiteral("/link")).constData());
    const QString opened = throughLink ? data + QStringLiteral("/link") : path;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), place.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    std::uniform_int_distribution<int> delayUs(0, rangeMs * 1000);
    for (int kill = 0; kill < kills; ++kill) {
        QProcess editor;
        editor.setProcessEnvironment(environment);
        editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        editor.start(editorPath, {path});
        const QString window = editorWindow(QFileInfo(path).fileName(), editor);
        if (window.isEmpty()) {
            std::fprintf(stderr, "the editor ended before its window showed\n");
            std::exit(2);
        }
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+s")});
        ::usleep(useconds_t(delayUs(random)));
        ::kill(pid_t(editor.processId()), SIGKILL);
        editor.waitForFinished();
        const bool whole = contents(path) == oldBytes || holdsTree(format, path, 1);
        count(tally, whole, false, opened, oldBytes);
        writeInPlace(path, oldBytes);
    }
    return tally;
}

void print(const char *kind, const char *label, int rangeMs, const Tally &row)
{
    std::printf("%-4s %-28s 0-%-4d ms %6d %6d %10d %5d %13d\n", kind, label, rangeMs, row.whole + row.recovered + row.lost,
                row.whole, row.recovered, row.lost, row.offeredWhole);
}

} // namespace

int main(int argc, char **argv)
{
    const int kills = argc > 1 ? std::atoi(argv[1]) : defaultKillsPerRow;
    const QString editor = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    std::mt19937 random(std::random_device{}());
    Tally total;
    const auto add = [&](const char *kind, const char *label, int rangeMs, const Tally &row) {
        print(kind, label, rangeMs, row);
        total.whole += row.whole;
        total.recovered += row.recovered;
        total.lost += row.lost;
        total.offeredWhole += row.offeredWhole;
    };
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
            for (const int rangeMs : killRangesMs)
                add(format.name, kind.label, rangeMs,
                    killSaves(format, kind.closedFolder, kind.throughLink, rangeMs, kills, random));
        }
    }
    if (!editor.isEmpty()) {
        const Row editorRows[] = {{false, false, "editor, hard-linked"}, {false, true, "editor, other name"}};
        for (const Format &format : formats) {
            for (const Row &kind : editorRows) {
                for (const int rangeMs : killRangesMs)
                    add(format.name, kind.label, rangeMs,
                        killEditorSaves(format, editor, kind.throughLink, rangeMs, kills, random));
            }
        }
    }
    std::printf("%-4s %-28s %-9s %6d %6d %10d %5d %13d\n", "all", "", "", total.whole + total.recovered + total.lost,
                total.whole, total.recovered, total.lost, total.offeredWhole);
    return total.lost == 0 && total.offeredWhole == 0 ? 0 : 1;
}
