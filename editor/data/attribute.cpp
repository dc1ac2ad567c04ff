/*
 * A named object carrying one string value; clone gives a new Attribute with the same name and
 * value.
 */
#include "attribute.h"

Attribute::Attribute(const QString &name, const QString &value)
    : Object(name)
    , m_value(value)
{
}

Object *Attribute::clone() const
{
    return new Attribute(name, m_value);
}

QString Attribute::value() const
{
    return m_value;
}

void Attribute::setValue(const QString &value)
{
    m_value = value;
}
