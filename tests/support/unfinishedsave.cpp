/*
 * Takes the old-contents copy of `file` through an open descriptor and lets the copy object go out
 * of scope while the copy itself stays. It then overwrites the file with only `cutBytes`, so a
 * test can check recovery from a save killed halfway.
 */
#include "unfinishedsave.h"

#include "oldcontentscopy.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

QString leaveUnfinishedSave(const QString &file, const QByteArray &cutBytes)
{
    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    QString copyPath;
    {
        // Its end stands for the kill: the copy stays, the lock goes.
        OldContentsCopy copy;
        EXPECT_TRUE(copy.take(descriptor, file)) << copy.errorString.toStdString();
        copyPath = copy.path();
    }
    ::close(descriptor);
    // Truncation comes only after the copy exists, the order in which a killed save would leave
    // the file.
    QFile cut(file);
    EXPECT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(cut.write(cutBytes), cutBytes.size());
    return copyPath;
}
