// The transcript tab's pane and its passages.

#pragma once

#include "Korvane/Transcription/TranscriptText.h"

#include <QColor>
#include <QScrollArea>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVBoxLayout;

namespace Korvane {

class L10n;
class MarkdownView;

// A transcript's passages, one under the other: the speaker in its colour, the time range as a
// link that plays from the passage's start, and the passage's selectable text. Rows are made as
// they come into view, so a long transcript builds only what is seen.
class SegmentsView : public QWidget {
    Q_OBJECT
public:
    explicit SegmentsView(L10n& l10n, QWidget* parent = nullptr);

    void setSegments(std::vector<TranscriptSegment> segments);
    const std::vector<TranscriptSegment>& segments() const { return segments_; }
    // The rows made so far, top to bottom (each "segmentRow").
    QList<QWidget*> rows() const;
    // Makes rows until they reach `bottom` (this view's coordinates) or all are made.
    void buildUntil(int bottom);

    // Blue, orange, green, purple, pink, teal, brown, indigo.
    static QColor speakerColor(std::string_view speaker);

    static constexpr int rowsPerBatch = 20;

Q_SIGNALS:
    void seek(double seconds);

private:
    QWidget* makeRow(const TranscriptSegment& segment);

    L10n& l10n_;
    QVBoxLayout* layout_ = nullptr;
    std::vector<TranscriptSegment> segments_;
    std::size_t built_ = 0;
    int builtHeight_ = 0;
};

// The transcript tab's pane: the passages when the text carries segment headings, else the text
// as rendered Markdown; at most 820 wide, kept to the leading edge, 20 of room on every side.
class TranscriptPane : public QScrollArea {
    Q_OBJECT
public:
    explicit TranscriptPane(L10n& l10n, QWidget* parent = nullptr);

    // The content belongs to its transcript: another transcript builds it anew from the top, the
    // same one again with the same text leaves the rows and the place being read alone.
    void showText(const std::string& id, const std::string& text);
    SegmentsView* segmentsView() const { return segments_; }
    MarkdownView* markdownView() const { return markdown_; }

    static constexpr int maximumWidth = 820;

Q_SIGNALS:
    void seek(double seconds);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Rows down to one screen below what is visible.
    void buildVisible();

    SegmentsView* segments_ = nullptr;
    MarkdownView* markdown_ = nullptr;
    std::optional<std::string> shownID_;
    std::string shownText_;
};

} // namespace Korvane
