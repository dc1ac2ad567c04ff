#include "filesizelimit.h"
#include "mainwindow.h"
#include "singleapplication.h"

#include <QDataStream>
#include <QFileInfo>

namespace {

// The program path, then every file argument made absolute against this
// process's working folder: the primary works in a folder of its own, and
// windows are matched by the exact path.
QStringList argumentsWithAbsolutePaths()
{
    QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].isEmpty())
            arguments[i] = QFileInfo(arguments[i]).absoluteFilePath();
    }
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    failWritesPastTheFileSizeLimit();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    QCoreApplication::setOrganizationName(QStringLiteral("Morvel Labs"));
    QCoreApplication::setApplicationName(QStringLiteral("VRX Editor"));
    SingleApplication application(argc, argv, true, SingleApplication::optionPerUser,
                                  SingleApplication::handOverTimeoutMs);

    if (application.isSecondaryInstance()) {
        QByteArray message;
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << argumentsWithAbsolutePaths();
        application.sendMessageToPrimary(message, SingleApplication::handOverTimeoutMs);
        return 0;
    }

    // Lives until the process ends: it receives every later hand-over.
    auto *window = new MainWindow;
    QObject::connect(&application, &SingleApplication::receivedMessage, window, &MainWindow::handleMessage);
    const QStringList arguments = argumentsWithAbsolutePaths();
    window->showCascaded();
    if (arguments.size() > 1)
        window->load(arguments.at(1));
    for (const QString &path : arguments.mid(2))
        MainWindow::open(path);
    return application.exec();
}
