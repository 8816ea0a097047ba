// How the card under an interrupted local run is laid out.

#include "Korvane/Chat/RecoveryCard.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

QLabel* plain(const std::string& text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromStdString(text), parent);
    // Tool names and summaries pass through here, so their characters are shown literally and not
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The body font `steps` points smaller (callout one, caption two), monospaced when asked.
QFont smaller(const QFont& body, int steps, bool monospaced = false)
{
    QFont font = monospaced ? monospacedFont(body) : body;
    font.setPointSizeF(body.pointSizeF() - steps);
    return font;
}

} // namespace

// The card starts without contents and with the variant none; follow builds it once there is
// something to show. The model and the texts are held by reference, so both must outlive the card.
RecoveryCard::RecoveryCard(RecoveryCardModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("recoveryCard"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void RecoveryCard::follow(const std::string& chatId, const ChatMessage& message, const std::vector<ChatMessage>& messages)
{
    // The page follows the chat many times a second while it changes; the card is rebuilt only
    // when what it shows changes.
    const bool sameMessage = chatId == chatId_ && message.id == message_.id && message.status == message_.status &&
                             message.stopReason() == message_.stopReason();
    // The comparison above must come first: from here on the stored chat and message are the new
    // ones, and nothing is left to compare with.
    chatId_ = chatId;
    message_ = message;
    messages_ = messages;
    // Renewed even when the card is not rebuilt, so that the existing buttons resume with the
    // model and folder found by the latest call.
    resumption_ = model_.resumption(chatId_);
    // At this point variant_ is still the one on screen, and callIds reads it, so the ids are
    // compared only once the variant is known to be unchanged. If the card shows calls a and b and
    // the model now reports a, b and c, the variant stays uncertain but the lists differ, and the
    // card is rebuilt.
    if (sameMessage && model_.variant(chatId_, message_, messages_) == variant_ && callIds() == shownCalls_) return;
    rebuild();
}

std::vector<std::string> RecoveryCard::callIds() const
{
    std::vector<std::string> ids;
    // Depends on variant_, so that field must be current before the call. For the other variants
    // the list is empty, and two such lists compare equal.
    if (variant_ == RecoveryCardModel::Variant::uncertain)
        for (const auto& call : model_.uncertainCalls(chatId_)) ids.push_back(call.callId);
    return ids;
}

// Works from the stored chat, message and messages alone, which lets the buttons queue it without
// arguments. It asks the model afresh, so the card may come back with another variant or with
// none.
void RecoveryCard::rebuild()
{
    while (auto* item = layout_->takeAt(0)) delete item;
    // Buttons sit in rows that are layouts: every widget of the card goes, not only the layout's own.
    for (auto* widget : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // deleteLater frees the widget only when control is back in the event loop. Without hiding
        // it first, the old contents could still be seen together with the new ones.
        widget->hide();
        widget->deleteLater();
    }
    // Set before callIds below, which reads it; the other way round the ids would belong to the
    // previous variant.
    variant_ = model_.variant(chatId_, message_, messages_);
    resumption_ = model_.resumption(chatId_);
    shownCalls_ = callIds();
    // With the variant none the card is hidden and has no contents, so it takes no room under the
    // message.
    setVisible(variant_ != RecoveryCardModel::Variant::none);
    if (variant_ == RecoveryCardModel::Variant::resume) {
        auto* resume = new QPushButton(symbolIcon("play.fill"), QString::fromStdString(l10n_.text("LOCAL.RESUME_TASK")), this);
        resume->setObjectName(QStringLiteral("recoveryResume"));
        connect(resume, &QPushButton::clicked, this, [this] {
            // Uses the fields as they are at the press, not as they were when the button was made,
            // so a later follow that did not rebuild still counts.
            if (resumption_) model_.resume(chatId_, message_, *resumption_);
            // The button is part of what is rebuilt: not within its own signal.
            QMetaObject::invokeMethod(this, &RecoveryCard::rebuild, Qt::QueuedConnection);
        });
        auto* row = new QHBoxLayout;
        row->addWidget(resume);
        row->addStretch(1);
        layout_->addLayout(row);
        return;
    }
    if (variant_ != RecoveryCardModel::Variant::uncertain) return;

    auto* card = new QWidget(this);
    // The name is also the selector of the style sheet below, which keeps the background off the
    // labels and buttons inside. Change both together.
    card->setObjectName(QStringLiteral("recoveryUncertain"));
    // Orange at 8 % opacity behind rounded corners.
    card->setStyleSheet(QStringLiteral("#recoveryUncertain { background: rgba(255, 149, 0, 20); border-radius: 10px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* title = plain(l10n_.text("DESKTOP_RUN_RECOVERY.UNCERTAIN_TITLE"), card);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* titleSymbol = new QLabel(card);
    showSymbol(titleSymbol, "questionmark.circle", 16, QPalette::WindowText);
    titleRow->addWidget(titleSymbol);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    // The smaller fonts below are derived from this one: a body of 13 points gives 12 for the
    // description and call names and 11 for the summaries.
    const QFont body = card->font();
    auto* description = plain(l10n_.text("DESKTOP_RUN_RECOVERY.UNCERTAIN_DESCRIPTION"), card);
    description->setObjectName(QStringLiteral("recoveryDescription"));
    description->setFont(smaller(body, 1));
    description->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(description);
    auto* actions = plain(l10n_.text("DESKTOP_RUN_RECOVERY.ACTIONS_LABEL"), card);
    auto boldCallout = smaller(body, 1);
    boldCallout.setBold(true);
    actions->setFont(boldCallout);
    column->addWidget(actions);
    for (const auto& call : model_.uncertainCalls(chatId_)) {
        auto* row = new QHBoxLayout;
        auto* name = plain(call.name, card);
        name->setObjectName(QStringLiteral("recoveryCallName"));
        name->setFont(smaller(body, 1, true));
        auto* summary = plain(call.summary, card);
        summary->setObjectName(QStringLiteral("recoveryCallSummary"));
        summary->setFont(smaller(body, 2, true));
        summary->setForegroundRole(QPalette::PlaceholderText);
        // Limits the summary to two lines plus a little slack: a line spacing of 15 pixels gives
        // 15 * 2 + 2 = 32. It has to follow setFont, because the metrics are those of the label's
        // current font.
        summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 2);
        // The name and its summary share their first line's baseline.
        row->addWidget(name, 0, Qt::AlignBaseline);
        row->addWidget(summary, 1, Qt::AlignBaseline);
        column->addLayout(row);
    }
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QString::fromStdString(l10n_.text("DESKTOP_RUN_RECOVERY.CANCEL")), card);
    cancel->setObjectName(QStringLiteral("recoveryCancel"));
    auto* anyway = new QPushButton(QString::fromStdString(l10n_.text("DESKTOP_RUN_RECOVERY.RESUME_ANYWAY")), card);
    anyway->setObjectName(QStringLiteral("recoveryResumeAnyway"));
    anyway->setDefault(true);
    // Drops the calls without starting a run. The queued rebuild then asks the model again: if no
    // uncertain calls are left and the run can still be resumed, the card changes to the single
    // resume button.
    connect(cancel, &QPushButton::clicked, this, [this] {
        model_.cancelUncertain(chatId_);
        QMetaObject::invokeMethod(this, &RecoveryCard::rebuild, Qt::QueuedConnection);
    });
    connect(anyway, &QPushButton::clicked, this, [this] {
        // shownCalls_ was filled by the rebuild that made this button, so a call that turned up
        // afterwards is not accepted by this press.
        if (resumption_) model_.resumeAnyway(chatId_, message_, *resumption_, shownCalls_);
        QMetaObject::invokeMethod(this, &RecoveryCard::rebuild, Qt::QueuedConnection);
    });
    buttons->addWidget(cancel);
    buttons->addWidget(anyway);
    buttons->addStretch(1);
    column->addLayout(buttons);
    layout_->addWidget(card);
}

} // namespace Korvane
