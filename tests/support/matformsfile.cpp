/*
 * Writes a MAT file through matio with three-element column vectors in many pairs of class and
 * stored type, so a reader can be tested on each form. Variables are collected first, then written
 * one by one and each freed after its write. The file is closed whatever happened, and the answer
 * is true only when every variable was made and written.
 */
#include "matformsfile.h"

#include <QFile>
#include <QtGlobal>

#include <matio.h>

#include <vector>

bool writeMatFormsFile(const QString &path, int version, bool compressed)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, mat_ft(version));
    if (!file)
        return false;
    size_t dims[2] = {3, 1};
    double doubles[3] = {1.5, 2, 3};
    // 250, 60000 and 70000 lie beyond the range of a smaller signed type, and -1 carries a sign,
    // so a reader that takes the stored type wrongly gets other numbers.
    quint8 bytes[3] = {1, 2, 250};
    qint8 signedBytes[3] = {-1, 2, 3};
    qint16 shorts[3] = {-1, 2, 300};
    quint16 unsignedShorts[3] = {1, 2, 60000};
    qint32 ints[3] = {-1, 2, 70000};
    float floats[3] = {1.5, 2, 3};
    quint8 flags[3] = {1, 0, 1};
    std::vector<matvar_t *> variables;
    variables.push_back(Mat_VarCreate("d", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, doubles, 0));
    // matio writes MAT 7.3 arrays in their class's own type, from values of that type.
    if (version != MAT_FT_MAT73)
        variables.push_back(Mat_VarCreate("dU8", MAT_C_DOUBLE, MAT_T_UINT8, 2, dims, bytes, 0));
    // MAT 4 holds no classes, so there the stored types other than double appear only inside
    // double variables.
    if (version == MAT_FT_MAT4) {
        variables.push_back(Mat_VarCreate("dI16", MAT_C_DOUBLE, MAT_T_INT16, 2, dims, shorts, 0));
        variables.push_back(Mat_VarCreate("dF", MAT_C_DOUBLE, MAT_T_SINGLE, 2, dims, floats, 0));
    } else {
        variables.push_back(Mat_VarCreate("f", MAT_C_SINGLE, MAT_T_SINGLE, 2, dims, floats, 0));
        variables.push_back(Mat_VarCreate("i8", MAT_C_INT8, MAT_T_INT8, 2, dims, signedBytes, 0));
        variables.push_back(Mat_VarCreate("u8", MAT_C_UINT8, MAT_T_UINT8, 2, dims, bytes, 0));
        variables.push_back(Mat_VarCreate("i16", MAT_C_INT16, MAT_T_INT16, 2, dims, shorts, 0));
        variables.push_back(Mat_VarCreate("u16", MAT_C_UINT16, MAT_T_UINT16, 2, dims, unsignedShorts, 0));
        variables.push_back(Mat_VarCreate("i32", MAT_C_INT32, MAT_T_INT32, 2, dims, ints, 0));
        variables.push_back(Mat_VarCreate("flags", MAT_C_UINT8, MAT_T_UINT8, 2, dims, flags, MAT_F_LOGICAL));
        // The structure owns its fields.
        matvar_t *fields[3] = {Mat_VarCreate("fi16", MAT_C_INT16, MAT_T_INT16, 2, dims, shorts, 0),
                               Mat_VarCreate("fd", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, doubles, 0), nullptr};
        // The field list ends with a null pointer, which marks its end for matio; the structure
        // itself is 1 by 1.
        size_t one[2] = {1, 1};
        variables.push_back(Mat_VarCreate("s", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0));
    }
    bool written = true;
    for (matvar_t *variable : variables) {
        // Once a write fails, the rest are skipped, but every variable is still freed.
        written = written && variable
            && Mat_VarWrite(file, variable, compressed ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE) == 0;
        Mat_VarFree(variable);
    }
    Mat_Close(file);
    return written;
}
