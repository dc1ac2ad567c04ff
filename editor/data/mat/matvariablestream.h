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
    // caller's, and matio writes through it, never through the path.
    MatVariableStream(const QString &path, int descriptor, int version);
    ~MatVariableStream();
    MatVariableStream(const MatVariableStream &) = delete;
    MatVariableStream &operator=(const MatVariableStream &) = delete;

    // Each returns false with `errorString` set on failure.
    bool open();
    bool write(matvar_t *variable);
    // Appends the variables of the file of the same version open as `run`.
    bool append(int run);
    // Ends matio's part; the new contents are then whole.
    bool finish();
    // Where the new contents end.
    qint64 length() const;

    QString errorString;

private:
    bool closeHandle();

    QString m_path;
    int m_descriptor;
    int m_version;
    mat_t *m_file = nullptr;
    qint64 m_end = -1;
};
