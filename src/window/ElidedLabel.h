#pragma once

// TElidedLabel: a one-line label that draws its text elided to its width.
//
// A plain-text label of one line. text() stays the whole text; what is drawn is cut at the right
// end with "…" when the label is narrower than the text, and the whole text is then its tooltip.
// Its minimum width is zero, so a layout may give it less room than its text needs; while its text
// is empty it asks for no width at all, its margins included.
//
// Thread rules: a GUI-thread object.

#include <QLabel>

namespace window {

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // What is drawn: the text elided to the label's contents width.
    QString ShownText() const;
};

}  // namespace window
