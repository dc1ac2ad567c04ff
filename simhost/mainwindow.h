#pragma once

#include <QIcon>
#include <QMainWindow>

#include <atomic>

class QAction;
class QApplication;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SimServer;
class Simulation;

// The host's control window: simulation time and delay, Play/Pause and Stop,
// the real-time pacing controls, the log switch and a status bar showing
// every log message. Only the GUI thread touches its widgets: calls from
// other threads are queued to it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Waits until the run has published the runtime's per-thread data.
    MainWindow(QApplication *application, bool rewindAllowed);
    ~MainWindow() override;

    QSize sizeHint() const override;
    static QString modelName();

    void showPauseState();
    void showPlayState();
    void simulationEnded();
    void setDelayedText(double delay);
    void setTimeText(double time);
    void showStatus(const QString &text);
    void showError(const QString &text);
    void syncLogCheckBox();
    // Both read copies kept by the GUI thread, so any thread may ask.
    bool isRealtimeChecked() const;
    double slowDownValue() const;
    void setRealtimeChecked(bool on);
    bool setSlowDownFromRemote(double factor);

public slots:
    void startServer();
    void playPause();
    void stop();
    void enableRT(int state);
    void enableLog(int state);
    void setSlowDown();
    bool validateSlowDown(double val);
    void cleanup();

protected:
    void customEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupActions();
    void setupUi();
    template <class Call>
    bool queuedToGuiThread(Call call);

    Simulation *simulation;
    QAction *playPauseAction = nullptr;
    QAction *stopAction = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *delayedLabel = nullptr;
    QCheckBox *enableBox = nullptr;
    QLineEdit *slowdownEdit = nullptr;
    QPushButton *setButton = nullptr;
    QCheckBox *logBox = nullptr;
    QIcon playIcon;
    QIcon pauseIcon;
    QIcon rewindIcon;
    SimServer *server;
    bool rewindAllowed;
    bool closing = false;
    std::atomic<bool> realtimeChecked{false};
    std::atomic<double> slowDownNumber{1.0};
};
