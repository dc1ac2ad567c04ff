#include "filesizelimit.h"
#include "mainwindow.h"
#include "singleapplication.h"

#include <QDataStream>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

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

void sayHandOverFailed()
{
    const QStringList paths = argumentsWithAbsolutePaths().mid(1);
    const QString what = paths.isEmpty() ? QStringLiteral("a window") : paths.join(QStringLiteral(", "));
    std::fprintf(stderr,
                 "VRX Editor: the VRX Editor already running did not take over %s within %d s, so nothing was "
                 "opened; try again, or end that VRX Editor\n",
                 qPrintable(what), SingleApplication::handOverTimeoutMs / 1000);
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
        switch (application.handOver(message, SingleApplication::handOverTimeoutMs)) {
        case SingleApplication::HandOver::taken:
            return EXIT_SUCCESS;
        case SingleApplication::HandOver::failed:
            sayHandOverFailed();
            return EXIT_FAILURE;
        case SingleApplication::HandOver::becamePrimary:
            // The running one ended before it took the files: this process opens them.
            break;
        }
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
