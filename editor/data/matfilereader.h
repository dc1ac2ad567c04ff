#pragma once

#include "filereader.h"

#include <matio.h>

class Object;

// Reads MAT files of versions 4, 5 and 7.3 through matio. Result files of the
// simulation environment become their model variables; any other file gives
// one node per variable, with a message for each variable it leaves out.
class MatFileReader : public FileReader
{
public:
    explicit MatFileReader(const QString &path);

    bool read() override;

private:
    void readVariable(Object *parent, mat_t *file, matvar_t *variable);
    void readStruct(Object *parent, mat_t *file, matvar_t *structure);
    void readNumeric(Object *parent, mat_t *file, matvar_t *variable, const QString &name);
    void readCharacters(Object *parent, mat_t *file, matvar_t *variable, const QString &name);
    bool readResultFile(mat_t *file);
};
