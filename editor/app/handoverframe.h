#pragma once

#include <QByteArray>
#include <QtGlobal>

// How one message of a later start travels after its init message: its
// length as 4 bytes big-endian, then its bytes. The primary answers with
// `confirmation` once it holds the whole message, and acts on it only when
// the sender answers that with `goAhead`. A sender that gave up has closed
// its end instead, so no start says its files were taken when they were not,
// or that nothing was opened when they open later.
namespace HandOverFrame {

// Far beyond any real command line: Linux passes a few MB of arguments at
// most, which take 2 bytes per character in the message.
constexpr qint64 maxMessageBytes = 8 * 1024 * 1024;
constexpr int lengthBytes = 4;
constexpr char confirmation = 'T';
constexpr char goAhead = 'G';

QByteArray frame(const QByteArray &message);
// The length that the first `lengthBytes` of `prefix` give.
qint64 messageLength(const QByteArray &prefix);

} // namespace HandOverFrame
