// The prompt editor's text field.

#pragma once

#include <QTextEdit>

#include <functional>

class QMimeData;

namespace Korvane {

// The prompt editor: plain text that sends on Return and breaks the line on Shift+Return, offers
// Tab to the composer, hands pasted files and images over, and grows with its text between two
// heights. While an input method composes, keys are the input method's.
class ComposerTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit ComposerTextView(QWidget* parent = nullptr);

    // Each answers whether it took the key or the paste.
    std::function<bool()> onReturn;
    std::function<bool()> onTab;
    std::function<bool(const QMimeData&)> onPasteFiles;

    void setHeightRange(int minimum, int maximum);
    // Puts the text in unless an input method is composing; the cursor goes to the end.
    void showText(const QString& text);
    bool composing() const { return composing_; }

    // A paste the composer decides: local files, or an image without plain text.
    static bool offersFiles(const QMimeData& data);

Q_SIGNALS:
    void heightChanged(int height);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void updateHeight();

    bool composing_ = false;
    int minimum_ = 44;
    int maximum_ = 300;
};

} // namespace Korvane
