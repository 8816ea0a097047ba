// The read-only text view of an answer's text, exactly as tall as its text.

#pragma once

#include <QTextBrowser>

#include <functional>

namespace Korvane {

// A read-only, frameless text view that is exactly as tall as its text, so a row can size it by
// height-for-width. Links follow the chat's policy: workspace paths go to the handler, web and
// mail addresses to the system, everything else is ignored. Text is only ever inserted through a
// cursor, never as HTML or Markdown, so model text cannot inject markup.
class MarkdownTextView : public QTextBrowser {
    Q_OBJECT
public:
    enum class Wrapping { wrap, scrollHorizontally };

    explicit MarkdownTextView(Wrapping wrapping = Wrapping::wrap, QWidget* parent = nullptr);

    void setWorkspaceFileHandler(std::function<void(const QString& path)> handler);
    // Opens accepted external addresses; QDesktopServices by default.
    void setExternalOpener(std::function<void(const QUrl&)> opener);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Marks a block whose left edge carries a quote bar.
    static constexpr int quoteBarProperty = QTextFormat::UserProperty + 1;

    // Tells the layout the text changed.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void openLink(const QUrl& url);
    int horizontalScrollBarExtent(int width) const;

    Wrapping m_wrapping;
    std::function<void(const QString&)> m_workspaceFileHandler;
    std::function<void(const QUrl&)> m_externalOpener;
};

} // namespace Korvane
