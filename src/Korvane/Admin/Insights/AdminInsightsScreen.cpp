// How the console's AI alerts and weekly reports screen and their two sheets are built and kept up to date.

#include "Korvane/Admin/Insights/AdminInsightsScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The base of the text labels in both sheets and the list. Word wrap matters because the scroll
// areas show no horizontal bar: a long text has to grow downwards instead. A headline is bold at
// 1.1 times the default size; a caption is 0.9 times that size in the palette's placeholder
// colour, so it follows the theme.
QLabel* styled(const QString& text, QWidget* parent, bool headline = false, bool caption = false)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Latin names and addresses line up with the labels of a right-to-left interface too.
    label->setAlignment((QApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
                        Qt::AlignVCenter);
    if (headline) {
        auto font = label->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.1);
        label->setFont(font);
    }
    if (caption) {
        auto font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

// Gives back the label it was handed, so the call can be wrapped around styled() inside an
// addWidget().
QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

ConsoleMessageLine* messageLine(QWidget* parent, const char* name, Appearance::Tone tone)
{
    return new ConsoleMessageLine(tone, QString::fromLatin1(name), parent);
}

// The moment is cut to whole milliseconds, the unit QDateTime counts in. The result is in the
// computer's local time zone, so the dates and times shown are local ones.
QDateTime localTime(ISOMoment moment)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds);
}

QString dateTimeText(ISOMoment moment) { return QLocale().toString(localTime(moment), QLocale::ShortFormat); }

// Empties a layout for a rebuild. Deleting a layout item does not delete its widget, so the widget
// is dealt with separately; deleteLater lets this run from within a signal of one of those
// widgets. A nested layout is its own item: the recursion empties it first, and `delete item` then
// removes the layout itself.
void clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

// The scroll area takes ownership of `content`. As it is resizable and has no horizontal bar, the
// content is fitted to the width of the view and scrolls up and down only.
QScrollArea* scrolled(QWidget* owner, QWidget* content)
{
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// Builds a translation key from a stored value: "ADMIN.AI_ALERTS.STATUS." with "gezien" gives
// "ADMIN.AI_ALERTS.STATUS.GEZIEN". The prefix is left as it is. The cast to unsigned char is
// needed because toupper is undefined for negative values, which bytes outside ASCII can have.
std::string upperKey(std::string prefix, std::string_view value)
{
    for (const char c : value) prefix.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return prefix;
}

// A labelled value: a small caption over selectable text.
QLabel* labelledRow(QVBoxLayout* into, QWidget* parent, const QString& label)
{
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

// ---- the alert sheet ----

AlertDetailSheet::AlertDetailSheet(NativeAdminModel& model, NativeInsightRecord alert, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), detail_(model, std::move(alert)), l10n_(l10n)
{
    // The widgets are made once here and hold no alert data yet; refresh() fills them from
    // `detail_` and `model_`. Buttons and the note call `detail_`, whose `changed` signal leads
    // back to refresh(), so no handler writes to the sheet directly.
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
    // Two sources of messages are kept apart: these lines show the error and notice of the shared
    // model, while `error_` further down shows the failure of `detail_` and is the one that comes
    // with the retry button.
    modelError_ = messageLine(content, "alertDetailModelError", Appearance::Tone::error);
    modelNotice_ = messageLine(content, "alertDetailModelNotice", Appearance::Tone::success);
    column->addWidget(modelError_);
    column->addWidget(modelNotice_);
    progress_ = new QProgressBar(content);
    // A range of 0 to 0 makes the bar a running busy indicator without a percentage. refresh()
    // only shows or hides it.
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
    // The analysis gets a widget of its own around caption and value, so that refresh() can hide
    // both at once for an alert without an analysis.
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
    // The buttons are stored in the order of `alertStatuses`. statusButton() and refresh() find a
    // button by its index in that list, so a button added or left out here would shift the rest.
    for (const auto status : alertStatuses) {
        auto* button = new QPushButton(text(upperKey("ADMIN.AI_ALERTS.STATUS.", status)), actions_);
        button->setObjectName(QStringLiteral("alertStatus_") + QString::fromLatin1(status.data(), static_cast<qsizetype>(status.size())));
        // The handler captures a std::string of its own, since the click comes long after the loop
        // variable is gone.
        connect(button, &QPushButton::clicked, this, [this, status = std::string(status)] { detail_.changeStatus(status); });
        statusLine->addWidget(button);
        statusButtons_.push_back(button);
    }
    statusLine->addStretch();
    actionRows->addLayout(statusLine);
    assign_ = new QPushButton(text("ADMIN.AI_ALERTS.ASSIGN"), actions_);
    assign_->setObjectName(QStringLiteral("alertDetailAssign"));
    connect(assign_, &QPushButton::clicked, this, [this] { detail_.assignToSelf(); });
    actionRows->addWidget(assign_, 0, Qt::AlignLeading);
    actionRows->addWidget(styled(text("ADMIN.AI_ALERTS.NOTE"), actions_, false, true));
    note_ = new QPlainTextEdit(actions_);
    note_->setObjectName(QStringLiteral("alertDetailNote"));
    note_->setAccessibleName(text("ADMIN.AI_ALERTS.NOTE"));
    // Tab moves on to the next control instead of typing a tab, so the note does not hold the
    // keyboard focus.
    note_->setTabChangesFocus(true);
    // The height follows the font, between three and eight lines plus 12 pixels: with a line
    // spacing of 16 that is 60 to 140 pixels. Longer notes scroll inside the field.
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

    // Connected to reject() and not to accept(), so that the button passes the same busy check as
    // Escape and the window's close button.
    connect(close_, &QPushButton::clicked, this, &AlertDetailSheet::reject);
    connect(retry_, &QPushButton::clicked, this, [this] { detail_.loadAlert(); });
    connect(openChat_, &QPushButton::clicked, this, [this] { detail_.loadChat(); });
    connect(addNote_, &QPushButton::clicked, this, [this] { detail_.addNote(); });
    // Each edit goes to `detail_`, which holds the note that counts. refresh() writes back to the
    // field only when the two differ, which keeps this from going round in circles.
    connect(note_, &QPlainTextEdit::textChanged, this, [this] { detail_.setNote(note_->toPlainText().toStdString()); });
    connect(&detail_, &AlertDetail::changed, this, &AlertDetailSheet::refresh);
    // The model's busy state, error and notice can change without `detail_` changing, and the
    // sheet shows all three, so each leads to a refresh as well.
    for (const auto signal : {&NativeAdminModel::busyChanged, &NativeAdminModel::errorChanged, &NativeAdminModel::noticeChanged})
        connect(&model_, signal, this, &AlertDetailSheet::refresh);
    // The first refresh shows the record that was handed in, before the load has brought anything.
    // It must come after all widgets have been made, because it uses nearly all of them.
    refresh();
    detail_.loadAlert();
}

QString AlertDetailSheet::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

// Null for a status that is not in `alertStatuses`; otherwise the button at the same index as the
// status.
QPushButton* AlertDetailSheet::statusButton(std::string_view status) const
{
    const auto found = std::ranges::find(alertStatuses, status);
    return found == alertStatuses.end() ? nullptr : statusButtons_[static_cast<std::size_t>(found - alertStatuses.begin())];
}

// Escape and the window's close button end up here too. While the model is busy the call does
// nothing and the sheet stays open; openRecord() has it deleted on closing, and `detail_` would go
// with it.
void AlertDetailSheet::reject()
{
    if (model_.busy()) return;
    QDialog::reject();
}

// Brings the whole sheet in line with the current state and may run any number of times in any
// order of signals. Fixed widgets get new texts and visibility; the audit trail and the chat are
// emptied and built again.
void AlertDetailSheet::refresh()
{
    const bool busy = model_.busy();
    const auto& data = detail_.shown().data;
    close_->setEnabled(!busy);
    modelError_->setMessage(model_.error());
    modelNotice_->setMessage(model_.notice());
    progress_->setVisible(detail_.loading() || detail_.chatLoading());
    error_->setMessage(detail_.error());
    retry_->setVisible(detail_.error().has_value());
    retry_->setEnabled(!busy && !detail_.loading());

    title_->setText(qt(insightScopeName(detail_.shown().id, data)));
    summary_->setText(qt(insightText(data, "summary")));
    // The user is shown by e-mail address, or by "uid" when there is none.
    const auto email = insightText(data, "userEmail");
    user_->setText(qt(email.empty() ? insightText(data, "uid") : email));
    scope_->setText(qt(insightText(data, "schoolName") + " / " + insightText(data, "groepName")));
    owner_->setText(qt(insightText(data, "ownerEmail")));
    QStringList keywords;
    // A "matchedKeywords" that is missing or no list leaves the line empty, and entries that are
    // no text are passed over.
    if (const auto found = data.find("matchedKeywords"); found != data.end() && found->second.arrayValue())
        for (const auto& word : *found->second.arrayValue())
            if (const auto* textValue = word.stringValue()) keywords << qt(*textValue);
    matches_->setText(keywords.join(QStringLiteral(", ")));
    const auto analysis = data.find("analysis");
    const auto* analysisMap = analysis == data.end() ? nullptr : analysis->second.mapValue();
    // Without an "analysis" map the row is hidden and its old text left alone, since it cannot be
    // seen.
    analysisRow_->setVisible(analysisMap != nullptr);
    if (analysisMap) {
        auto reason = qt(insightText(*analysisMap, "reason"));
        const auto confidence = analysisMap->find("confidence");
        // The confidence is a fraction shown as a whole percentage: 0.873 becomes 87.3, is rounded
        // to 87 and adds " (87%)" with the locale's digits and percent sign. When it is missing or
        // no number, the reason stands alone.
        if (const auto number = confidence == analysisMap->end() ? std::nullopt : confidence->second.numberValue())
            reason += QStringLiteral(" (") + QLocale().toString(std::round(*number * 100), 'f', 0) + QLocale().percent() + QStringLiteral(")");
        analysis_->setText(reason);
    }
    status_->setText(text(upperKey("ADMIN.AI_ALERTS.STATUS.", insightText(data, "status"))));
    // An empty status would leave only the bare key prefix to translate, so the label is hidden
    // then.
    status_->setVisible(!insightText(data, "status").empty());

    // The actions stay out of sight until `detail_` has a current record; the one handed in at the
    // start is enough for reading but not for changing.
    actions_->setVisible(detail_.current().has_value());
    actions_->setEnabled(!busy && !detail_.loading());
    // All the buttons exist all the time; only those among the choices `detail_` gives are
    // visible. This way statusButton() works for a hidden one too.
    const auto choices = detail_.statusChoices();
    for (std::size_t index = 0; index < alertStatuses.size(); ++index)
        statusButtons_[index]->setVisible(std::ranges::find(choices, std::string(alertStatuses[index])) != choices.end());
    assign_->setEnabled(detail_.assignAllowed());
    // The field is written only when its text differs, because setPlainText would move the cursor
    // to the start and clear the undo history at each keystroke. The blocker keeps textChanged
    // from sending the same note back to `detail_`.
    if (note_->toPlainText().toStdString() != detail_.note()) {
        const QSignalBlocker quiet(note_);
        note_->setPlainText(qt(detail_.note()));
    }
    // The 1000 is only part of the counter's text. Whether the note can be added is decided by
    // noteAddable() alone.
    counter_->setText(QString::number(detail_.noteLength()) + QStringLiteral("/1000"));
    addNote_->setEnabled(detail_.noteAddable());

    // The old entries go before the new ones are added; otherwise each refresh would repeat the
    // trail. The new entries keep the order of the stored list.
    clear(audit_);
    if (const auto trail = data.find("auditTrail"); trail != data.end() && trail->second.arrayValue())
        for (const auto& element : *trail->second.arrayValue()) {
            const auto* entry = element.mapValue();
            // An entry that is no map is left out without affecting the others.
            if (!entry) continue;
            auto* box = new QWidget;
            auto* stack = new QVBoxLayout(box);
            stack->setContentsMargins(0, 0, 0, 6);
            stack->setSpacing(1);
            stack->addWidget(styled(text(upperKey("ADMIN.AI_ALERTS.AUDIT_ACTION.", insightText(*entry, "action"))), box, true));
            // As with the user above, the "actorUid" stands in for a missing e-mail address. The
            // time and the note get a line only when the entry has them.
            const auto actor = insightText(*entry, "actorEmail");
            stack->addWidget(styled(qt(actor.empty() ? insightText(*entry, "actorUid") : actor), box, false, true));
            if (const auto at = insightMoment(*entry, "at")) stack->addWidget(styled(dateTimeText(*at), box, false, true));
            if (const auto note = insightText(*entry, "note"); !note.empty()) stack->addWidget(selectable(styled(qt(note), box)));
            audit_->addWidget(box);
        }

    openChat_->setVisible(!insightText(data, "chatId").empty());
    openChat_->setEnabled(!detail_.chatLoading() && !detail_.loading() && !busy);
    // No messages yet and an empty chat are different: without a value the box is hidden, with an
    // empty list it is shown without rows.
    chat_->setVisible(detail_.messages().has_value());
    clear(chatRows_);
    if (const auto& messages = detail_.messages())
        for (const auto& message : *messages) {
            auto* box = new QWidget;
            box->setObjectName(qt(message.id));
            auto* stack = new QVBoxLayout(box);
            stack->setContentsMargins(0, 0, 0, 6);
            stack->addWidget(selectable(styled(qt(message.prompt), box)));
            auto* divider = new QFrame(box);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            stack->addWidget(divider);
            stack->addWidget(selectable(styled(qt(message.response), box)));
            chatRows_->addWidget(box);
        }
}

// ---- the weekly report sheet ----

WeeklyReportSheet::WeeklyReportSheet(const NativeInsightRecord& report, L10n& l10n, QWidget* parent) : QDialog(parent)
{
    // Everything is built once from the report and not refreshed afterwards. The sheet keeps
    // neither the record nor `l10n`: the `text` lambda refers to `l10n` but is used only while the
    // constructor runs.
    setObjectName(QStringLiteral("weeklyReportSheet"));
    const auto text = [&](std::string_view key, const TranslationParameters& parameters = {}) { return qt(l10n.text(key, parameters)); };
    setWindowTitle(text("ADMIN.WEEKLY_REPORTS.TITLE"));
    resize(560, 680);
    const auto lines = WeeklyReportLines::of(report);
    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(styled(text("ADMIN.WEEKLY_REPORTS.TITLE"), this, true), 1);
    auto* close = new QPushButton(text("COMMON.CLOSE"), this);
    close->setObjectName(QStringLiteral("weeklyReportClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(close);
    outer->addLayout(bar);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(6);
    // The "reportLine" property marks the labels that lines() gathers. A label made without `add`
    // or the mark in `section` is on screen but not in that result.
    const auto add = [&](QLabel* label) {
        label->setProperty("reportLine", true);
        column->addWidget(label);
        return label;
    };
    add(styled(qt(lines.title), content, true));
    for (const auto& [key, moment] : lines.dates) add(styled(dateTimeText(moment), content, false, true));
    column->addSpacing(6);
    for (const auto& [key, count] : lines.counts) add(styled(text(key) + QStringLiteral(": ") + QString::number(count), content));
    add(styled(text("ADMIN.WEEKLY_REPORTS.CONVERSATION_CHANGE", {{"count", std::to_string(lines.conversationChange)}}), content));
    add(styled(text("ADMIN.WEEKLY_REPORTS.ALERT_CHANGE",
                    {{"count", std::to_string(lines.alertCount)}, {"change", std::to_string(lines.alertChange)}}),
               content));
    // A section is shown even without items, as a box with only its title. That title belongs to
    // the group box and is no label, so lines() does not give it; it is kept in the
    // "reportSection" property.
    const auto section = [&](const char* key, const std::vector<WeeklyReportLines::Item>& items) {
        auto* box = new QGroupBox(text(key), content);
        auto* rows = new QVBoxLayout(box);
        box->setProperty("reportSection", text(key));
        for (const auto& item : items) {
            auto* label = styled(qt(WeeklyReportLines::itemLine(item)), box);
            label->setProperty("reportLine", true);
            rows->addWidget(label);
        }
        column->addWidget(box);
    };
    section("ADMIN.WEEKLY_REPORTS.TOPICS", lines.topics);
    section("ADMIN.FEATURES.TITLE", lines.features);
    section("ADMIN.WEEKLY_REPORTS.ALERT_SECTION", lines.alertThemes);
    for (const auto& [key, count] : lines.severities) add(styled(text(key) + QStringLiteral(": ") + QString::number(count), content));
    // Each alert gives two lines, the theme as a headline and its summary below, after the counts
    // per severity.
    for (const auto& alert : lines.alerts) {
        add(styled(qt(alert.themeName), content, true));
        add(selectable(styled(qt(alert.summary), content)));
    }
    column->addStretch();
    outer->addWidget(scrolled(this, content), 1);
}

// findChildren goes through the widgets depth first in the order they were made, which here is the
// order on screen. The sheet's own heading has no mark and is left out.
QStringList WeeklyReportSheet::lines() const
{
    QStringList out;
    for (auto* label : findChildren<QLabel*>())
        if (label->property("reportLine").toBool()) out << label->text();
    return out;
}

// ---- the list ----

AdminInsightsScreen::AdminInsightsScreen(AdminWorkspace& workspace, bool reports, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), model_(&workspace.admin()),
      list_(std::make_unique<InsightsList>(workspace.admin(), reports))
{
    // One class serves both routes, and `reports` decides which controls exist: the hierarchy
    // picker for reports; the filters, the selection and the bulk row for alerts. Code outside
    // this constructor has to check the mode or the pointer before it uses one of them.
    setObjectName(reports ? QStringLiteral("weeklyReportsScreen") : QStringLiteral("aiAlertsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(10);
    auto* title = styled(text(reports ? "ADMIN.WEEKLY_REPORTS.TITLE" : "ADMIN.AI_ALERTS.TITLE"), body_, true);
    title->setObjectName(QStringLiteral("insightsTitle"));
    column->addWidget(title);
    search_ = new QLineEdit(body_);
    search_->setObjectName(QStringLiteral("insightsSearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(360);
    column->addWidget(search_);
    modelError_ = messageLine(body_, "insightsModelError", Appearance::Tone::error);
    modelNotice_ = messageLine(body_, "insightsModelNotice", Appearance::Tone::success);
    column->addWidget(modelError_);
    column->addWidget(modelNotice_);

    // Makes a combo box with its caption. The buddy ties the two together, so a shortcut in the
    // caption's text moves the focus to the box. The items are added by the caller.
    const auto picker = [&](const char* label, const char* name, QHBoxLayout* into) {
        auto* caption = new QLabel(text(label), body_);
        auto* box = new QComboBox(body_);
        box->setObjectName(QString::fromLatin1(name));
        caption->setBuddy(box);
        into->addWidget(caption);
        into->addWidget(box);
        return box;
    };
    if (reports) {
        auto* filters = new QHBoxLayout;
        hierarchy_ = picker("ADMIN.WEEKLY_REPORTS.HIERARCHY", "insightsHierarchy", filters);
        // The second argument is the stored value that is handed to the list; the first is only
        // the translated text. The handlers read currentData(), so the language of the interface
        // has no influence on the filter.
        hierarchy_->addItem(text("ADMIN.POLICY_COMMON.SCHOOL"), QStringLiteral("school"));
        hierarchy_->addItem(text("ADMIN.POLICY_COMMON.GROUP"), QStringLiteral("groep"));
        hierarchy_->addItem(text("ADMIN.POLICY_COMMON.STUDENT"), QStringLiteral("leerling"));
        filters->addStretch();
        column->addLayout(filters);
        connect(hierarchy_, &QComboBox::activated, this,
                [this] { list_->setScopeType(hierarchy_->currentData().toString().toStdString()); });
    } else {
        column->addWidget(styled(text("ADMIN.AI_ALERTS.PRIVACY_NOTE"), body_, false, true));
        auto* filters = new QHBoxLayout;
        status_ = picker("ADMIN.AI_ALERTS.FILTER_STATUS", "insightsStatus", filters);
        status_->addItem(text("ADMIN.AI_ALERTS.ALL"), QStringLiteral("alle"));
        for (const auto status : alertStatuses) status_->addItem(text(upperKey("ADMIN.AI_ALERTS.STATUS.", status)), qt(std::string(status)));
        // This sets the picker only: `activated` is sent for a choice by the user, not for a
        // change by code, and refresh() does not touch the picker. The list's own starting status
        // has to be "open" as well for the two to agree.
        status_->setCurrentIndex(status_->findData(QStringLiteral("open")));
        severity_ = picker("ADMIN.AI_ALERTS.FILTER_SEVERITY", "insightsSeverity", filters);
        severity_->addItem(text("ADMIN.AI_ALERTS.ALL"), QStringLiteral("alle"));
        // Each pair is the stored severity and the ending of its translation key: "hoog" is shown
        // with the text of "ADMIN.AI_POLICY.SEVERITY_HIGH".
        for (const auto& [severity, code] :
             std::initializer_list<std::pair<const char*, const char*>>{{"laag", "LOW"}, {"middel", "MEDIUM"}, {"hoog", "HIGH"}, {"urgent", "URGENT"}})
            severity_->addItem(text(std::string("ADMIN.AI_POLICY.SEVERITY_") + code), QString::fromLatin1(severity));
        filters->addSpacing(12);
        // Made without a text, as is `apply_` below: both texts depend on the selection and are
        // set by refresh().
        selectAll_ = new QPushButton(body_);
        selectAll_->setObjectName(QStringLiteral("insightsSelectAll"));
        filters->addWidget(selectAll_);
        filters->addStretch();
        column->addLayout(filters);
        // The bulk picker and its button share one widget, so that they appear and vanish together
        // with the selection.
        bulkRow_ = new QWidget(body_);
        auto* bulk = new QHBoxLayout(bulkRow_);
        bulk->setContentsMargins(0, 0, 0, 0);
        bulkStatus_ = picker("ADMIN.AI_ALERTS.BULK_STATUS", "insightsBulkStatus", bulk);
        bulkStatus_->setParent(bulkRow_);
        for (const auto status : alertStatuses) bulkStatus_->addItem(text(upperKey("ADMIN.AI_ALERTS.STATUS.", status)), qt(std::string(status)));
        // As with the status filter, this moves only the picker, so the list has to start with
        // "gezien" as its bulk status too.
        bulkStatus_->setCurrentIndex(bulkStatus_->findData(QStringLiteral("gezien")));
        apply_ = new QPushButton(bulkRow_);
        apply_->setObjectName(QStringLiteral("insightsApply"));
        bulk->addWidget(apply_);
        bulk->addStretch();
        column->addWidget(bulkRow_);
        connect(status_, &QComboBox::activated, this, [this] { list_->setStatus(status_->currentData().toString().toStdString()); });
        connect(severity_, &QComboBox::activated, this, [this] { list_->setSeverity(severity_->currentData().toString().toStdString()); });
        connect(selectAll_, &QPushButton::clicked, this, [this] { list_->toggleSelectAll(); });
        connect(bulkStatus_, &QComboBox::activated, this,
                [this] { list_->setBulkStatus(bulkStatus_->currentData().toString().toStdString()); });
        // The click does not apply the status yet; confirmBulk() asks first.
        connect(apply_, &QPushButton::clicked, this, &AdminInsightsScreen::confirmBulk);
    }
    progress_ = new QProgressBar(body_);
    progress_->setRange(0, 0);
    progress_->setMaximumHeight(6);
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    // The message and its retry button sit in one widget and are hidden together when the list has
    // no error.
    errorRow_ = new QWidget(body_);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    error_ = messageLine(errorRow_, "insightsError", Appearance::Tone::error);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), errorRow_);
    retry_->setObjectName(QStringLiteral("insightsRetry"));
    errorLine->addWidget(error_);
    errorLine->addWidget(retry_);
    errorLine->addStretch();
    column->addWidget(errorRow_);
    empty_ = styled(text(reports ? "ADMIN.WEEKLY_REPORTS.NO_REPORTS" : "ADMIN.AI_ALERTS.EMPTY"), body_, false, true);
    empty_->setObjectName(QStringLiteral("insightsEmpty"));
    column->addWidget(empty_);
    auto* rowsBox = new QWidget(body_);
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(4);
    column->addWidget(rowsBox);
    column->addStretch();
    outer->addWidget(scrolled(this, body_), 1);

    // Runs at each change of the text, the clear button included, not only on Enter.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& value) { list_->setSearch(value.toStdString()); });
    connect(retry_, &QPushButton::clicked, this, [this] { list_->load(); });
    // Control-R stands in for pulling the list down to refresh it.
    auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // The shortcut works only while the focus is in this screen or one of its children, so another
    // screen of the console can use the same keys.
    connect(reload, &QShortcut::activated, this, [this] { list_->load(); });
    connect(list_.get(), &InsightsList::changed, this, &AdminInsightsScreen::refresh);
    // The list reports its own changes, but the screen is also locked and labelled by the model's
    // busy state, error and notice, so these need a refresh of their own.
    for (const auto signal : {&NativeAdminModel::busyChanged, &NativeAdminModel::errorChanged, &NativeAdminModel::noticeChanged})
        connect(model_, signal, this, &AdminInsightsScreen::refresh);
    refresh();
}

QString AdminInsightsScreen::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

// The first load waits until the screen is really shown, so making one that is never opened
// fetches nothing. `started_` keeps later shows, such as a return to this screen, from loading
// again.
void AdminInsightsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    list_->load();
}

// Builds a row for each visible record and fills three lists in step: index i of `rowButtons_`,
// `shownIDs_` and, for alerts, `rowTicks_` is the same row. For reports `rowTicks_` stays empty.
// The lists are emptied along with the layout, because their pointers lead to widgets about to be
// deleted.
void AdminInsightsScreen::rebuildRows()
{
    clear(rows_);
    rowButtons_.clear();
    rowTicks_.clear();
    shownIDs_.clear();
    const bool reports = list_->reports();
    for (const auto& record : list_->visible()) {
        auto* row = new QFrame;
        row->setFrameShape(QFrame::StyledPanel);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        if (!reports) {
            auto* tick = new QCheckBox(row);
            tick->setAccessibleName(text("ADMIN.AI_ALERTS.SELECT_ALERT"));
            // Set before the signal is connected, so building a row does not report a selection
            // back to the list.
            tick->setChecked(list_->selectedIDs().contains(record.id));
            connect(tick, &QCheckBox::toggled, this, [this, id = record.id](bool on) { list_->setSelected(id, on); });
            line->addWidget(tick, 0, Qt::AlignTop);
            rowTicks_.push_back(tick);
        }
        // The whole row is one flat button with labels laid out on top of it, which makes it
        // reachable by keyboard and clickable as a whole.
        auto* open = new QPushButton(row);
        open->setFlat(true);
        open->setObjectName(qt(record.id));
        open->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; }"));
        auto* stack = new QVBoxLayout(open);
        stack->setContentsMargins(4, 4, 4, 4);
        stack->setSpacing(2);
        const auto titleText = qt(insightScopeName(record.id, record.data));
        QList<QLabel*> parts{styled(titleText, open, true), styled(qt(insightHierarchyLine(record.data)), open, false, true)};
        // A record without a usable date gets no date line.
        if (const auto date = insightRowDate(record.data))
            parts << styled(QLocale().toString(localTime(*date).date(), QStringLiteral("d MMM yyyy")), open, false, true);
        if (reports) {
            parts << styled(QString::number(insightWhole(record.data, "conversationCount")) + QStringLiteral(" ") +
                                text("ADMIN.WEEKLY_REPORTS.CONVERSATIONS"),
                            open);
        } else {
            parts << styled(text(upperKey("ADMIN.AI_ALERTS.STATUS.", insightText(record.data, "status"))), open, false, true);
            auto* summary = styled(qt(insightText(record.data, "summary")), open);
            // Limits the summary to about three lines; with a line spacing of 16 that is 50
            // pixels. The full text is in the sheet.
            summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 3 + 2);
            parts << summary;
        }
        for (auto* part : parts) {
            // Without this the labels would receive the mouse events instead of the button beneath
            // them, and a click on the text might not open the record.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            stack->addWidget(part);
        }
        // The button has no text of its own, so a screen reader would have no name for it without
        // this.
        open->setAccessibleName(titleText);
        // A push button works out its size from its own text and icon, not from a layout placed on
        // it, so the height is set by hand: the labels' height, but at least 44 pixels. A layout
        // of 72 gives 72, one of 30 gives 44.
        open->setMinimumHeight(std::max(44, stack->sizeHint().height()));
        open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        // The handler keeps its own copy of the record, so a click does not depend on the list
        // still holding it.
        connect(open, &QPushButton::clicked, this, [this, record] { openRecord(record); });
        line->addWidget(open, 1);
        rows_->addWidget(row);
        rowButtons_.push_back(open);
        shownIDs_.push_back(record.id);
    }
}

// The single place where the state of the list and the model reaches the widgets. It runs for each
// signal of either, so it sets values outright and does not build on what was shown before.
// `model_` is tested before each use, as it may be null.
void AdminInsightsScreen::refresh()
{
    const bool busy = model_ && model_->busy();
    // Disabling the body locks search, filters, rows and buttons in one step while the model is
    // busy.
    body_->setEnabled(!busy);
    modelError_->setMessage(model_ ? model_->error() : std::nullopt);
    modelNotice_->setMessage(model_ ? model_->notice() : std::nullopt);
    progress_->setVisible(list_->loading());
    errorRow_->setVisible(list_->error().has_value());
    error_->setMessage(list_->error());
    retry_->setEnabled(!busy && !list_->loading());
    // Shown only when a load has left nothing: neither during loading nor beside an error. It
    // looks at the loaded records, not at the visible ones, so a search without hits does not
    // bring it up.
    empty_->setVisible(list_->records().empty() && !list_->loading() && !list_->error());
    if (hierarchy_) hierarchy_->setVisible(list_->baseFilters().empty());

    std::vector<std::string> ids;
    for (const auto& record : list_->visible()) ids.push_back(record.id);
    if (ids != shownIDs_ || rowButtons_.size() != ids.size()) rebuildRows();
    // The selection can change without the rows changing, for example by the select-all button.
    // The blocker keeps a tick set here from calling setSelected() in turn, which would change the
    // list while it is being shown.
    for (std::size_t index = 0; index < rowTicks_.size(); ++index) {
        const QSignalBlocker quiet(rowTicks_[index]);
        rowTicks_[index]->setChecked(list_->selectedIDs().contains(shownIDs_[index]));
    }
    // These controls are not made for reports, so the check has to come before the first use of
    // them.
    if (!list_->reports()) {
        // The button offers the opposite of the present state: once all visible alerts are
        // selected, it clears them.
        selectAll_->setText(text(list_->allVisibleSelected() ? "ADMIN.AI_ALERTS.DESELECT_ALL" : "ADMIN.AI_ALERTS.SELECT_ALL"));
        selectAll_->setEnabled(!ids.empty());
        bulkRow_->setVisible(!list_->selectedIDs().empty());
        apply_->setText(text("ADMIN.AI_ALERTS.APPLY_TO_SELECTED", {{"count", std::to_string(list_->selectedIDs().size())}}));
        apply_->setEnabled(!busy && list_->bulkStatusAllowed());
    }
}

// One sheet at a time: a second click does nothing while `sheet_` is set. Nothing here resets
// `sheet_`, so it has to read as null once the sheet has deleted itself; otherwise no further
// record could be opened.
void AdminInsightsScreen::openRecord(const NativeInsightRecord& record)
{
    if (sheet_ || !model_) return;
    QDialog* sheet = nullptr;
    if (list_->reports())
        sheet = new WeeklyReportSheet(record, l10n_, this);
    else
        sheet = new AlertDetailSheet(*model_, record, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The modality must be set before the sheet is shown to take effect. It blocks this window
    // only, not the other windows of the application.
    sheet->setWindowModality(Qt::WindowModal);
    // The list is loaded again whenever a sheet closes, so changes made in it, such as a new
    // status, can show up in the list or take the alert out of the filter.
    connect(sheet, &QDialog::finished, this, [this] { list_->load(); });
    sheet_ = sheet;
    // open() returns at once instead of waiting for the sheet, which is why the sheet lives on the
    // heap and deletes itself.
    sheet->open();
}

// Checks again what refresh() already uses to enable the button, so a call by another way does not
// get past it.
void AdminInsightsScreen::confirmBulk()
{
    if (!list_->bulkStatusAllowed() || (model_ && model_->busy())) return;
    auto* box = new QMessageBox(QMessageBox::Question, text("ADMIN.AI_ALERTS.BULK_STATUS"), text("ADMIN.AI_ALERTS.BULK_STATUS"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("insightsBulkConfirm"));
    auto* save = box->addButton(text("COMMON.SAVE"),
                                QMessageBox::AcceptRole);
    box->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // `finished` is sent for both buttons and for Escape, and with custom buttons its result code
    // does not tell which one was used. Comparing the clicked button with `save` means that
    // anything else leaves the alerts as they are. The box still exists here, as deletion on close
    // is deferred.
    connect(box, &QMessageBox::finished, this, [this, box, save] {
        if (box->clickedButton() == save) list_->applyBulkStatus();
    });
    box->open();
}

// Both routes make the same class; the flag selects alerts (false) or weekly reports (true). The
// screens are made only when the console calls these functions, and `parent` owns the result.
void registerInsights(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::themawaarschuwingen, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminInsightsScreen(in.workspace, false, in.l10n, parent);
    });
    console.registerScreen(AdminRoute::wekelijkseRapporten, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminInsightsScreen(in.workspace, true, in.l10n, parent);
    });
}

} // namespace Korvane::Admin
