#pragma once

#include "object.h"

// Leaf with a string value; hangs under groups and datasets.
class Attribute : public Object
{
    Q_OBJECT

public:
    Attribute(const QString &name, const QString &value);

    Object *clone() const override;

    QString value() const;
    void setValue(const QString &value);

private:
    QString m_value;
};
