#pragma once

// Lets GoogleTest print Qt values in failure messages instead of raw bytes.

#include <QString>
#include <QStringList>
#include <QVector>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

template <class T>
void PrintTo(const QVector<T> &vector, std::ostream *out)
{
    *out << '(';
    for (int i = 0; i < vector.size(); ++i)
        *out << (i ? ", " : "") << vector[i];
    *out << ')';
}
