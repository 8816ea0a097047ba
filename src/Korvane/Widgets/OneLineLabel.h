// A label whose text keeps to one line cut with an ellipsis, or wraps on request.

#pragma once

#include <QLabel>

namespace Korvane {

// A text on one line, cut with an ellipsis at the label's own width so it takes what room its row leaves
// and gives it up when the row narrows; or, wrapping, the whole text over as many lines as it needs.
// Line breaks of a one-line text show as spaces. The text is plain, never markup.
class OneLineLabel final : public QLabel {
public:
    explicit OneLineLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    void setWraps(bool wraps);
    // Where a one-line text is cut: at its end (the default) or in its middle.
    void setElideMode(Qt::TextElideMode mode);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showText();

    QString full_;
    bool wraps_ = false;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
};

// A file system path on one line: in the caption size and the secondary colour, cut in its middle at
// the row's width, always left to right (a path reads so in any language).
OneLineLabel* pathLine(const QString& path, QWidget* parent);

} // namespace Korvane
