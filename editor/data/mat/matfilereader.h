#pragma once

#include "filereader.h"
#include "matfileextent.h"
#include "matsavedform.h"

#include <matio.h>

#include <QByteArray>

#include <vector>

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
    bool readFile(std::vector<Object *> &nodes);
    // The message for the variable at which the read stops, and why.
    void addUnreadableMessage(const MatFileExtent &extent);
    // The message for an element that matio was not handed, and why.
    void addSkippedMessage(const MatFileExtent::SkippedElement &element);
    // The message for a variable whose data the file does not hold whole;
    // `damaged` is where its compressed stream lies when that is damaged.
    void addCutMessage(const matvar_t *variable, const MatFileExtent::CompressedData *damaged);
    // The message for a variable that matio hands over without a name.
    void addNamelessMessage(const MatFileExtent &extent, qint64 index);
    // Each returns the new parentless node, or null after adding a message
    // (or for a variable the tree silently leaves out).
    Object *readVariable(mat_t *file, matvar_t *variable);
    Object *readStruct(mat_t *file, matvar_t *structure);
    // A variable or structure field of any kind; refused kinds get their message.
    Object *readMember(mat_t *file, matvar_t *variable);
    Object *readNumeric(mat_t *file, matvar_t *variable, const QString &name);
    Object *readCharacters(matvar_t *variable, const QString &name);
    bool readResultFile(mat_t *file, const MatFileExtent &extent);
    // The note for a save that it changes the class or stored type of a
    // dataset the file held as `held`.
    void noteSavedChange(const QString &name, const MatArrayForm &held);
    // Whether the source read the variable's data without a failure.
    bool hasWholeData(const matvar_t *variable) const;

    // The variables of the one being built whose data matio failed to read.
    std::vector<const matvar_t *> unreadableData;
    // The type the file stores the values of the top-level variable being
    // read in, where another than its class's own; MAT_T_UNKNOWN for fields.
    matio_types topLevelStoredType = MAT_T_UNKNOWN;
    // Where the structure whose fields are being read lies in a MAT 7.3 file;
    // empty at the top level.
    QByteArray structurePath;
};
