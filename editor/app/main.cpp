#include "filesizelimit.h"
#include "mainwindow.h"
#include "singleapplication.h"
#include "unusedcopiesnote.h"

#include <QDataStream>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

// What a failure message names before it only counts the rest.
constexpr int namedPathsAtMost = 5;

// The program path, then every file argument made absolute against this
// process's working folder, each once: the primary works in a folder of its
// own, and windows are matched by the exact path.
QStringList argumentsWithAbsolutePaths()
{
    QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].isEmpty())
            arguments[i] = QFileInfo(arguments[i]).absoluteFilePath();
    }
    const QString program = arguments.takeFirst();
    arguments.removeDuplicates();
    return QStringList{program} + arguments;
}

QString namedFiles()
{
    const QStringList paths = argumentsWithAbsolutePaths().mid(1);
    if (paths.isEmpty())
        return QStringLiteral("a window");
    if (paths.size() <= namedPathsAtMost)
        return paths.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 more files")
        .arg(paths.mid(0, namedPathsAtMost).join(QStringLiteral(", ")))
        .arg(paths.size() - namedPathsAtMost);
}

void sayHandOverFailed(SingleApplication::HandOver handOver)
{
    if (handOver == SingleApplication::HandOver::tooLong) {
        std::fprintf(stderr,
                     "VRX Editor: the list of %s is too long to hand over to the VRX Editor already running, so "
                     "nothing was opened; name fewer files at once\n",
                     qPrintable(namedFiles()));
        return;
    }
    std::fprintf(stderr,
                 "VRX Editor: the VRX Editor already running did not take over %s within %d s, so nothing was "
                 "opened; try again, or end that VRX Editor\n",
                 qPrintable(namedFiles()), SingleApplication::handOverTimeoutMs / 1000);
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
        const SingleApplication::HandOver handOver = application.handOver(message, SingleApplication::handOverTimeoutMs);
        switch (handOver) {
        case SingleApplication::HandOver::taken:
            return EXIT_SUCCESS;
        case SingleApplication::HandOver::failed:
        case SingleApplication::HandOver::tooLong:
            sayHandOverFailed(handOver);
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
    noteUnusedCopies(window);
    if (arguments.size() > 1)
        window->load(arguments.at(1));
    for (const QString &path : arguments.mid(2))
        MainWindow::open(path);
    return application.exec();
}
