/*
 * Builds and reads the four-byte big-endian length prefix that comes before each hand-over
 * message.
 */
#include "handoverframe.h"

#include <QtEndian>

namespace HandOverFrame {

QByteArray frame(const QByteArray &message)
{
    QByteArray framed(lengthBytes, '\0');
    qToBigEndian(quint32(message.size()), framed.data());
    return framed + message;
}

qint64 messageLength(const QByteArray &prefix)
{
    return qFromBigEndian<quint32>(prefix.constData());
}

} // namespace HandOverFrame
