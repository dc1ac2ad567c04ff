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
