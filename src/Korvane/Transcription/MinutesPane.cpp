// How the minutes pane switches between its invitation, the generation's progress and the rendered minutes.

#include "Korvane/Transcription/MinutesPane.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include "TranscriptSheetParts.h"

namespace Korvane {

MinutesPane::MinutesPane(L10n& l10n, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("minutesPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    auto* placard = new QWidget(pages_);
    auto* column = new QVBoxLayout(placard);
    column->addStretch(1);
    auto* icon = new QLabel(placard);
    showSymbol(icon, "list.bullet.rectangle", 48);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    placardTitle_ = new QLabel(placard);
    placardTitle_->setAlignment(Qt::AlignCenter);
    QFont big = placardTitle_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    placardTitle_->setFont(big);
    column->addWidget(placardTitle_);
    placardText_ = secondaryLabel(said(l10n, "FEATURES.TRANSCRIPTIE.GENERATE_MINUTES_PROMPT"), placard);
    placardText_->setAlignment(Qt::AlignCenter);
    column->addWidget(placardText_);
    spinner_ = spinner(placard);
    column->addWidget(spinner_, 0, Qt::AlignCenter);
    generate_ = new QPushButton(said(l10n, "FEATURES.TRANSCRIPTIE.GENERATE_MINUTES"), placard);
    generate_->setObjectName(QStringLiteral("generateMinutesButton"));
    // The prominent button: filled in the accent colour.
    generate_->setStyleSheet(QStringLiteral("QPushButton#generateMinutesButton { background: palette(highlight); color: palette(highlighted-text); border-radius: 6px; padding: 5px 12px; }"
                                            " QPushButton#generateMinutesButton:disabled { background: palette(midlight); color: palette(mid); }"));
    column->addWidget(generate_, 0, Qt::AlignCenter);
    column->addStretch(2);
    pages_->addWidget(placard);
    connect(generate_, &QPushButton::clicked, this, &MinutesPane::generateRequested);
    placardTitle_->setText(said(l10n, "FEATURES.TRANSCRIPTIE.MEETING_MINUTES"));
    placardTitle_->setProperty("generatingText", said(l10n, "FEATURES.TRANSCRIPTIE.GENERATING_MINUTES"));
    placardTitle_->setProperty("minutesText", said(l10n, "FEATURES.TRANSCRIPTIE.MEETING_MINUTES"));

    scroll_ = new QScrollArea(pages_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll_);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(20, 20, 20, 20);
    inner->setSpacing(12);
    generatingRow_ = new QWidget(content);
    auto* generatingLine = new QHBoxLayout(generatingRow_);
    generatingLine->setContentsMargins(0, 0, 0, 0);
    auto* sparkles = new QLabel(generatingRow_);
    showSymbol(sparkles, "sparkles", 16);
    generatingLine->addWidget(sparkles);
    generating_ = secondaryLabel(said(l10n, "FEATURES.TRANSCRIPTIE.GENERATING_MINUTES"), generatingRow_);
    generating_->setObjectName(QStringLiteral("generatingMinutesLabel"));
    generatingLine->addWidget(generating_, 1);
    inner->addWidget(generatingRow_);
    view_ = new MarkdownView(content);
    view_->setObjectName(QStringLiteral("minutesView"));
    // Streamed minutes grow at the end: each frame lays out only the last few blocks.
    view_->setTextBlocksPerView(8);
    view_->setMaximumWidth(820);
    // At most 820 wide, kept to the leading edge: the rest of the width stays empty.
    auto* row = new QHBoxLayout;
    row->addWidget(view_, 1);
    row->addStretch(0);
    inner->addLayout(row);
    inner->addStretch(1);
    scroll_->setWidget(content);
    pages_->addWidget(scroll_);
    // While a generation runs the view follows the growing text, also after the person scrolled up:
    // the range grows once the new text is laid out, so the end is taken then.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (generatingRow_->isVisible()) scroll_->verticalScrollBar()->setValue(maximum);
    });

    // Tokens arrive far faster than a person reads: the view is rewritten at most 30 times a second.
    coalesce_ = new QTimer(this);
    coalesce_->setSingleShot(true);
    coalesce_->setInterval(1000 / maximumRepaintsPerSecond);
    connect(coalesce_, &QTimer::timeout, this, &MinutesPane::render);
}

void MinutesPane::show(const QString& minutes, bool generating, bool canGenerate)
{
    const bool blank = minutes.trimmed().isEmpty();
    generatingRow_->setVisible(generating);
    generate_->setVisible(!generating);
    generate_->setEnabled(canGenerate);
    spinner_->setVisible(generating);
    placardText_->setVisible(!generating);
    placardTitle_->setText(placardTitle_->property(generating ? "generatingText" : "minutesText").toString());
    pending_ = minutes;
    if (blank) {
        coalesce_->stop();
        pages_->setCurrentIndex(0);
        return;
    }
    pages_->setCurrentWidget(scroll_);
    // Stored minutes show at once; streamed ones wait for the next frame.
    if (!generating) {
        coalesce_->stop();
        render();
    } else if (!coalesce_->isActive()) {
        coalesce_->start();
    }
}

void MinutesPane::render()
{
    if (view_->source() == pending_) return;
    view_->setSource(pending_);
    if (generatingRow_->isVisible()) scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
}

} // namespace Korvane
