// How the history's status bar lays out its texts, gauges and load-more button from the model.

#include "Korvane/History/HistoryStatusBar.h"

#include "Korvane/History/HistoryModel.h"
#include "Korvane/History/UsageGauge.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>

namespace Korvane {

// Builds one fixed-height row of labels, gauges and a button, and refills it from the history
// model whenever show runs. The row count and the export flag come from show's caller; selection,
// busy state, notice and usage come from the model. The texts without figures are set by
// refreshTexts, which the constructor also runs. Of the parts, the notice alone carries state
// between calls: a flag for leaving and one animation used in both directions. The button calls
// the model directly, and the bar itself changes at the next show.
HistoryStatusBar::HistoryStatusBar(HistoryModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("historyStatusBar"));
    setFixedHeight(30);
    // The bar's texts in the callout size, twelve points where the body has thirteen.
    auto callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    // Children without a font of their own inherit this one; the gauges' counts set a monospaced
    // font themselves.
    setFont(callout);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    count_ = new QLabel(this);
    selected_ = new QLabel(this);
    progress_ = new QProgressBar(this);
    // An empty range from 0 to 0 makes Qt draw a busy indicator rather than a percentage.
    progress_->setRange(0, 0);
    progress_->setFixedSize(40, 8);
    progress_->setTextVisible(false);
    generating_ = new QLabel(this);
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("historyNotice"));
    // Hidden from the start, so fadeNotice takes the first notice for a new one and fades it in
    // from nothing.
    notice_->hide();
    for (auto* label : {count_, selected_, generating_}) label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(count_);
    row->addWidget(selected_);
    row->addWidget(progress_);
    row->addWidget(generating_);
    row->addWidget(notice_);
    row->addStretch(1);
    chatGauge_ = new UsageGauge("bubble.left", this);
    chatGauge_->setObjectName(QStringLiteral("historyChatGauge"));
    imageGauge_ = new UsageGauge("photo", this);
    imageGauge_->setObjectName(QStringLiteral("historyImageGauge"));
    row->addWidget(chatGauge_);
    row->addWidget(imageGauge_);
    loadMore_ = new QPushButton(this);
    loadMore_->setObjectName(QStringLiteral("historyLoadMore"));
    row->addWidget(loadMore_);
    // The lambda uses the model by reference, so the model has to outlive the bar.
    connect(loadMore_, &QPushButton::clicked, this, [this] { model_.loadMore(); });
    refreshTexts();
}

// Covers the two texts without figures. The counts and gauge texts are translated in show, so
// after a change of language they stay as they were until show runs too.
void HistoryStatusBar::refreshTexts()
{
    generating_->setText(qt(l10n_.text("DOCUMENT_EXPORT.GENERATING")));
    loadMore_->setText(qt(l10n_.text("HISTORY.LOAD_MORE.MORE")));
}

// This name hides QWidget::show(), so making the bar itself visible through this type takes
// setVisible(true) or a qualified call.
void HistoryStatusBar::show(int count, bool exporting)
{
    count_->setText(qt(l10n_.text("DESKTOP_PROJECTS.CHAT_COUNT", {{"count", std::to_string(count)}})));
    const auto selectedCount = model_.selection().size();
    // None or one selected hides the label; from two on it shows. The text is set in either case.
    selected_->setVisible(selectedCount >= 2);
    selected_->setText(qt(l10n_.text("NATIVE.HISTORY.SELECTED", {{"count", std::to_string(selectedCount)}})));
    // Any one of the three reasons suffices: before the store has loaded, the indicator runs even
    // when nothing else is busy.
    progress_->setVisible(model_.busy() || exporting || !model_.store().loaded());
    generating_->setVisible(exporting);
    fadeNotice(model_.notice());
    const auto& usage = model_.usage();
    // Without usage figures both gauges disappear together, and their old values are left
    // untouched.
    chatGauge_->setVisible(usage.has_value());
    imageGauge_->setVisible(usage.has_value());
    if (usage) {
        // The wording's key is chosen from the optional hard limit, while the text's parameter
        // needs a number, so an absent limit is passed as 0.
        auto limitText = [this](int value, int limit, std::optional<int> hard) {
            return l10n_.text(UsageGaugeState::of(value, limit, hard).limitKey,
                              {{"limit", std::to_string(limit)}, {"hard", std::to_string(hard.value_or(0))}});
        };
        chatGauge_->show(usage->chats, usage->chatLimit, usage->chatHardLimit,
                         l10n_.countText("GEBRUIKSLIMIETEN.CHATS_THIS_MONTH", usage->chats),
                         limitText(usage->chats, usage->chatLimit, usage->chatHardLimit),
                         l10n_.text("HISTORY.USAGE_CARDS.CHAT_MESSAGES.TOOLTIP"));
        imageGauge_->show(usage->images, usage->imageLimit, usage->imageHardLimit,
                          l10n_.countText("GEBRUIKSLIMIETEN.IMAGES_THIS_MONTH", usage->images),
                          limitText(usage->images, usage->imageLimit, usage->imageHardLimit),
                          l10n_.text("HISTORY.USAGE_CARDS.IMAGES.TOOLTIP"));
    }
    loadMore_->setVisible(model_.mayHaveMore());
}

void HistoryStatusBar::fadeNotice(const std::optional<std::string>& notice)
{
    // A notice comes and goes with a short fade; a newer one simply replaces the text.
    auto* effect = static_cast<QGraphicsOpacityEffect*>(notice_->graphicsEffect());
    if (!effect) {
        // The label owns its effect once it is set. The opacity is given explicitly because Qt's
        // own default is below 1 and would leave the text faint.
        effect = new QGraphicsOpacityEffect(notice_);
        effect->setOpacity(1);
        notice_->setGraphicsEffect(effect);
    }
    if (noticeFade_) noticeFade_->stop();
    // Asked relative to the parent, so the answer holds even while the bar itself is off screen. A
    // notice on its way out counts as not shown, which lets a new one turn the fade round.
    const bool shown = notice_->isVisibleTo(notice_->parentWidget()) && !noticeLeaving_;
    if (notice) notice_->setText(qt(*notice));
    if (notice.has_value() == shown) return;
    if (!noticeFade_) {
        noticeFade_ = new QPropertyAnimation(effect, "opacity", this);
        noticeFade_->setDuration(200);
        connect(noticeFade_, &QPropertyAnimation::finished, this, [this] {
            // The signal comes at the end of both directions. Only a finished departure hides and
            // clears the label; until then the old text must stay, or it would vanish before the
            // fade did.
            if (!noticeLeaving_) return;
            noticeLeaving_ = false;
            notice_->hide();
            notice_->clear();
        });
    }
    // Appearing starts from nothing; leaving, or coming back while leaving, from where it is.
    if (notice && !noticeLeaving_) effect->setOpacity(0);
    // Changed only after the check above, which needs to know whether the notice was leaving
    // before this call.
    noticeLeaving_ = !notice.has_value();
    if (notice) notice_->show();
    // A notice that returns at an opacity of 0.4 runs from 0.4 to 1, a fresh one from 0 to 1, both
    // in 200 milliseconds.
    noticeFade_->setStartValue(effect->opacity());
    noticeFade_->setEndValue(notice ? 1.0 : 0.0);
    noticeFade_->start();
}

} // namespace Korvane
