#pragma once

#include <QByteArray>
#include <QList>

#include <string>

// Frames a partner must refuse as malformed or out of place.
struct BadFrame
{
    std::string label;
    QByteArray bytes;
    bool afterConnect; // sent in an established conversation
    bool decodable;    // well formed on the wire, wrong only in its place
};

QList<BadFrame> badFrames();

// A body with the given fields and a header that states `declaredSize`
// (the body's real size when negative), without any checks.
QByteArray rawFrame(int kind, const QByteArray &formatName, const QByteArray &name, const QByteArray &data,
                    quint32 format = 1, qint64 declaredSize = -1);
QByteArray connectFrame(const QByteArray &topic = "default");
