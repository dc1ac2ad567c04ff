#pragma once

#include <QString>
#include <QStringList>

class Object;

// Writes an existing tree, which it neither changes nor owns, to one file.
class FileWriter
{
public:
    FileWriter(Object *root, const QString &path);
    virtual ~FileWriter();

    // Creates or replaces the file; on false `errorString` says why.
    virtual bool write() = 0;

    QString path;
    Object *root;
    QStringList messages;
    QString errorString;
    // Set with `errorString` when the file cannot take this save where it
    // is, but a file under another name could.
    bool saveAsAdvised = false;
};
