// How the alert detail pane shows the chosen alert and hands its status changes and notes to the model.

#include "Korvane/Insights/AlertDetailPane.h"

#include "Korvane/Insights/AlertDates.h"
#include "Korvane/Insights/LocalPercent.h"
#include "Korvane/Insights/SeverityBadge.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/LoadingBar.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/RunStatusBadge.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAccessible>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {
namespace {

// Counts characters as a reader sees them: the finder starts at 0 and each further boundary closes
// one character. "ab" has boundaries at 1 and 2 and gives 2, an "e" followed by a combining accent
// gives 1, and an empty text gives 0.
int graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

} // namespace

// Creates the lasting widgets once and leaves everything that depends on the alert to refresh(),
// which runs at the end here and again on every change of the model. The buttons only call the
// model; what a call brings about shows up through that same signal.
AlertDetailPane::AlertDetailPane(AiAlertsModel& model, L10n& l10n, std::function<void(const NativeInsightRecord&)> openChat, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), openChat_(std::move(openChat))
{
    setObjectName("alertDetailPane");
    setFixedWidth(380);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);
    // Until the record is there: a turning bar in the middle, no text of its own.
    auto* waiting = new QWidget(stack_);
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addWidget(loadingBar(waiting, QStringLiteral("detailLoading")), 0, Qt::AlignCenter);
    // The order of the two pages matters: refresh() picks page 0 for waiting and page 1 for the
    // alert by index.
    stack_->addWidget(waiting);
    auto* scroll = new QScrollArea(stack_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    header_ = new QWidget(content);
    // The header, the fields and the audit trail each get an empty layout here that refresh()
    // clears and fills again. It casts the first two back to exactly these layout types, so a
    // change of type has to be made in both places.
    new QHBoxLayout(header_);
    header_->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header_);
    title_ = new QLabel(content);
    title_->setObjectName("alertTitle");
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    summary_ = new QLabel(content);
    summary_->setObjectName("alertSummary");
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary_);
    fields_ = new QWidget(content);
    auto* grid = new QGridLayout(fields_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    layout->addWidget(fields_);

    const auto makeButton = [&](const char* name, const QString& label, std::string_view symbol) {
        auto* button = new QPushButton(symbolIcon(symbol), label, content);
        // The object name is the key by which button() finds the widget, so it must stay unique
        // within the pane and does not follow the language.
        button->setObjectName(name);
        return button;
    };
    openChatButton_ = makeButton("openChat", text("ADMIN.AI_ALERTS.OPEN_CHAT"), "bubble.left.and.text.bubble.right");
    openChatButton_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    connect(openChatButton_, &QPushButton::clicked, this, [this] {
        // The callback gets a reference to the model's own record, which lasts only until the
        // model replaces its detail; a receiver that needs it longer has to copy it.
        if (model_.detail() && openChat_) openChat_(*model_.detail());
    });
    seen_ = makeButton("markSeen", text("ADMIN.AI_ALERTS.MARK_SEEN"), "eye");
    assign_ = makeButton("assign", text("ADMIN.AI_ALERTS.ASSIGN"), "person");
    resolve_ = makeButton("resolve", text("ADMIN.AI_ALERTS.RESOLVE"), "checkmark.circle");
    falsePositive_ = makeButton("falsePositive", text("ADMIN.AI_ALERTS.FALSE_POSITIVE"), "xmark.seal");
    // Made without a label because its text is the name of the status it leads to, which
    // refreshTexts() fills in.
    reopen_ = makeButton("reopen", QString(), "arrow.uturn.backward");
    // Every click handler holds its own copy of this small function, since the local one ends with
    // the constructor. Nothing is changed in the pane itself: the new status appears when the
    // model reports it.
    const auto status = [this](const char* target) { model_.update({{"status", target}}); };
    connect(seen_, &QPushButton::clicked, this, [status] { status("gezien"); });
    connect(resolve_, &QPushButton::clicked, this, [status] { status("afgehandeld"); });
    connect(falsePositive_, &QPushButton::clicked, this, [status] { status("vals_positief"); });
    connect(reopen_, &QPushButton::clicked, this, [status] { status("in_behandeling"); });
    connect(assign_, &QPushButton::clicked, this, [this] { model_.assignToSelf(); });
    auto* actions = new QVBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(openChatButton_, 0, Qt::AlignLeading);
    for (const auto& pair : {std::pair{seen_, assign_}, std::pair{resolve_, falsePositive_}}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(pair.first);
        row->addWidget(pair.second);
        row->addStretch(1);
        actions->addLayout(row);
    }
    actions->addWidget(reopen_, 0, Qt::AlignLeading);
    layout->addLayout(actions);

    auto* noteSection = new QVBoxLayout;
    noteSection->setSpacing(6);
    noteHeading_ = new QLabel(content);
    auto headline = noteHeading_->font();
    headline.setWeight(QFont::DemiBold);
    noteHeading_->setFont(headline);
    noteSection->addWidget(noteHeading_);
    note_ = new QPlainTextEdit(content);
    note_->setObjectName("alertNote");
    note_->setMinimumHeight(64);
    note_->setMaximumHeight(120);
    note_->setStyleSheet(QStringLiteral("QPlainTextEdit#alertNote { border: 1px solid palette(mid); border-radius: 6px; }"));
    // Each edit goes straight to the model, which is why saving the note below passes no text
    // along. The opposite direction, from model to editor, runs in refresh().
    connect(note_, &QPlainTextEdit::textChanged, this, [this] { model_.setNote(note_->toPlainText().toStdString()); });
    noteSection->addWidget(note_);
    auto* noteRow = new QHBoxLayout;
    counter_ = new QLabel(content);
    counter_->setObjectName("noteCounter");
    // Fixed-pitch digits, so the counter keeps its width while the note is typed.
    counter_->setFont(monospacedFont(captionFont(counter_->font())));
    noteRow->addWidget(counter_);
    noteRow->addStretch(1);
    addNote_ = new QPushButton(content);
    addNote_->setObjectName("addNote");
    connect(addNote_, &QPushButton::clicked, this, [this] { model_.saveNote(); });
    noteRow->addWidget(addNote_);
    noteSection->addLayout(noteRow);
    layout->addLayout(noteSection);

    auto* auditSection = new QVBoxLayout;
    auditSection->setSpacing(8);
    auditHeading_ = new QLabel(content);
    auditHeading_->setFont(headline);
    auditSection->addWidget(auditHeading_);
    audit_ = new QWidget(content);
    new QVBoxLayout(audit_);
    audit_->layout()->setContentsMargins(0, 0, 0, 0);
    audit_->layout()->setSpacing(8);
    auditSection->addWidget(audit_);
    layout->addLayout(auditSection);
    layout->addStretch(1);
    scroll->setWidget(content);
    stack_->addWidget(scroll);

    // One signal stands for every kind of change, so refresh() has to derive the whole pane from
    // the model and cannot assume what changed.
    connect(&model_, &AiAlertsModel::changed, this, &AlertDetailPane::refresh);
    // The pane lives as long as the alerts screen, so its texts follow a language change.
    connect(&l10n_, &L10n::changed, this, [this] {
        // Both calls are needed: the first renews the labels that are built once, the second
        // rebuilds the badge, field rows and audit entries, whose texts are translated while they
        // are made.
        refreshTexts();
        refresh();
    });
    refreshTexts();
    refresh();
}

// Sets the texts of the widgets that live as long as the pane. A fixed label added to the
// constructor needs its line here too, or it keeps the old language after a switch.
void AlertDetailPane::refreshTexts()
{
    openChatButton_->setText(text("ADMIN.AI_ALERTS.OPEN_CHAT"));
    seen_->setText(text("ADMIN.AI_ALERTS.MARK_SEEN"));
    assign_->setText(text("ADMIN.AI_ALERTS.ASSIGN"));
    resolve_->setText(text("ADMIN.AI_ALERTS.RESOLVE"));
    falsePositive_->setText(text("ADMIN.AI_ALERTS.FALSE_POSITIVE"));
    reopen_->setText(qt(aiAlertStatusLabel("in_behandeling", [this](std::string_view key, const TranslationParameters& p) {
        return l10n_.text(key, p);
    })));
    noteHeading_->setText(text("ADMIN.AI_ALERTS.NOTE"));
    note_->setAccessibleName(text("ADMIN.AI_ALERTS.NOTE"));
    addNote_->setText(text("ADMIN.AI_ALERTS.ADD_NOTE"));
    auditHeading_->setText(text("ADMIN.AI_ALERTS.AUDIT"));
}

QString AlertDetailPane::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Searches the whole widget tree below the pane by object name, such as "markSeen" or "addNote",
// and returns null for an unknown name. The length is passed along because a string view need not
// end in a zero byte.
QPushButton* AlertDetailPane::button(std::string_view name) const
{
    return findChild<QPushButton*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

// Redraws the pane from the model's current state and keeps nothing of its own between calls, so
// it may run at any time and any number of times. Without an open alert it only switches to the
// waiting page; the old contents stay behind it, unseen, until the next alert.
void AlertDetailPane::refresh()
{
    // This reference, and the data and audit entries read through it below, point into the model.
    // Nothing in this method may make the model replace its detail before the last row is built.
    const auto& detail = model_.detail();
    stack_->setCurrentIndex(detail ? 1 : 0);
    if (!detail) return;
    const auto& data = detail->data;
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) { return l10n_.text(key, p); };
    const auto field = [&](std::string_view key) { return insightText(data, key); };

    // takeAt hands over the layout item but not its widget, so both are deleted; for the stretch
    // the widget is null and that delete does nothing. Deleting at once, not later, means an old
    // and a new widget of the same name never exist side by side.
    while (auto* item = header_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* headerLayout = static_cast<QHBoxLayout*>(header_->layout());
    headerLayout->addWidget(new SeverityBadge(qt(field("severity")), qt(aiAlertSeverityLabel(field("severity"), translate)),
                                              text("ADMIN.AI_ALERTS.SEVERITY"), header_));
    // The phase becomes the end of a translation key in capitals: "input" would look up
    // "ADMIN.AI_ALERTS.PHASE.INPUT". An alert without a phase gets no chip.
    if (const auto phase = field("phase"); !phase.empty()) {
        auto upper = qt(phase).toUpper().toStdString();
        auto* chip = new QLabel(qt(l10n_.text("ADMIN.AI_ALERTS.PHASE." + upper)), header_);
        chip->setObjectName("phaseChip");
        chip->setFont(captionFont(chip->font()));
        chip->setStyleSheet(QStringLiteral("QLabel { border: 1px solid palette(mid); border-radius: 8px; padding: 2px 7px; }"));
        headerLayout->addWidget(chip);
    }
    headerLayout->addStretch(1);
    // The record can be on screen while its full version is still being fetched, so the badge sits
    // beside the content instead of replacing it. Only saving locks the buttons further down;
    // loading does not.
    if (model_.detailLoading() || model_.saving()) {
        auto* working = new RunStatusBadge(QStringLiteral("running"), header_);
        working->setObjectName("detailWorking");
        headerLayout->addWidget(working);
    }
    title_->setText(qt(field("themeName")));
    summary_->setText(qt(field("summary")));

    auto* grid = static_cast<QGridLayout*>(fields_->layout());
    while (auto* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto orDash = [](const std::string& value) { return value.empty() ? QStringLiteral("\u2014") : qt(value); };
    // Prefers the readable name and falls back to the id. With no school name, school id "s12" and
    // group name "3B" the scope row reads "s12 / 3B"; with none of the four it shows a dash on
    // each side.
    const auto first = [&](std::string_view a, std::string_view b) { return !field(a).empty() ? field(a) : field(b); };
    QStringList keywords;
    // Only a list of texts is read: one entry of another kind makes the whole list unreadable.
    if (const auto found = data.find("matchedKeywords"); found != data.end() && found->second.arrayValue())
        for (const auto& word : *found->second.arrayValue()) {
            if (!word.stringValue()) {
                // Words already collected are dropped as well: a list of "a", 3, "b" ends up empty
                // and shows the dash, not a partial "a".
                keywords.clear();
                break;
            }
            keywords << qt(*word.stringValue());
        }
    QString analysis;
    // Anything but a map counts as no analysis. The confidence is added in parentheses after the
    // reason, and only when it is stored as a number.
    if (const auto found = data.find("analysis"); found != data.end() && found->second.mapValue()) {
        const auto& map = *found->second.mapValue();
        analysis = qt(insightText(map, "reason"));
        if (const auto confidence = map.find("confidence"); confidence != map.end() && confidence->second.numberValue())
            // The user's own percent form (the system locale), not the interface language's.
            analysis += QStringLiteral(" (") +
                        qt(localPercent(*confidence->second.numberValue(), QLocale::system().bcp47Name().toStdString())) +
                        QStringLiteral(")");
    }
    // The vector fixes the order of the rows. Each key serves twice, as the translation key of the
    // label and as the end of the value's object name, so renaming one changes both.
    std::vector<std::pair<std::string, QString>> rows{
        {"ADMIN.AI_ALERTS.FILTER_STATUS", orDash(aiAlertStatusLabel(field("status"), translate))},
        {"ADMIN.AI_ALERTS.USER", orDash(first("userEmail", "uid"))},
        {"ADMIN.AI_ALERTS.SCOPE", orDash(first("schoolName", "schoolId")) + QStringLiteral(" / ") + orDash(first("groepName", "groepId"))},
        {"ADMIN.AI_ALERTS.MATCHES", keywords.isEmpty() ? QStringLiteral("\u2014") : keywords.join(QStringLiteral(", "))},
        {"ADMIN.AI_ALERTS.ANALYSIS", analysis.isEmpty() ? QStringLiteral("\u2014") : analysis},
        {"ADMIN.AI_ALERTS.OWNER", orDash(field("ownerEmail"))}};
    // Unlike the rows above, which show a dash when empty, this one is left out when the stamp is
    // missing or unreadable.
    if (const auto created = shownMoment(field("createdAt")); !created.isEmpty()) rows.emplace_back("ADMIN.AI_ALERTS.CREATED", created);
    int row = 0;
    for (const auto& [key, value] : rows) {
        auto* label = captionLabel(text(key), fields_);
        label->setFont(calloutFont(label->font()));
        label->setWordWrap(false);
        // The value may wrap over several lines; aligned to the top, the label stays beside its
        // first line.
        label->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
        auto* shown = new QLabel(value, fields_);
        shown->setFont(calloutFont(shown->font()));
        shown->setObjectName(QString::fromStdString("alertField-" + key));
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 0);
        grid->addWidget(shown, row, 1);
        ++row;
    }
    // The values take all spare width, so the label column stays as narrow as its longest label.
    grid->setColumnStretch(1, 1);

    const auto status = field("status");
    // While a change is being saved every action button that writes is disabled, so a second
    // change cannot be started from the pane before the first has ended.
    const bool saving = model_.saving();
    // A target equal to the current status is refused before the shared rule is asked, so an alert
    // that is already "gezien" cannot be marked seen again.
    const auto allows = [&](std::string_view target) { return status != target && insightStatusAllowed(data, target); };
    openChatButton_->setVisible(!field("chatId").empty());
    seen_->setEnabled(!saving && allows("gezien"));
    // Does not use allows(): an alert already "in_behandeling" may still be assigned if the rule
    // permits it, because assigning is more than a change of status. An alert without a status
    // cannot be assigned.
    assign_->setEnabled(!saving && insightStatusAllowed(data, "in_behandeling") && !status.empty());
    resolve_->setEnabled(!saving && allows("afgehandeld"));
    falsePositive_->setEnabled(!saving && allows("vals_positief"));
    // Offered for the two closed statuses only; for any other the button is hidden, not just
    // disabled.
    reopen_->setVisible(status == "afgehandeld" || status == "vals_positief");
    reopen_->setEnabled(!saving && allows("in_behandeling"));

    // The editor is written only when the texts differ, because setPlainText resets the cursor and
    // the undo history, which would disturb someone typing. The blocker keeps this write from
    // coming back to the model as an edit.
    if (note_->toPlainText().toStdString() != model_.note()) {
        const QSignalBlocker quiet(note_);
        note_->setPlainText(qt(model_.note()));
    }
    // Read after the possible replacement above, so the counter and the button judge the text that
    // is really in the editor.
    const auto typed = note_->toPlainText();
    const auto count = graphemes(typed);
    counter_->setText(QStringLiteral("%1 / 1000").arg(count));
    // Starts from the pane's own palette values each time, so the counter returns to its quiet
    // colour once the note is short enough. Exactly 1000 is still within the limit, as for the
    // button: 1000 stays quiet, 1001 turns to the error tone.
    auto colours = counter_->palette();
    colours.setColor(QPalette::WindowText, count > 1000 ? Appearance::tone(Appearance::Tone::error, palette())
                                                        : palette().color(QPalette::PlaceholderText));
    counter_->setPalette(colours);
    // The button counts characters as a person sees them; the model's check counts UTF-16 units and
    // refuses, with its error, a note of 1,000 characters that needs more.
    addNote_->setEnabled(!saving && !typed.trimmed().isEmpty() && count <= 1000);

    // Deleting an entry's box takes its labels with it, so only the boxes have to be cleared here.
    while (auto* item = audit_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Only a list of maps is read: one entry of another kind makes the whole trail unreadable.
    const auto trail = data.find("auditTrail");
    // Null when the trail is missing or is not a list; the heading then stands above an empty
    // area. An empty list gives the same picture, as it passes the check below and the loop has
    // nothing to do.
    const auto* entries = trail == data.end() ? nullptr : trail->second.arrayValue();
    if (entries && std::ranges::all_of(*entries, [](const DesktopCore::AnyValue& entry) { return entry.mapValue() != nullptr; })) {
        for (const auto& entry : *entries) {
            // Cannot be null here: the check before the loop has seen a map in every entry, and
            // the code below relies on that.
            const auto* map = entry.mapValue();
            auto* box = new QWidget(audit_);
            box->setObjectName("auditEntry");
            auto* boxLayout = new QVBoxLayout(box);
            boxLayout->setContentsMargins(0, 0, 0, 0);
            boxLayout->setSpacing(2);
            const auto action = qt(insightText(*map, "action")).toUpper();
            auto* actionLabel = new QLabel(action.isEmpty() ? QStringLiteral("\u2014")
                                                            : qt(l10n_.text("ADMIN.AI_ALERTS.AUDIT_ACTION." + action.toStdString())),
                                           box);
            auto bold = calloutFont(actionLabel->font());
            bold.setWeight(QFont::DemiBold);
            actionLabel->setFont(bold);
            boxLayout->addWidget(actionLabel);
            QStringList spoken{actionLabel->text()};
            QStringList line;
            // Returns null for a missing or non-text value and a pointer for an empty text, a
            // difference the choice of the actor depends on.
            const auto textOf = [&](std::string_view key) -> const std::string* {
                const auto found = map->find(key);
                return found == map->end() ? nullptr : found->second.stringValue();
            };
            const auto* email = textOf("actorEmail");
            const auto* uid = textOf("actorUid");
            // The email wins as soon as it is a text, even an empty one. Without an email and with
            // uid "u7" the line shows "u7"; with an empty email it shows no actor at all.
            const std::string actor = email ? *email : uid ? *uid : std::string();
            if (!actor.empty()) line << qt(actor);
            if (const auto at = shownMoment(insightText(*map, "at")); !at.isEmpty()) line << at;
            auto* when = captionLabel(line.join(QStringLiteral(" \u00B7 ")), box);
            when->setFont(captionFont(when->font()));
            boxLayout->addWidget(when);
            // An entry with neither actor nor time has an empty caption, which is kept out of the
            // spoken text so that no stray comma is read.
            if (!when->text().isEmpty()) spoken << when->text();
            if (const auto note = insightText(*map, "note"); !note.empty()) {
                auto* noteLabel = new QLabel(qt(note), box);
                noteLabel->setWordWrap(true);
                noteLabel->setFont(calloutFont(noteLabel->font()));
                noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
                boxLayout->addWidget(noteLabel);
                spoken << noteLabel->text();
            }
            // One element for assistive technology: the entry is read as a whole, not line by line.
            box->setAccessibleName(spoken.join(QStringLiteral(", ")));
            exposeRole(*box, QAccessible::StaticText);
            // Has to come after the last label is added: a note label created later would be
            // missed here and read a second time beside the entry's own name.
            for (auto* part : box->findChildren<QLabel*>()) hideFromAccessibility(*part);
            audit_->layout()->addWidget(box);
        }
    }
}

} // namespace Korvane
