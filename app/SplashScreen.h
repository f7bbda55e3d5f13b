#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

// The card shown while the main window is built. It ends at the first 16 ms tick at or after
// `durationMs` and emits `finished` exactly once.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    SplashScreen();
    ~SplashScreen() override;

    // Share of the duration elapsed, clamped to 0..1; drives the dots and the progress bar.
    double progress() const;
    // Width of the progress bar at share t: max(4, 474 t).
    static double progressBarWidth(double t);
    bool isDone() const { return done; }

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onTick();

    QPixmap logo;
    QElapsedTimer elapsed;
    QTimer tickTimer;
    int durationMs = 2000;
    bool done = false;
};
