#include "matfilewriter.h"

#include "attribute.h"
#include "columnmajor.h"
#include "dataset.h"
#include "group.h"
#include "hdf5mutex.h"
#include "hugepages.h"
#include "matcharacters.h"
#include "matfilecheck.h"
#include "matfileextent.h"
#include "matsavedform.h"
#include "matvariable.h"
#include "matvariablestream.h"
#include "replacingfilewrite.h"
#include "writtenlength.h"

#include <QFile>
#include <QMutexLocker>
#include <QSet>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <utility>
#include <vector>

namespace {

// matio compares each new name with every name its handle wrote before, so
// the variables are written in runs, each through a handle of its own: long
// enough that a run costs little, short enough that the search does. The
// runs after the first are written to files in memory on other threads and
// appended in order.
constexpr int variablesPerRun = 1000;
constexpr int runsAhead = 4;

// Whether the values need reordering: arrays with at most one extent above 1
// have the same order both ways.
bool needsReordering(const Dataset *dataset)
{
    return std::count_if(dataset->dims.cbegin(), dataset->dims.cend(), [](int extent) { return extent != 1; }) >= 2;
}

// A copy of the dataset's values in column-major order.
QByteArray toColumnMajor(const Dataset *dataset)
{
    QByteArray buffer(dataset->count * dataset->elementSize(), Qt::Uninitialized);
    adviseHugePages(buffer.data(), buffer.size());
    QVector<int> reversed = dataset->dims;
    std::reverse(reversed.begin(), reversed.end());
    if (dataset->elementSize() == 8)
        columnMajorToRowMajor(reinterpret_cast<const quint64 *>(dataset->data.constData()),
                              reinterpret_cast<quint64 *>(buffer.data()), reversed);
    else
        columnMajorToRowMajor(reinterpret_cast<const quint32 *>(dataset->data.constData()),
                              reinterpret_cast<quint32 *>(buffer.data()), reversed);
    return buffer;
}

QByteArray variableName(const Object *node)
{
    return node->name.toUtf8();
}

// What MAT programs take as a variable or field name.
bool isMatName(const QString &name)
{
    constexpr int longestName = 63;
    const auto isLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    if (name.isEmpty() || name.size() > longestName || !isLetter(name[0]))
        return false;
    return std::all_of(name.cbegin(), name.cend(), [&](QChar c) {
        return isLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
    });
}

// More than a file system's block, so that a probe cannot end inside the
// last block of the file.
constexpr size_t probeBytes = 1 << 20;

// matio ignores failed writes, so the reason a written file came out short
// is found by writing past its end: on a full file system, or at the limit
// of the size of files, those writes fail as matio's did. The file keeps its
// size. 0 when the probe could be written.
int failingWriteError(int descriptor)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return 0;
    const std::vector<char> zeros(probeBytes, '\0');
    int cause = 0;
    for (size_t written = 0; written < probeBytes;) {
        const ssize_t put = ::pwrite(descriptor, zeros.data() + written, probeBytes - written,
                                     status.st_size + off_t(written));
        if (put <= 0) {
            cause = put < 0 ? errno : 0;
            break;
        }
        written += size_t(put);
    }
    if (::ftruncate(descriptor, status.st_size) != 0 && cause == 0)
        cause = errno;
    return cause;
}

} // namespace

MatFileWriter::MatFileWriter(Object *root, const QString &path, int version)
    : FileWriter(root, path)
    , version(version)
{
}

bool MatFileWriter::write()
{
    saveAsAdvised = false;
    ReplacingFileWrite target(path, &errorString);
    // matio cuts the file it creates.
    target.expectContents(estimatedWrittenLength(root), false);
    if (!target.open()) {
        errorString = target.errorString;
        saveAsAdvised = target.saveAsAdvised;
        return false;
    }
    QList<const Object *> written;
    qint64 length = -1;
    {
        // matio writes MAT 7.3 through HDF5.
        QMutexLocker locker(version == MAT_FT_MAT73 ? &hdf5Mutex : nullptr);
        MatVariableStream stream(path, target.descriptor(), version);
        if (!stream.open() || !writeVariables(stream, written) || !stream.finish()) {
            if (errorString.isEmpty())
                errorString = stream.errorString;
            return false;
        }
        length = stream.length();
        // matio does not notice a failed write: what it wrote is read back
        // before it may take the old file's place.
        QString problem;
        if (!checkWrittenMatFile(target.descriptor(), length, version, written, problem)) {
            if (const int cause = failingWriteError(target.descriptor()))
                problem = QString::fromLocal8Bit(std::strerror(cause));
            errorString = QObject::tr("Cannot write the MAT file %1: %2").arg(path, problem);
            return false;
        }
    }
    target.cutAtCommit(length);
    if (!target.commit()) {
        errorString = target.errorString;
        return false;
    }
    return true;
}

bool MatFileWriter::writeVariables(MatVariableStream &stream, QList<const Object *> &written)
{
    const QList<Object *> children = root->objects();
    // A run after the first needs a file of its own; MAT 7.3 files cannot be
    // put together from pieces.
    const int firstRunEnd = version == MAT_FT_MAT73 ? children.size() : std::min(children.size(), variablesPerRun);
    std::deque<std::future<VariableRun>> pending;
    int nextRun = firstRunEnd;
    auto startRuns = [&] {
        while (nextRun < children.size() && int(pending.size()) < runsAhead) {
            const int end = std::min(children.size(), nextRun + variablesPerRun);
            pending.push_back(std::async(std::launch::async, [this, &children, begin = nextRun, end] {
                return writeRun(children.mid(begin, end - begin));
            }));
            nextRun = end;
        }
    };
    startRuns();

    QSet<QByteArray> names;
    auto isNew = [&](const Object *node) {
        const QByteArray name = variableName(node);
        if (names.contains(name)) {
            errorString = QObject::tr("Cannot write '%1' to the MAT file").arg(node->name);
            return false;
        }
        names.insert(name);
        written.append(node);
        return true;
    };
    Making making;
    for (int i = 0; i < firstRunEnd; ++i) {
        const MatVariable variable(createVariable(children[i], making));
        messages += making.messages;
        making.messages.clear();
        if (!making.error.isEmpty()) {
            errorString = making.error;
            return false;
        }
        if (!variable)
            continue;
        if (!isNew(children[i]) || !stream.write(variable.get()))
            return false;
        making.valueCopies.clear();
    }
    while (!pending.empty()) {
        VariableRun run = pending.front().get();
        pending.pop_front();
        messages += run.messages;
        if (!run.error.isEmpty()) {
            errorString = run.error;
            return false;
        }
        for (const Object *node : run.nodes) {
            if (!isNew(node))
                return false;
        }
        if (!stream.append(run.descriptor))
            return false;
        startRuns();
    }
    return true;
}

MatFileWriter::VariableRun MatFileWriter::writeRun(const QList<Object *> &children) const
{
    VariableRun run;
    run.descriptor = ::memfd_create("mat-run", MFD_CLOEXEC);
    if (run.descriptor < 0) {
        run.error = QObject::tr("Cannot write the MAT file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return run;
    }
    const QByteArray runPath = "/proc/self/fd/" + QByteArray::number(run.descriptor);
    const MatFile file(Mat_CreateVer(runPath.constData(), nullptr, mat_ft(version)));
    if (!file) {
        run.error = QObject::tr("Cannot write the MAT file %1").arg(path);
        return run;
    }
    Making making;
    for (const Object *child : children) {
        const MatVariable variable(createVariable(child, making));
        run.messages += making.messages;
        making.messages.clear();
        if (!making.error.isEmpty()) {
            run.error = making.error;
            return run;
        }
        if (!variable)
            continue;
        if (Mat_VarWrite(file.get(), variable.get(), MAT_COMPRESSION_NONE) != 0) {
            run.error = QObject::tr("Cannot write '%1' to the MAT file").arg(child->name);
            return run;
        }
        run.nodes.append(child);
        making.valueCopies.clear();
    }
    return run;
}

MatFileWriter::VariableRun::~VariableRun()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

MatFileWriter::VariableRun::VariableRun(VariableRun &&other) noexcept
    : descriptor(std::exchange(other.descriptor, -1))
    , nodes(std::move(other.nodes))
    , messages(std::move(other.messages))
    , error(std::move(other.error))
{
}

matvar_t *MatFileWriter::createVariable(const Object *node, Making &making) const
{
    // matio writes an empty name, but no reader takes the file back.
    if (node->name.isEmpty()) {
        making.error = qobject_cast<const Attribute *>(node)
            ? QObject::tr("An attribute of %1 cannot be written: its name is empty").arg(node->parent()->path())
            : QObject::tr("An object in %1 cannot be written: its name is empty").arg(node->parent()->path());
        return nullptr;
    }
    if (!isMatName(node->name))
        making.messages << QObject::tr("%1 was saved under a name that MAT programs do not accept; rename it to "
                                       "letters, digits and underscores, starting with a letter, at most 63 "
                                       "characters")
                               .arg(node->path());
    if (const auto *dataset = qobject_cast<const Dataset *>(node))
        return createNumericVariable(dataset, making);
    if (const auto *attribute = qobject_cast<const Attribute *>(node))
        return createCharVariable(attribute, making);
    if (const auto *group = qobject_cast<const Group *>(node))
        return createStructVariable(group, making);
    return nullptr;
}

matvar_t *MatFileWriter::createNumericVariable(const Dataset *dataset, Making &making) const
{
    MatArrayForm form;
    if (!writtenArrayForm(dataset->type, form))
        return nullptr;
    // matio writes the values from where they are: the dataset's own bytes or
    // a reordered copy, which lives until the variable has been written.
    void *data = const_cast<char *>(dataset->data.constData());
    if (needsReordering(dataset)) {
        making.valueCopies.push_back(toColumnMajor(dataset));
        data = making.valueCopies.back().data();
    }
    std::vector<size_t> extents;
    if (dataset->dims.size() >= 2)
        extents.assign(dataset->dims.cbegin(), dataset->dims.cend());
    else
        extents = {size_t(dataset->count), 1};
    matvar_t *variable = Mat_VarCreate(variableName(dataset).constData(), form.matClass, form.storedType, int(extents.size()),
                                       extents.data(), data, MAT_F_DONT_COPY_DATA);
    if (!variable)
        making.error = QObject::tr("Cannot store '%1' as a MAT variable").arg(dataset->name);
    return variable;
}

matvar_t *MatFileWriter::createCharVariable(const Attribute *attribute, Making &making) const
{
    MatCharacters characters = encodeMatCharacters(attribute->value(), version);
    size_t extents[2] = {1, characters.length};
    matvar_t *variable = Mat_VarCreate(variableName(attribute).constData(), MAT_C_CHAR, characters.type, 2, extents,
                                       characters.bytes.data(), 0);
    if (!variable)
        making.error = QObject::tr("Cannot store '%1' as a MAT variable").arg(attribute->name);
    return variable;
}

matvar_t *MatFileWriter::createStructVariable(const Group *group, Making &making) const
{
    if (version == MAT_FT_MAT4) {
        making.messages << QObject::tr("'%1' cannot be saved (structures are not supported in MAT v4)").arg(group->name);
        return nullptr;
    }
    if (making.depth >= matNestingLimit) {
        making.error = QObject::tr("Cannot write '%1' to the MAT file: groups nested more than %2 deep cannot be "
                                   "read back")
                           .arg(group->path())
                           .arg(matNestingLimit);
        return nullptr;
    }
    // matio takes the fields over with the structure; until then they are ours.
    std::vector<matvar_t *> fields;
    const auto dropFields = [&fields] { std::for_each(fields.begin(), fields.end(), Mat_VarFree); };
    // Fields of one name would come back as one.
    QSet<QByteArray> names;
    for (const Object *child : group->objects()) {
        if (names.contains(variableName(child))) {
            making.error = QObject::tr("Cannot write '%1' to the MAT file: %2 holds another member of that name")
                               .arg(child->path(), group->path());
            dropFields();
            return nullptr;
        }
        ++making.depth;
        matvar_t *field = createVariable(child, making);
        --making.depth;
        if (!making.error.isEmpty()) {
            dropFields();
            return nullptr;
        }
        if (field) {
            fields.push_back(field);
            names.insert(variableName(child));
        }
    }
    fields.push_back(nullptr);
    size_t extents[2] = {1, 1};
    matvar_t *variable = Mat_VarCreate(variableName(group).constData(), MAT_C_STRUCT, MAT_T_STRUCT, 2, extents,
                                       fields.data(), 0);
    if (!variable) {
        dropFields();
        making.error = QObject::tr("Cannot store '%1' as a MAT variable").arg(group->name);
    }
    return variable;
}
