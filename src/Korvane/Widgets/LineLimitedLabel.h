// A plain text label held to a number of lines, cut with an ellipsis where more would follow.

#pragma once

#include <QLabel>
#include <QString>

namespace Korvane {

// Plain text in at most `lines` lines; a longer text is cut with an ellipsis at the end of the last.
class LineLimitedLabel : public QLabel {
    Q_OBJECT

public:
    // `widest`: the most width the label asks for by itself.
    LineLimitedLabel(const QString& text, int lines, QWidget* parent = nullptr, int widest = QWIDGETSIZE_MAX);
    const QString& fullText() const { return full_; }
    // The text as it fits `width` in the label's lines.
    QString fittedText(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int linesFor(int width) const;
    void fit();

    QString full_;
    int lines_;
    int widest_;
};

} // namespace Korvane
