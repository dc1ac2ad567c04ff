#pragma once

#include <QByteArray>
#include <QtGlobal>

// How one message of a later start travels after its init message: its
// length as 4 bytes big-endian, then its bytes. The primary answers with
// `taken` once it holds the whole message, sent past its socket's buffer, and
// acts on the message only when that send succeeds. A sender that gives up
// stops reading first, which makes that send fail: so the answer the sender
// finds is the truth, and a start says its files were taken only when they
// were, and that nothing was opened only when nothing will be.
namespace HandOverFrame {

// Far beyond any real command line: Linux passes a few MB of arguments at
// most, which take 2 bytes per character in the message.
constexpr qint64 maxMessageBytes = 8 * 1024 * 1024;
constexpr int lengthBytes = 4;
constexpr char taken = 'T';

QByteArray frame(const QByteArray &message);
// The length that the first `lengthBytes` of `prefix` give.
qint64 messageLength(const QByteArray &prefix);

} // namespace HandOverFrame
