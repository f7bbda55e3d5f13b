/*
 * Draws an animated start-up card and reports when its time is up. One clock drives it all: each
 * timer tick asks for a repaint, painting turns the elapsed time into a progress from 0 to 1, and
 * the tick that reaches the full duration closes the window and emits finished once. The progress
 * measures time only, not loading work.
 */
#include "app/SplashScreen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

SplashScreen::SplashScreen() : QWidget(nullptr)
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Lets the desktop show through outside the card's rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(560, 340);
    setWindowTitle(QStringLiteral("Vastrel"));
    // If the image fails to load the pixmap stays null, and paintEvent leaves it out.
    logo.load(QStringLiteral(":/assets/logo.png"));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    elapsed.start();
    // A tick every 16 ms gives about 60 repaints a second.
    tickTimer.setInterval(16);
    connect(&tickTimer, &QTimer::timeout, this, &SplashScreen::onTick);
    tickTimer.start();
}

SplashScreen::~SplashScreen() = default;

double SplashScreen::progress() const
{
    return std::clamp(double(elapsed.elapsed()) / double(durationMs), 0.0, 1.0);
}

// Runs from 4 to 474 pixels: half way gives 237. The minimum keeps the rounded ends from
// collapsing at the start.
double SplashScreen::progressBarWidth(double t) { return std::max(4.0, (476.0 - 2.0) * t); }

void SplashScreen::onTick()
{
    // A tick already queued when the splash ended must not emit a second time.
    if (done) return;
    update();
    if (elapsed.elapsed() >= durationMs) {
        // Set before close and the signal, so that a tick arriving meanwhile returns at once.
        done = true;
        tickTimer.stop();
        close();
        emit finished();
    }
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    const double t = progress();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient bg(card.topLeft(), card.bottomRight());
    bg.setColorAt(0, QColor(10, 26, 34));
    bg.setColorAt(0.55, QColor(12, 46, 58));
    bg.setColorAt(1, QColor(14, 64, 78));
    p.setBrush(bg);
    p.setPen(QPen(QColor(57, 208, 198, 120), 1));
    p.drawRoundedRect(card, 18, 18);

    p.setPen(Qt::NoPen);
    // Over the whole duration the ring makes one and a half turns.
    const double d = t * 2 * M_PI * 1.5;
    for (int i = 0; i < 10; ++i) {
        const double angle = i * 2 * M_PI / 10 + d;
        // Swings between 0 and 1, so radii run from 2.5 to 4 and opacity from 0.12 to 0.67; adding
        // i puts the dots out of step.
        const double f = 0.5 + 0.5 * std::sin(i + 2 * d);
        const double radius = 2.5 + 1.5 * f;
        QColor c(57, 208, 198);
        c.setAlphaF(float(0.12 + 0.55 * f));
        p.setBrush(c);
        p.drawEllipse(QPointF(112 + 78 * std::cos(angle), 146 + 78 * std::sin(angle)), radius, radius);
    }

    if (!logo.isNull()) p.drawPixmap(QRect(42, 76, 140, 140), logo);

    QFont title(QStringLiteral("Segoe UI"), 30);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(QColor(245, 250, 252));
    p.drawText(QRect(212, 104, 300, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vastrel"));

    p.setFont(QFont(QStringLiteral("Segoe UI"), 11));
    p.setPen(QColor(159, 217, 212));
    p.drawText(QRect(214, 150, 300, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("3D point cloud metrology"));

    const QRectF track(42, 282, 476, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawRoundedRect(track, 4, 4);
    QRectF bar = track;
    bar.setWidth(progressBarWidth(t));
    // The gradient spans the whole track, so the bar's tip changes colour as it grows.
    QLinearGradient fill(track.topLeft(), track.topRight());
    fill.setColorAt(0, QColor(57, 208, 198));
    fill.setColorAt(1, QColor(96, 230, 255));
    p.setBrush(fill);
    p.drawRoundedRect(bar, 4, 4);

    p.setFont(QFont(QStringLiteral("Segoe UI"), 8));
    p.setPen(QColor(120, 170, 176));
    p.drawText(QRect(430, 300, 88, 18), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("v%1").arg(QCoreApplication::applicationVersion()));
}
