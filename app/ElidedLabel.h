#pragma once

#include <QLabel>

// A value label of the Properties panel. Its size hints do not follow its text, so a long name or
// path never widens the dock (the view beside it would jump sideways on every selection); each
// line that does not fit is cut with an ellipsis, and the whole text is the tool tip then (kept
// as the label's tool tip from one painting to the next, so hovering and reading it agree).
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Some line of the text is wider than the label.
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};
