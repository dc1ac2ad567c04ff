#pragma once

#include <QString>
#include <QVector>

#include <QtGlobal>

// Save machinery: the copies of old contents that stay in the user's state
// folder though no open of a file will offer them (set aside, or made for a
// file that is no longer where it was). They hold the last old contents of
// some file, so they are never removed unasked: the user is told of them.

struct UnusedCopy
{
    // The entry in the state folder that holds the copy.
    QString folder;
    // The file it was made for, as its save recorded it; empty when unknown.
    QString madeFor;
    qint64 bytes = 0;
};

// Removes from this user's state folder what no file can need (entries of
// finished saves, those that killed saves began to fill, and entries that
// hold no copy), and answers the unused copies it keeps that no earlier call
// answered, so that each is told once.
QVector<UnusedCopy> tidyStateFolder();
