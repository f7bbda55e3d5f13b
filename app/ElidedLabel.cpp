#include "app/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace {
// Widths in average characters: what the label asks for, and the least it takes.
constexpr int kHintChars = 16;
constexpr int kMinimumChars = 4;
}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * kHintChars, QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * kMinimumChars, QLabel::minimumSizeHint().height());
}

bool ElidedLabel::isElided() const
{
    const int width = contentsRect().width();
    const QFontMetrics metrics = fontMetrics();
    for (const QString& line : text().split(QLatin1Char('\n')))
        if (metrics.horizontalAdvance(line) > width) return true;
    return false;
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    // Every new text is painted before it can be hovered: the tool tip follows it here.
    updateToolTip();
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    QStringList lines = text().split(QLatin1Char('\n'));
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, area.width());
    QPainter painter(this);
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), lines.join(QLatin1Char('\n')), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    const QString tip = isElided() ? text() : QString();
    if (toolTip() != tip) setToolTip(tip);
}
