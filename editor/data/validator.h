#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>

class Dataset;
class Object;

// Finds problems in a data tree and keeps them per object: errors, which
// block saving, and warnings, which are only shown.
class Validator : public QObject
{
    Q_OBJECT

public:
    explicit Validator(QObject *parent = nullptr);

    // Checks the object and its subtree; findings of earlier runs stay.
    void validate(Object *object);
    void clear();

    QMap<QObject *, QStringList> errors() const;
    QMap<QObject *, QStringList> warnings() const;

private:
    void validateDataset(Dataset *dataset);

    QMap<QObject *, QStringList> m_errors;
    QMap<QObject *, QStringList> m_warnings;
};
