#pragma once

#include <QString>

#include <matio.h>

// Writes the top-level variables of one MAT file through matio in runs of a
// bounded number of variables. matio compares each new name with every name
// its handle wrote before, so one handle for all variables takes time that
// grows with the square of their number. The first run goes straight into
// the file; each later run is written to a scratch file in memory and its
// variables are appended to the file. MAT 7.3 files are written in one run.
class MatVariableStream
{
public:
    // `descriptor` is open on `path`, the file to create; it stays the caller's.
    MatVariableStream(const QString &path, int descriptor, int version);
    ~MatVariableStream();
    MatVariableStream(const MatVariableStream &) = delete;
    MatVariableStream &operator=(const MatVariableStream &) = delete;

    // Each returns false with `errorString` set on failure.
    bool open();
    bool write(matvar_t *variable);
    bool close();

    QString errorString;

private:
    bool startScratchRun();
    bool finishRun();
    bool appendScratch();

    QString m_path;
    int m_descriptor;
    int m_version;
    mat_t *m_file = nullptr;
    int m_written = 0;
    int m_runLength;
    int m_scratch = -1;
    bool m_inScratch = false;
    qint64 m_end = 0;
};
