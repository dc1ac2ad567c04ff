#include "utf8orlatin1.h"

#include <QTextCodec>

QString fromUtf8OrLatin1(const char *bytes, int size)
{
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString text = QTextCodec::codecForMib(106)->toUnicode(bytes, size, &state);
    return state.invalidChars == 0 && state.remainingChars == 0 ? text : QString::fromLatin1(bytes, size);
}
