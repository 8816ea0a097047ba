// How a transcript's passages or text are built as they come into view.

#include "Korvane/Transcription/TranscriptPane.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/MonospacedFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace Korvane {

namespace {

// A line in the direction of its own script where the screen runs the other way: marks of that
// direction around it keep its punctuation in place in a mirrored pane.
QString ownDirection(const QString& line, Qt::LayoutDirection screen)
{
    // QString::isRightToLeft goes by the line's own characters, so a line with no right-to-left
    // letters, such as a time range in digits, counts as left to right. On a right-to-left screen
    // it gets U+200E at both ends; on a left-to-right screen it comes back unchanged.
    const bool rightToLeft = line.isRightToLeft();
    if (rightToLeft == (screen == Qt::RightToLeft)) return line;
    const QChar mark = rightToLeft ? QChar(0x200F) : QChar(0x200E);
    return mark + line + mark;
}

// Works in points, so the base must have a point size: 10 points at a factor of 0.95 give 9.5.
// Everything else about the font comes over with the copy.
QFont scaled(const QFont& base, double factor)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    return font;
}

} // namespace

SegmentsView::SegmentsView(L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("transcriptSegments"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(14);
    // The stretch stays the last item of the layout: setSegments stops emptying when only it is
    // left, and buildUntil inserts rows in front of it. It takes the spare height, so a few short
    // rows stay at the top instead of spreading out.
    layout_->addStretch(1);
}

QColor SegmentsView::speakerColor(std::string_view speaker)
{
    static const std::array<QColor, 8> speakerPalette{QColor(0x1c, 0x71, 0xd8), QColor(0xe6, 0x61, 0x00), QColor(0x26, 0xa2, 0x69),
                                                      QColor(0x91, 0x41, 0xac), QColor(0xd6, 0x33, 0x84), QColor(0x00, 0x8b, 0x8b),
                                                      QColor(0x98, 0x6a, 0x44), QColor(0x4b, 0x3f, 0xb8)};
    // operator[] on std::array checks no bounds, so speakerColourIndex has to give 0 to 7. The
    // order of the palette ties an index to its colour; reordering it recolours the speakers.
    return speakerPalette[std::size_t(TranscriptText::speakerColourIndex(speaker))];
}

void SegmentsView::setSegments(std::vector<TranscriptSegment> segments)
{
    // Empties the layout from the top down to its closing stretch. takeAt gives up the layout item
    // but leaves the widget a child of this view, so item and widget are each disposed of on their
    // own.
    while (layout_->count() > 1) {
        auto* item = layout_->takeAt(0);
        if (auto* widget = item->widget()) {
            // Hidden at once so that old rows are not painted over the new ones; deleted later
            // because the call may have been set off by a click inside one of these rows.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    segments_ = std::move(segments);
    // Both counters describe the rows of the current segments and restart together. No row is made
    // here; the caller follows up with buildUntil.
    built_ = 0;
    builtHeight_ = 0;
}

QList<QWidget*> SegmentsView::rows() const
{
    QList<QWidget*> made;
    for (int at = 0; at < layout_->count(); ++at)
        if (auto* widget = layout_->itemAt(at)->widget()) made << widget;
    return made;
}

void SegmentsView::buildUntil(int bottom)
{
    // The height of the rows made is estimated at the width they have now; a later call with a
    // wider or narrower view only makes rows sooner or later.
    const int width = std::max(this->width(), 1);
    // Does nothing once the estimated height is past `bottom`, so repeated calls are cheap. With
    // 45 segments the batches end at 20, 40 and 45 rows; a batch is always finished, even when its
    // first row already reaches `bottom`.
    while (built_ < segments_.size() && builtHeight_ <= bottom) {
        for (int count = 0; count < rowsPerBatch && built_ < segments_.size(); ++count, ++built_) {
            auto* row = makeRow(segments_[built_]);
            layout_->insertWidget(layout_->count() - 1, row);
            // The first row has no gap above it. Three rows of 40 count as 40 + 54 + 54 = 148 with
            // the spacing of 14. Word-wrapped text makes a row's height depend on its width, hence
            // heightForWidth where the row offers it.
            builtHeight_ += (built_ > 0 ? layout_->spacing() : 0) +
                            (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height());
        }
    }
}

QWidget* SegmentsView::makeRow(const TranscriptSegment& segment)
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("segmentRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Tests whether both times are present, not their values, so a passage that starts at 0 still
    // gets its link. With only one of the two there is no time range, and without a speaker as
    // well the header is left out.
    const bool timed = segment.start && segment.end;
    if (segment.speaker || timed) {
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        if (segment.speaker) {
            auto* speaker = new QLabel(ownDirection(qt(*segment.speaker), layoutDirection()), row);
            speaker->setObjectName(QStringLiteral("segmentSpeaker"));
            // Speaker and passage are shown literally: QLabel would otherwise detect markup by
            // itself and render a name or text that looks like HTML.
            speaker->setTextFormat(Qt::PlainText);
            QFont callout = scaled(font(), 0.95);
            callout.setWeight(QFont::DemiBold);
            speaker->setFont(callout);
            QPalette colours = speaker->palette();
            colours.setColor(QPalette::WindowText, speakerColor(*segment.speaker));
            speaker->setPalette(colours);
            header->addWidget(speaker, 0, Qt::AlignVCenter);
        }
        if (timed) {
            const QString from = qt(TranscriptText::formatSegmentTime(*segment.start));
            auto* range = new QToolButton(row);
            range->setObjectName(QStringLiteral("segmentTime"));
            range->setAutoRaise(true);
            range->setCursor(Qt::PointingHandCursor);
            // Times read from left to right, also on a mirrored screen.
            range->setText(ownDirection(from + QStringLiteral(" \u2013 ") + qt(TranscriptText::formatSegmentTime(*segment.end)),
                                        layoutDirection()));
            // Digits of one width, in the caption size, in the colour of a link.
            QFont digits = monospacedFont();
            digits.setPointSizeF(font().pointSizeF() * 0.85);
            range->setFont(digits);
            QPalette link = range->palette();
            link.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
            range->setPalette(link);
            const QString play = qt(l10n_.text("NATIVE.TRANSCRIPTION.PLAY_FROM_HERE"));
            range->setToolTip(play);
            range->setAccessibleName(play + u' ' + from);
            // The start is copied into the handler, so the button does not depend on segments_,
            // which setSegments may replace while the row still awaits deletion.
            connect(range, &QToolButton::clicked, this, [this, start = *segment.start] { Q_EMIT seek(start); });
            header->addWidget(range, 0, Qt::AlignVCenter);
        }
        header->addStretch(1);
        column->addLayout(header);
    }
    auto* text = new QLabel(ownDirection(qt(segment.text), layoutDirection()), row);
    text->setObjectName(QStringLiteral("segmentText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text);
    return row;
}

TranscriptPane::TranscriptPane(L10n& l10n, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("transcriptPane"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(this);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(20, 20, 20, 20);
    auto* row = new QHBoxLayout;
    segments_ = new SegmentsView(l10n, content);
    segments_->setMaximumWidth(maximumWidth);
    markdown_ = new MarkdownView(content);
    markdown_->setObjectName(QStringLiteral("transcriptText"));
    markdown_->setMaximumWidth(maximumWidth);
    // Passages and Markdown share one row, and showText shows one of them and hides the other.
    // Each takes the width up to maximumWidth.
    row->addWidget(segments_, 1);
    row->addWidget(markdown_, 1);
    row->addStretch(0);
    inner->addLayout(row);
    inner->addStretch(1);
    setWidget(content);
    connect(segments_, &SegmentsView::seek, this, &TranscriptPane::seek);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TranscriptPane::buildVisible);
}

void TranscriptPane::showText(const std::string& id, const std::string& text)
{
    // shownID_ is unset before the first call and an unset optional equals no string, so even an
    // empty id with an empty text is built the first time.
    if (shownID_ == id && shownText_ == text) return;
    // A changed text of the same transcript keeps the place; another transcript starts at its top.
    const int at = shownID_ == id ? verticalScrollBar()->value() : 0;
    shownID_ = id;
    shownText_ = text;
    if (auto parsed = TranscriptSegment::parse(text)) {
        markdown_->hide();
        markdown_->setSource({});
        segments_->setSegments(std::move(*parsed));
        segments_->show();
        // Rows are made before the scroll position is restored, because a scroll bar cuts a value
        // to its range and a pane without rows has nowhere to scroll to. At position 600 in a
        // viewport 400 high, rows are made down to 1400.
        segments_->buildUntil(at + 2 * viewport()->height());
        widget()->layout()->activate();
        verticalScrollBar()->setValue(at);
        buildVisible();
        // Laid out only once shown: the first screen is filled then.
        QTimer::singleShot(0, this, &TranscriptPane::buildVisible);
    } else {
        segments_->hide();
        // The old rows go too, so segmentsView() does not keep the passages of a text that is no
        // longer shown.
        segments_->setSegments({});
        markdown_->setSource(QString::fromStdString(text));
        markdown_->show();
        widget()->layout()->activate();
        verticalScrollBar()->setValue(at);
    }
}

void TranscriptPane::resizeEvent(QResizeEvent* event)
{
    // The base class goes first: it fits the content to the new size, and buildVisible measures
    // against the result.
    QScrollArea::resizeEvent(event);
    buildVisible();
}

void TranscriptPane::buildVisible()
{
    // isHidden is true only after an explicit hide, unlike !isVisible, which would also be true
    // while a parent of the pane is not on screen.
    if (segments_->isHidden()) return;
    const int seen = verticalScrollBar()->value() + 2 * viewport()->height();
    // The scroll value counts from the top of the content, while buildUntil counts from the top of
    // the passages. Scrolled to 500 in a viewport 300 high, with the passages 20 down, rows are
    // wanted to 500 + 600 - 20 = 1080.
    segments_->buildUntil(seen - segments_->mapTo(widget(), QPoint(0, 0)).y());
}

} // namespace Korvane
