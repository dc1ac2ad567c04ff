#pragma once

#include <QString>

class FileReader;
class FileWriter;
class Object;

// The reader and the writer of a path, chosen by its ending alone, compared
// case-sensitively: ".mat" is MAT, ".csv" is read as CSV, anything else is VRX.
// A ".csv" document is written as VRX.
FileReader *createFileReader(const QString &path);
FileWriter *createFileWriter(Object *root, const QString &path);

// Whether saving to `path` writes the format its reader reads: not so for ".csv".
bool writerKeepsFormat(const QString &path);
// `path` with the ending of the format that keeps every part of a document, ".vrx".
QString pathInKeptFormat(const QString &path);
