// A fenced code block in a message, with its copy button.

#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

namespace Korvane {

class MarkdownTextView;

// A fenced code block: its language (or "code") and a copy button over the code in a monospaced
// font; long lines scroll sideways instead of wrapping. No syntax colouring.
class CodeBlockView : public QFrame {
    Q_OBJECT
public:
    explicit CodeBlockView(QWidget* parent = nullptr);

    // Replaces the shown code; the copied state survives, so a streaming block keeps its button.
    void setCode(const QString& language, const QString& code);
    QString language() const { return m_language; }
    QString code() const { return m_code; }

    bool copied() const { return m_copied; }
    // How long the checkmark shows after a copy; 1.5 seconds.
    void setCopiedDuration(int milliseconds) { m_copiedDuration = milliseconds; }
    void copy();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateButton();

    QString m_language;
    QString m_code;
    QLabel* m_label;
    QToolButton* m_copyButton;
    MarkdownTextView* m_codeView;
    bool m_copied = false;
    int m_copiedDuration = 1500;
};

} // namespace Korvane
