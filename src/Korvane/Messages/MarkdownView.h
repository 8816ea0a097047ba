// An answer's Markdown shown block by block.

#pragma once

#include "Korvane/Messages/MarkdownBlockParser.h"
#include "Korvane/Messages/MarkdownTextView.h"

#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace Korvane {

class FormulaImages;

// Shows Markdown block by block. Runs of text blocks share one text view, each block's text written
// as an InlineMarkdown; code blocks and tables are widgets of their own. When the source grows (a streaming answer) only the blocks from the
// first changed one on are rewritten, and unchanged widgets keep their state.
class MarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget* parent = nullptr, FormulaImages* formulas = nullptr);

    void setSource(const QString& source);
    // At most this many text blocks share one text view (0: no limit). A streaming source then
    // lays out only its last view per update; earlier views keep their layout.
    void setTextBlocksPerView(int blocks) { m_textBlocksPerView = blocks; }
    const QString& source() const { return m_source; }
    const QList<MarkdownBlock>& blocks() const { return m_shown; }

    // Called with the path of a clicked workspace link; without one such links do nothing.
    void setWorkspaceFileHandler(std::function<void(const QString& path)> handler);
    void setExternalOpener(std::function<void(const QUrl&)> opener);

    // The widgets shown, top to bottom.
    QList<QWidget*> segmentWidgets() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // Colours and formula images are written into the documents: a new appearance rewrites them.
    void changeEvent(QEvent* event) override;

private:
    struct Segment {
        QWidget* widget = nullptr;
        qsizetype firstBlock = 0;
        qsizetype blockCount = 0;
        bool isText = false;
        bool hasPendingFormula = false;
        // A text block with a display formula: a view of its own whose lines scroll sideways.
        bool scrolls = false;
    };

    void showBlocks(const QList<MarkdownBlock>& blocks);
    void removeSegmentsFrom(size_t index);
    void appendBlocks(const QList<MarkdownBlock>& blocks, qsizetype from);
    MarkdownTextView* newTextView(MarkdownTextView::Wrapping wrapping);
    void rerenderPendingFormulas();

    FormulaImages* m_formulas;
    QVBoxLayout* m_layout;
    MarkdownBlockParser m_parser;
    QString m_source;
    QList<MarkdownBlock> m_shown;
    std::vector<Segment> m_segments;
    std::function<void(const QString&)> m_workspaceFileHandler;
    std::function<void(const QUrl&)> m_externalOpener;
    int m_textBlocksPerView = 0;
    bool m_rerenderQueued = false;
    bool m_restyleQueued = false;
};

} // namespace Korvane
