#pragma once

#include "dataset.h"

#include <matio.h>

#include <QString>

// MAT reading and writing: how the editor writes a tree as MAT, shared by the
// writer and by the read, which tells what a save over the file read changes.

// The version of the MAT files the editor writes.
constexpr mat_ft savedMatVersion = MAT_FT_MAT5;

// How a file holds a numeric array: its class, and the type its values are
// stored in, MAT_T_UNKNOWN where the reader does not know it.
struct MatArrayForm
{
    matio_classes matClass = MAT_C_EMPTY;
    matio_types storedType = MAT_T_UNKNOWN;
    bool isLogical = false;
};

// The type a class's values are stored in when no narrower one is chosen;
// MAT_T_UNKNOWN for a class of no numbers.
matio_types classOwnType(matio_classes kind);
// How the writer stores a dataset of `type`; false for a type it does not write.
bool writtenArrayForm(Dataset::DataType type, MatArrayForm &form);
// What a save does to the numeric variable `name`, held by the file as `held`
// and by the tree as a dataset of `type`; empty when the save keeps its class
// and the type its values are stored in.
QString savedArrayChange(const QString &name, const MatArrayForm &held, Dataset::DataType type);
// What a save does to a file of `version`; empty when it keeps the version.
QString savedVersionChange(int version);
