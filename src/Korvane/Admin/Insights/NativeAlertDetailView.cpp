// How the alert detail sheet is built, kept up to date with its alert and saves each change at once.

#include "Korvane/Admin/Insights/NativeAlertDetailView.h"

#include "Korvane/Admin/Insights/InsightsWidgets.h"
#include "Korvane/Localisation/L10n.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace Korvane::Admin {

namespace {

// A labelled value: a small caption over selectable text.
QLabel* labelledRow(QVBoxLayout* into, QWidget* parent, const QString& label)
{
    // Caption and value share one box, but only the value label is returned, since the caption
    // never changes afterwards.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(styled(label, box, false, true));
    auto* value = selectable(styled(QString(), box));
    column->addWidget(value);
    into->addWidget(box);
    return value;
}

} // namespace

// Builds every widget once, with the values left empty. From then on refresh() alone fills, shows
// and enables them, so a new field needs a widget here and a line there. User actions go to
// detail_, whose changed signal brings the result back to refresh().
NativeAlertDetailView::NativeAlertDetailView(NativeAdminModel& model, NativeInsightRecord alert, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), detail_(model, std::move(alert)), l10n_(l10n)
{
    setObjectName(QStringLiteral("alertDetailSheet"));
    setWindowTitle(text("ADMIN.AI_ALERTS.TITLE"));
    resize(620, 720);
    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* heading = styled(text("ADMIN.AI_ALERTS.TITLE"), this, true);
    bar->addWidget(heading, 1);
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("alertDetailClose"));
    bar->addWidget(close_);
    outer->addLayout(bar);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(10);
    modelError_ = messageLine(content, "alertDetailModelError", Appearance::Tone::error);
    modelNotice_ = messageLine(content, "alertDetailModelNotice", Appearance::Tone::success);
    column->addWidget(modelError_);
    column->addWidget(modelNotice_);
    progress_ = new QProgressBar(content);
    // A range from 0 to 0 makes the bar a moving busy indicator with no percentage.
    progress_->setRange(0, 0);
    progress_->setMaximumHeight(6);
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    error_ = messageLine(content, "alertDetailError", Appearance::Tone::error);
    column->addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), content);
    retry_->setObjectName(QStringLiteral("alertDetailRetry"));
    column->addWidget(retry_, 0, Qt::AlignLeading);

    auto* details = new QGroupBox(content);
    auto* detailRows = new QVBoxLayout(details);
    title_ = styled(QString(), details, true);
    title_->setObjectName(QStringLiteral("alertDetailTitle"));
    detailRows->addWidget(title_);
    summary_ = selectable(styled(QString(), details));
    detailRows->addWidget(summary_);
    user_ = labelledRow(detailRows, details, text("ADMIN.AI_ALERTS.USER"));
    scope_ = labelledRow(detailRows, details, text("ADMIN.AI_ALERTS.SCOPE"));
    owner_ = labelledRow(detailRows, details, text("ADMIN.AI_ALERTS.OWNER"));
    matches_ = labelledRow(detailRows, details, text("ADMIN.AI_ALERTS.MATCHES"));
    // An extra wrapper, so that refresh() can hide the caption and the value of the analysis
    // together.
    analysisRow_ = new QWidget(details);
    auto* analysisColumn = new QVBoxLayout(analysisRow_);
    analysisColumn->setContentsMargins(0, 0, 0, 0);
    analysis_ = labelledRow(analysisColumn, analysisRow_, text("ADMIN.AI_ALERTS.ANALYSIS"));
    detailRows->addWidget(analysisRow_);
    status_ = styled(QString(), details, false, true);
    status_->setObjectName(QStringLiteral("alertDetailStatus"));
    detailRows->addWidget(status_);
    column->addWidget(details);

    actions_ = new QGroupBox(content);
    actions_->setObjectName(QStringLiteral("alertDetailActions"));
    auto* actionRows = new QVBoxLayout(actions_);
    auto* statusLine = new QHBoxLayout;
    // Buttons are appended in the order of alertStatuses. statusButton() and refresh() rely on
    // that: the index of a status is also the index of its button, so none may be skipped or
    // reordered.
    for (const auto status : alertStatuses) {
        auto* button = new QPushButton(text(upperKey("ADMIN.AI_ALERTS.STATUS.", status)), actions_);
        button->setObjectName(QStringLiteral("alertStatus_") + QString::fromLatin1(status.data(), static_cast<qsizetype>(status.size())));
        // The lambda owns a string copy of the status, because the loop variable is gone by the
        // time the button is clicked.
        connect(button, &QPushButton::clicked, this, [this, status = std::string(status)] { applyChange({{"status", DesktopCore::AnyValue(status)}}); });
        statusLine->addWidget(button);
        statusButtons_.push_back(button);
    }
    statusLine->addStretch();
    actionRows->addLayout(statusLine);
    assign_ = new QPushButton(text("ADMIN.AI_ALERTS.ASSIGN"), actions_);
    assign_->setObjectName(QStringLiteral("alertDetailAssign"));
    connect(assign_, &QPushButton::clicked, this, [this] {
        // Both fields travel in one change, so taking the alert and moving it to "in_behandeling"
        // are requested together.
        applyChange({{"assignToSelf", DesktopCore::AnyValue(true)}, {"status", DesktopCore::AnyValue("in_behandeling")}});
    });
    actionRows->addWidget(assign_, 0, Qt::AlignLeading);
    actionRows->addWidget(styled(text("ADMIN.AI_ALERTS.NOTE"), actions_, false, true));
    note_ = new QPlainTextEdit(actions_);
    note_->setObjectName(QStringLiteral("alertDetailNote"));
    note_->setAccessibleName(text("ADMIN.AI_ALERTS.NOTE"));
    // Tab moves on to the next control instead of typing a tab, so keyboard users can leave the
    // field.
    note_->setTabChangesFocus(true);
    // The note field grows between three and eight text lines plus 12 pixels. With a line spacing
    // of 17 that is 63 to 148 pixels.
    const int line = note_->fontMetrics().lineSpacing();
    note_->setMinimumHeight(line * 3 + 12);
    note_->setMaximumHeight(line * 8 + 12);
    actionRows->addWidget(note_);
    auto* noteLine = new QHBoxLayout;
    counter_ = styled(QString(), actions_, false, true);
    counter_->setObjectName(QStringLiteral("alertDetailNoteCounter"));
    noteLine->addWidget(counter_);
    noteLine->addStretch();
    addNote_ = new QPushButton(text("ADMIN.AI_ALERTS.ADD_NOTE"), actions_);
    addNote_->setObjectName(QStringLiteral("alertDetailAddNote"));
    noteLine->addWidget(addNote_);
    actionRows->addLayout(noteLine);
    column->addWidget(actions_);

    auto* audit = new QGroupBox(text("ADMIN.AI_ALERTS.AUDIT"), content);
    audit->setObjectName(QStringLiteral("alertDetailAudit"));
    audit_ = new QVBoxLayout(audit);
    column->addWidget(audit);
    openChat_ = new QPushButton(text("ADMIN.AI_ALERTS.OPEN_CHAT"), content);
    openChat_->setObjectName(QStringLiteral("alertDetailOpenChat"));
    column->addWidget(openChat_, 0, Qt::AlignLeading);
    chat_ = new QGroupBox(text("ADMIN.AI_ALERTS.OPEN_CHAT"), content);
    chat_->setObjectName(QStringLiteral("alertDetailChat"));
    chatRows_ = new QVBoxLayout(chat_);
    column->addWidget(chat_);
    column->addStretch();
    outer->addWidget(scrolled(this, content), 1);

    // Goes through the overridden reject(), so the button obeys the same busy check as Escape and
    // the window's close control.
    connect(close_, &QPushButton::clicked, this, &NativeAlertDetailView::reject);
    connect(retry_, &QPushButton::clicked, this, &NativeAlertDetailView::loadAlert);
    connect(openChat_, &QPushButton::clicked, this, &NativeAlertDetailView::loadChat);
    // Sends the note held by detail_, not the widget's text; the textChanged connection below
    // keeps the two equal.
    connect(addNote_, &QPushButton::clicked, this, [this] { applyChange({{"note", DesktopCore::AnyValue(detail_.note())}}); });
    connect(note_, &QPlainTextEdit::textChanged, this, [this] { detail_.setNote(note_->toPlainText().toStdString()); });
    connect(&detail_, &AlertDetail::changed, this, &NativeAlertDetailView::refresh);
    // The three signals share one signature, which lets them sit in a single list. Each leads to a
    // full refresh(), as busy, error and notice all affect what is shown.
    for (const auto signal : {&NativeAdminModel::busyChanged, &NativeAdminModel::errorChanged, &NativeAdminModel::noticeChanged})
        connect(&model_, signal, this, &NativeAlertDetailView::refresh);
    // The first refresh() shows the record that was passed in before loading starts. Both calls
    // come after the connections, so no change reported during loading is missed.
    refresh();
    loadAlert();
}

// These three only forward to detail_ and touch no widget; the display follows through refresh().
void NativeAlertDetailView::loadAlert() { detail_.loadAlert(); }
void NativeAlertDetailView::loadChat() { detail_.loadChat(); }
void NativeAlertDetailView::applyChange(InsightMap change) { detail_.applyChange(std::move(change)); }

QString NativeAlertDetailView::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

// Returns null for a status that is not in alertStatuses; otherwise the position found there
// selects the button. A button that refresh() has hidden is returned as well.
QPushButton* NativeAlertDetailView::statusButton(std::string_view status) const
{
    const auto found = std::ranges::find(alertStatuses, status);
    return found == alertStatuses.end() ? nullptr : statusButtons_[static_cast<std::size_t>(found - alertStatuses.begin())];
}

// While the model is busy the request is ignored and the sheet stays open, so a running operation
// is not cut off by closing it.
void NativeAlertDetailView::reject()
{
    if (model_.busy()) return;
    QDialog::reject();
}

// Redraws the whole sheet from the state of detail_ and model_. It starts no loading and can run
// any number of times, so signal handlers may call it without knowing what changed.
void NativeAlertDetailView::refresh()
{
    const bool busy = model_.busy();
    const auto& data = detail_.shown().data;
    close_->setEnabled(!busy);
    modelError_->setMessage(model_.error());
    modelNotice_->setMessage(model_.notice());
    progress_->setVisible(detail_.loading() || detail_.chatLoading());
    error_->setMessage(detail_.error());
    // Retry belongs to errors of detail_ only; an error of the model shows its message without
    // this button.
    retry_->setVisible(detail_.error().has_value());
    retry_->setEnabled(!busy && !detail_.loading());

    title_->setText(qt(insightScopeName(detail_.shown().id, data)));
    summary_->setText(qt(insightText(data, "summary")));
    // The uid stands in when there is no email address.
    const auto email = insightText(data, "userEmail");
    user_->setText(qt(email.empty() ? insightText(data, "uid") : email));
    scope_->setText(qt(insightText(data, "schoolName") + " / " + insightText(data, "groepName")));
    owner_->setText(qt(insightText(data, "ownerEmail")));
    // Entries that are not strings are skipped, and a missing list clears the row, so no keywords
    // of an earlier state remain.
    QStringList keywords;
    if (const auto found = data.find("matchedKeywords"); found != data.end() && found->second.arrayValue())
        for (const auto& word : *found->second.arrayValue())
            if (const auto* textValue = word.stringValue()) keywords << qt(*textValue);
    matches_->setText(keywords.join(QStringLiteral(", ")));
    const auto analysis = data.find("analysis");
    const auto* analysisMap = analysis == data.end() ? nullptr : analysis->second.mapValue();
    // Without an analysis map the whole row is hidden, and its old text can stay because nobody
    // sees it.
    analysisRow_->setVisible(analysisMap != nullptr);
    if (analysisMap) {
        auto reason = qt(insightText(*analysisMap, "reason"));
        // Confidence is a fraction shown as a whole percentage: 0.874 becomes 87.4, rounds to 87
        // and is appended as " (87%)", with digits and percent sign from the locale. Without a
        // number the reason stands alone.
        const auto confidence = analysisMap->find("confidence");
        if (const auto number = confidence == analysisMap->end() ? std::nullopt : confidence->second.numberValue())
            reason += QStringLiteral(" (") + QLocale().toString(std::round(*number * 100), 'f', 0) + QLocale().percent() + QStringLiteral(")");
        analysis_->setText(reason);
    }
    status_->setText(text(upperKey("ADMIN.AI_ALERTS.STATUS.", insightText(data, "status"))));
    // With an empty status the key above is just its prefix and names no status, so the label is
    // hidden.
    status_->setVisible(!insightText(data, "status").empty());

    // Changes are offered only once detail_ has a current alert, whereas the texts above come from
    // shown() and appear regardless.
    actions_->setVisible(detail_.current().has_value());
    actions_->setEnabled(!busy && !detail_.loading());
    // Buttons that are not a valid choice are hidden rather than removed, which keeps their
    // indexes in step with alertStatuses.
    const auto choices = detail_.statusChoices();
    for (std::size_t index = 0; index < alertStatuses.size(); ++index)
        statusButtons_[index]->setVisible(std::ranges::find(choices, std::string(alertStatuses[index])) != choices.end());
    assign_->setEnabled(detail_.assignAllowed());
    // Writes only when the texts differ, because setPlainText() resets the cursor and the undo
    // history and would disturb typing. The blocker keeps this write from coming back through
    // textChanged into setNote().
    if (note_->toPlainText().toStdString() != detail_.note()) {
        const QSignalBlocker quiet(note_);
        note_->setPlainText(qt(detail_.note()));
    }
    // The 1000 here is display text only; whether the note can be added is decided by
    // noteAddable().
    counter_->setText(QString::number(detail_.noteLength()) + QStringLiteral("/1000"));
    addNote_->setEnabled(detail_.noteAddable());

    // The trail is rebuilt from scratch on each refresh; without clearing first, every entry would
    // appear again.
    clear(audit_);
    if (const auto trail = data.find("auditTrail"); trail != data.end() && trail->second.arrayValue())
        for (const auto& element : *trail->second.arrayValue()) {
            const auto* entry = element.mapValue();
            if (!entry) continue;
            // Created without a parent: addWidget() gives it one. Its labels are children of the
            // box, so clear() removes the entry as a whole.
            auto* box = new QWidget;
            auto* stack = new QVBoxLayout(box);
            stack->setContentsMargins(0, 0, 0, 6);
            stack->setSpacing(1);
            stack->addWidget(styled(text(upperKey("ADMIN.AI_ALERTS.AUDIT_ACTION.", insightText(*entry, "action"))), box, true));
            // As with the user above, the uid replaces a missing email address.
            const auto actor = insightText(*entry, "actorEmail");
            stack->addWidget(styled(qt(actor.empty() ? insightText(*entry, "actorUid") : actor), box, false, true));
            // Time and note are optional; an entry without them simply gets fewer lines.
            if (const auto at = insightMoment(*entry, "at")) stack->addWidget(styled(dateTimeText(*at), box, false, true));
            if (const auto note = insightText(*entry, "note"); !note.empty()) stack->addWidget(selectable(styled(qt(note), box)));
            audit_->addWidget(box);
        }

    // The button exists for the user only when the alert names a chat, and it is disabled during
    // any loading so that a second request cannot overlap the first.
    openChat_->setVisible(!insightText(data, "chatId").empty());
    openChat_->setEnabled(!detail_.chatLoading() && !detail_.loading() && !busy);
    // Depends on messages being present, not on their number: a loaded but empty chat shows the
    // titled box without rows.
    chat_->setVisible(detail_.messages().has_value());
    clear(chatRows_);
    if (const auto& messages = detail_.messages())
        for (const auto& message : *messages) {
            auto* box = new QWidget;
            // The message id as object name lets a single message box be looked up.
            box->setObjectName(qt(message.id));
            auto* stack = new QVBoxLayout(box);
            stack->setContentsMargins(0, 0, 0, 6);
            // Each box holds one exchange: the prompt on top, a line, then the response, both
            // selectable for copying.
            stack->addWidget(selectable(styled(qt(message.prompt), box)));
            auto* divider = new QFrame(box);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            stack->addWidget(divider);
            stack->addWidget(selectable(styled(qt(message.response), box)));
            chatRows_->addWidget(box);
        }
}

} // namespace Korvane::Admin
