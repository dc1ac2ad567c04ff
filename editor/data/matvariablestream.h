#pragma once

#include <QString>

#include <matio.h>

// Puts a MAT file together: the first variables are written straight into the
// file through one matio handle; then the variables of runs that other
// handles wrote to files of their own are appended, their file headers left
// out, which gives the bytes a single handle would have written.
class MatVariableStream
{
public:
    // `descriptor` is open on `path`, the file to create; it stays the
    // caller's, and matio writes through it, never through the path. A file
    // written `inPlace` keeps its blocks until the whole new contents are
    // ready: matio, which cuts the file it creates, writes them elsewhere.
    MatVariableStream(const QString &path, int descriptor, int version, bool inPlace);
    ~MatVariableStream();
    MatVariableStream(const MatVariableStream &) = delete;
    MatVariableStream &operator=(const MatVariableStream &) = delete;

    // Each returns false with `errorString` set on failure.
    bool open();
    bool write(matvar_t *variable);
    // Appends the variables of the file of the same version open as `run`.
    bool append(int run);
    // Ends matio's part; the new contents are then whole in contents().
    bool finish();
    // Puts what matio wrote into the file, where it is not there yet.
    bool close();
    // A descriptor that holds the new contents from the start: the file's,
    // or that of the place a file written in place is staged in.
    int contents() const;
    // Where the new contents end. A file written in place keeps the blocks of
    // its old contents beyond that end: the caller cuts it once the new
    // contents are durable.
    qint64 length() const;

    QString errorString;

private:
    bool closeHandle();
    bool fail(const QString &step);
    int written() const;

    QString m_path;
    int m_descriptor;
    int m_version;
    bool m_inPlace;
    // Where matio writes a file written in place, or -1.
    int m_stage = -1;
    mat_t *m_file = nullptr;
    qint64 m_end = -1;
};
