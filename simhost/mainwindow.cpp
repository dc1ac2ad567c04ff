/*
 * Shows the simulation control window: play/pause and stop actions, time and delay labels, a
 * realtime group with a slowdown factor, and, when the server is enabled, a log checkbox. It
 * registers itself with the Simulation and SimServer singletons and unregisters in its destructor.
 * The realtime checkbox and slowdown text are mirrored into atomics for readers on other threads.
 * Calls from other threads are requeued to the GUI thread through queuedToGuiThread. Custom events
 * from the server drive advise posting and server shutdown.
 */
#include "mainwindow.h"

#include "corvanemodel.h"
#include "simserver.h"
#include "simulation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int modelNameEntry = 9;
constexpr int serverStartDelayMs = 500;
constexpr int checkedState = Qt::Checked;
QString processModelName;

QString readModelName()
{
    // Keeps the text after the last dot, so "lib.pump" gives "pump"; a name without a dot gives
    // lastIndexOf -1 and the whole name.
    void **table = CorvaneModelFunctions();
    const char *name = table ? static_cast<const char *>(table[modelNameEntry]) : nullptr;
    if (!name)
        return QStringLiteral("Unknown model name");
    const QString full = QString::fromLocal8Bit(name);
    return full.mid(full.lastIndexOf(QLatin1Char('.')) + 1);
}

QString translated(const QString &text)
{
    return QCoreApplication::translate("MainWindow", text.toUtf8().constData());
}

void requireConnected(bool connected)
{
    if (!connected)
        qDebug("ERROR: connect failed in MainWindow, you probably need to re-moc");
    Q_ASSERT(connected);
}

bool positiveNumber(const QString &text, double &value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    // Rejects text that is not a number, infinities, NaN, zero and negatives.
    return ok && std::isfinite(value) && value > 0;
}

} // namespace

MainWindow::MainWindow(QApplication *application, bool allowRewind)
    : simulation(Simulation::instance()),
      playIcon(style()->standardIcon(QStyle::SP_MediaPlay)),
      pauseIcon(style()->standardIcon(QStyle::SP_MediaPause)),
      rewindIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward)),
      server(SimServer::instance()),
      rewindAllowed(allowRewind)
{
    // Actions come first because setupUi adds them to the toolbar.
    setupActions();
    setupUi();
    simulation->setWindow(this);
    simulation->waitForThreadData();
    server->setWindow(this);
    // The server starts 500 ms after construction from the event loop, and is cleaned up when the
    // application is about to quit.
    if (SimServer::enabled()) {
        QTimer::singleShot(serverStartDelayMs, this, &MainWindow::startServer);
        requireConnected(connect(application, &QCoreApplication::aboutToQuit, this, &MainWindow::cleanup));
    }
    processModelName = readModelName();
}

MainWindow::~MainWindow()
{
    // Unregistering keeps the singletons from calling a destroyed window.
    simulation->setWindow(nullptr);
    server->detachWindow();
}

QString MainWindow::modelName()
{
    return processModelName;
}

QSize MainWindow::sizeHint() const
{
    return QSize(200, 100);
}

void MainWindow::setupActions()
{
    playPauseAction = new QAction(playIcon, tr("Play"), this);
    playPauseAction->setShortcut(QKeySequence(tr("Ctrl+P"), QKeySequence::NativeText));
    requireConnected(connect(playPauseAction, &QAction::triggered, this, &MainWindow::playPause));
    stopAction = new QAction(style()->standardIcon(QStyle::SP_MediaStop), tr("Stop"), this);
    stopAction->setEnabled(false);
    requireConnected(connect(stopAction, &QAction::triggered, this, &MainWindow::stop));
}

void MainWindow::setupUi()
{
    QFont timeFont(QStringLiteral("Arial"), 12, 75, false);
    timeLabel = new QLabel(QStringLiteral("0"));
    timeLabel->setFont(timeFont);
    QFont delayFont(QStringLiteral("Arial"), 10, QFont::Bold);
    auto *delayCaption = new QLabel(QStringLiteral("Delayed:"));
    delayCaption->setFont(delayFont);
    delayedLabel = new QLabel(QStringLiteral("0"));
    delayedLabel->setFont(delayFont);

    auto *toolBar = new QToolBar;
    toolBar->addAction(playPauseAction);
    toolBar->addAction(stopAction);
    // Setting the Light and Dark brushes to the window colour in every colour group blends the
    // toolbar's bevel into the background.
    QPalette flat = toolBar->palette();
    const QBrush windowBrush(flat.color(QPalette::Window), Qt::SolidPattern);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        flat.setBrush(group, QPalette::Light, windowBrush);
        flat.setBrush(group, QPalette::Dark, windowBrush);
    }
    toolBar->setPalette(flat);

    enableBox = new QCheckBox(QStringLiteral("Enable"));
    auto *slowdownCaption = new QLabel(QStringLiteral("Slowdown factor:"));
    slowdownEdit = new QLineEdit(QStringLiteral("1"));
    setButton = new QPushButton(QStringLiteral("Set"));
    auto *realtimeGroup = new QGroupBox(QStringLiteral("Realtime"));

    auto *delayRow = new QHBoxLayout;
    delayRow->addWidget(delayCaption);
    delayRow->addWidget(delayedLabel);
    auto *timeRow = new QHBoxLayout;
    timeRow->addWidget(timeLabel);
    timeRow->addLayout(delayRow);
    auto *toolColumn = new QVBoxLayout;
    toolColumn->addWidget(toolBar);
    toolColumn->addStretch();
    auto *slowdownRow = new QHBoxLayout;
    slowdownRow->addWidget(slowdownCaption);
    slowdownRow->addWidget(slowdownEdit);
    slowdownRow->addWidget(setButton);
    auto *realtimeLayout = new QVBoxLayout(realtimeGroup);
    realtimeLayout->addWidget(enableBox);
    realtimeLayout->addLayout(slowdownRow);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addLayout(timeRow);
    layout->addLayout(toolColumn);
    layout->addWidget(realtimeGroup);
    if (SimServer::enabled()) {
        logBox = new QCheckBox(QStringLiteral("Log on file"));
        logBox->setChecked(server->logging());
        layout->addWidget(logBox);
        requireConnected(connect(logBox, &QCheckBox::stateChanged, this, &MainWindow::enableLog));
    }
    setCentralWidget(central);
    statusBar();

    // These copies serve isRealtimeChecked and slowDownValue on other threads; text that is not a
    // number stores 0.
    requireConnected(connect(enableBox, &QCheckBox::toggled, this, [this](bool on) { realtimeChecked.store(on); }));
    requireConnected(connect(slowdownEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        slowDownNumber.store(ok ? value : 0.0);
    }));
    const bool realtime = environmentHas(QStringLiteral("CORVANEREALTIME"));
    // The box is set before its stateChanged connection, so enableRT runs once, explicitly. The
    // toggled lambda above still updates the atomic copy.
    enableBox->setChecked(realtime);
    enableRT(realtime ? checkedState : Qt::Unchecked);
    requireConnected(connect(enableBox, &QCheckBox::stateChanged, this, &MainWindow::enableRT));
    requireConnected(connect(slowdownEdit, &QLineEdit::returnPressed, this, &MainWindow::setSlowDown));
    requireConnected(connect(setButton, &QPushButton::clicked, this, &MainWindow::setSlowDown));
}

template <class Call>
bool MainWindow::queuedToGuiThread(Call call)
{
    // On the GUI thread it returns false and the caller continues. Otherwise the call is queued to
    // the window's thread and true is returned.
    if (QThread::currentThread() == thread())
        return false;
    QMetaObject::invokeMethod(this, call, Qt::QueuedConnection);
    return true;
}

void MainWindow::startServer()
{
    server->startOnce();
}

void MainWindow::playPause()
{
    switch (simulation->state()) {
    case Simulation::Initial:
    case Simulation::Paused:
        simulation->play(false);
        break;
    case Simulation::Running:
        simulation->pause();
        break;
    // A stopped or finished run is rewound, the server restarted and the play button restored.
    case Simulation::Stopped:
    case Simulation::Finished:
        simulation->rewind();
        server->restart();
        playPauseAction->setIcon(playIcon);
        playPauseAction->setText(tr("Play"));
        break;
    }
}

void MainWindow::stop()
{
    simulation->stop();
}

void MainWindow::enableRT(int state)
{
    const bool checked = state == checkedState;
    slowdownEdit->setEnabled(checked);
    setButton->setEnabled(checked);
    // Turning realtime on applies the current text, which may show the invalid-number message.
    if (checked) {
        setSlowDown();
        return;
    }
    double value = 0;
    // Turning it off resets an invalid factor text to "1", passes -1 to the simulation and blanks
    // the delay label.
    if (!positiveNumber(slowdownEdit->text(), value))
        slowdownEdit->setText(QStringLiteral("1"));
    simulation->setSlowdownFactor(-1);
    delayedLabel->setText(QString());
}

void MainWindow::enableLog(int state)
{
    if (!state) {
        server->setLogging(false);
        return;
    }
    if (!server->setLogging(true)) {
        // Unchecking fires stateChanged again, which calls setLogging(false).
        logBox->setChecked(false);
        showError(QStringLiteral("Failed to enable logging"));
    }
}

void MainWindow::setSlowDown()
{
    double value = 0;
    if (positiveNumber(slowdownEdit->text(), value) && validateSlowDown(value)) {
        simulation->setSlowdownFactor(value);
        return;
    }
    QMessageBox::information(this, tr("Set slowdown factor"), tr("Invalid number"), QMessageBox::Ok);
}

bool MainWindow::validateSlowDown(double val)
{
    return std::isfinite(val) && val > 0;
}

void MainWindow::cleanup()
{
    if (SimServer::enabled())
        server->cleanup();
}

void MainWindow::showPauseState()
{
    playPauseAction->setIcon(pauseIcon);
    playPauseAction->setText(tr("Pause"));
    stopAction->setEnabled(true);
}

void MainWindow::showPlayState()
{
    playPauseAction->setIcon(playIcon);
    playPauseAction->setText(tr("Play"));
    stopAction->setEnabled(true);
}

void MainWindow::simulationEnded()
{
    // Without rewind, the end of the run closes the window; otherwise the button becomes Rewind
    // and the server is asked to shut down.
    if (!rewindAllowed) {
        close();
        return;
    }
    stopAction->setEnabled(false);
    playPauseAction->setIcon(rewindIcon);
    playPauseAction->setText(tr("Rewind"));
    server->requestShutdown(false);
}

void MainWindow::setDelayedText(double delay)
{
    // closing blocks queued updates that arrive after the window began closing.
    if (!closing)
        delayedLabel->setText(QString::number(delay, 'g', 4));
}

void MainWindow::setTimeText(double time)
{
    if (closing)
        return;
    const QString text = QString::number(time, 'f', 2);
    // While minimized, the time is shown in the title instead of the label.
    if (isMinimized())
        setWindowTitle(text);
    else
        timeLabel->setText(text);
}

void MainWindow::showStatus(const QString &text)
{
    if (queuedToGuiThread([this, text] { showStatus(text); }))
        return;
    statusBar()->showMessage(translated(text));
}

void MainWindow::showError(const QString &text)
{
    if (queuedToGuiThread([this, text] { showError(text); }))
        return;
    QMessageBox::critical(this, tr("Error"), translated(text), QMessageBox::Ok);
}

void MainWindow::syncLogCheckBox()
{
    if (logBox)
        logBox->setChecked(server->logging());
}

bool MainWindow::isRealtimeChecked() const
{
    return realtimeChecked.load();
}

double MainWindow::slowDownValue() const
{
    return slowDownNumber.load();
}

void MainWindow::setRealtimeChecked(bool on)
{
    if (queuedToGuiThread([this, on] { setRealtimeChecked(on); }))
        return;
    enableBox->setChecked(on);
    enableRT(on ? checkedState : Qt::Unchecked);
}

bool MainWindow::setSlowDownFromRemote(double factor)
{
    // Validation happens before queuing, so a remote caller still gets false for a bad factor. A
    // queued call returns true before it is applied.
    if (!validateSlowDown(factor))
        return false;
    if (queuedToGuiThread([this, factor] { setSlowDownFromRemote(factor); }))
        return true;
    slowdownEdit->setText(QString::number(factor, 'g', 6));
    // The factor reaches the simulation only when realtime is enabled; otherwise only the text
    // changes.
    if (enableBox->isChecked())
        simulation->setSlowdownFactor(factor);
    return true;
}

void MainWindow::customEvent(QEvent *event)
{
    Q_ASSERT(event->type() == EventAdvise || event->type() == EventStopServer);
    if (event->type() == EventAdvise) {
        // EventAdvise posts the collected advises; EventStopServer shuts the server down, and it
        // must be stopped afterwards.
        server->postAdvises();
    } else if (event->type() == EventStopServer) {
        server->requestShutdown(true);
        Q_ASSERT(!server->started());
    }
    event->accept();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Set first, so queued label updates arriving during shutdown are ignored.
    closing = true;
    event->accept();
    simulation->closeRequested();
    server->requestShutdown(false);
}

void MainWindow::showEvent(QShowEvent *event)
{
    setWindowTitle(processModelName);
    QMainWindow::showEvent(event);
}

void MainWindow::hideEvent(QHideEvent *event)
{
    // Showing restores the model name as title; hiding puts the current time there.
    setWindowTitle(timeLabel->text());
    QMainWindow::hideEvent(event);
}
