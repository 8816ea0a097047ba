// The budget screen's settings page: alert recipients, cost settings and acknowledging alerts.

#include "Korvane/Admin/Budget/NativeBudgetView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/RecentMonths.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Pricing/ModelPricing.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <charconv>
#include <chrono>
#include <cmath>
#include "NativeBudgetViewFields.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Sorting makes two lists comparable whatever their order. Duplicates are kept, so a list with the
// same id twice differs from one that has it once.
std::vector<std::string> sortedIds(const std::vector<BudgetMap>& records)
{
    std::vector<std::string> ids;
    // Records whose id is missing or not text are skipped. The test looks at the value itself,
    // because textAt() gives an empty string for those too.
    for (const auto& record : records)
        if (const auto id = textAt(record, "id"); member(record, "id") && member(record, "id")->stringValue()) ids.push_back(id);
    std::ranges::sort(ids);
    return ids;
}

} // namespace

// Compares the edited list with the loaded one by id only, so order does not matter: a, b against
// b, a is no change, and adding c and removing it again ends as unchanged. Before the recipients
// are loaded nothing counts as changed.
bool NativeBudgetView::recipientsChanged() const
{
    return recipients_ && sortedIds(reportRows(*recipients_, "recipients")) != sortedIds(chosen_);
}

// Changes only the list on screen; nothing is sent until saveRecipients().
void NativeBudgetView::chooseRecipient(const BudgetMap& candidate)
{
    chosen_.push_back(candidate);
    // The field and the matches are both drawn from this text, so it is cleared before
    // listContent() to start the next search empty.
    recipientSearchText_.clear();
    recipientsSaved_ = false;
    listContent();
}

// Works on chosen_ alone, as choosing does; the save button then follows from comparing it with
// the loaded list.
void NativeBudgetView::removeRecipient(const BudgetMap& recipient)
{
    removeRecordsWithSameID(chosen_, recipient);
    recipientsSaved_ = false;
    listContent();
}

namespace {

// The name over the e-mail in caption type and the secondary colour, as the chosen rows and the
// matches show a person.
QWidget* nameOverEmail(const BudgetMap& record, QWidget* parent, bool passClicks)
{
    auto* block = new QWidget(parent);
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* name = leadingLine(qt(textAt(record, "name")), block);
    name->setObjectName(QStringLiteral("budgetPersonName"));
    auto* email = captionLabel(qt(textAt(record, "email")), block);
    email->setObjectName(QStringLiteral("budgetPersonEmail"));
    email->setFont(captionFont(email->font()));
    lines->addWidget(name);
    lines->addWidget(email);
    // Inside a button the labels lie over it and would receive the mouse themselves; made
    // transparent, they let the click reach the button.
    if (passClicks)
        for (auto* label : {name, email}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return block;
}

} // namespace

void NativeBudgetView::recipientsSection()
{
    // Without recipients the section is left out, since the rest reads the record. Only a failed
    // load gets a line; one that has not finished yet shows nothing.
    if (!recipients_) {
        if (recipientsFailed_) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.RECIPIENTS_UNAVAILABLE"), content_));
        return;
    }
    auto* box = new QGroupBox(text("SCHOOL_BUDGET.RECIPIENTS"), content_);
    box->setObjectName(QStringLiteral("budgetRecipients"));
    auto* list = new QVBoxLayout(box);
    if (chosen_.empty()) list->addWidget(leadingLine(text("SCHOOL_BUDGET.RECIPIENTS_NONE"), box));
    for (const auto& recipient : chosen_) {
        auto* row = new QHBoxLayout;
        row->addWidget(nameOverEmail(recipient, box, false), 1);
        auto* remove = new QPushButton(symbolIcon("xmark.circle", style()), QString(), box);
        remove->setObjectName(qt("budgetRecipientRemove." + textAt(recipient, "id")));
        // The button has only an icon, so its accessible name says who is removed; the tooltip
        // shows the same text.
        remove->setAccessibleName(text("SCHOOL_BUDGET.RECIPIENTS_REMOVE", {{"name", textAt(recipient, "name")}}));
        remove->setToolTip(remove->accessibleName());
        remove->setFlat(true);
        remove->setEnabled(!loading_);
        connect(remove, &QPushButton::clicked, this, [this, recipient] { removeRecipient(recipient); });
        row->addWidget(remove);
        list->addLayout(row);
    }
    recipientSearch_ = new QLineEdit;
    recipientSearch_->setObjectName(QStringLiteral("budgetRecipientSearch"));
    recipientSearch_->setInputMethodHints(Qt::ImhNoPredictiveText);
    // The typed text is restored before textChanged is connected, so a redraw does not set off a
    // search while matches_ is still that of the previous drawing.
    recipientSearch_->setText(recipientSearchText_);
    list->addWidget(new AdminField(text("SCHOOL_BUDGET.RECIPIENTS_SEARCH"), recipientSearch_, box));
    // The matches have a layout of their own, so typing replaces only them and leaves the search
    // field, with its focus and cursor, in place.
    matches_ = new QVBoxLayout;
    list->addLayout(matches_);
    connect(recipientSearch_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        recipientSearchText_ = typed;
        showMatches();
    });
    // Fills the matches for the restored text once; after this the signal does it.
    showMatches();
    // The confirmation holds only while the chosen list equals the loaded one, so it cannot stand
    // above unsaved edits.
    if (recipientsSaved_ && !recipientsChanged()) list->addWidget(leadingLine(text("SCHOOL_BUDGET.RECIPIENTS_SAVED"), box));
    recipientsSave_ = new QPushButton(text("COMMON.SAVE"), box);
    recipientsSave_->setObjectName(QStringLiteral("budgetRecipientsSave"));
    recipientsSave_->setEnabled(!loading_ && recipientsChanged());
    connect(recipientsSave_, &QPushButton::clicked, this, &NativeBudgetView::saveRecipients);
    list->addWidget(recipientsSave_, 0, Qt::AlignLeading);
    auto* hint = leadingLine(text(member(*recipients_, "schoolId") && member(*recipients_, "schoolId")->stringValue() ? "SCHOOL_BUDGET.RECIPIENTS_HINT_SCHOOL" : "SCHOOL_BUDGET.RECIPIENTS_HINT_ORGANISATION"), box);
    hint->setForegroundRole(QPalette::PlaceholderText);
    list->addWidget(hint);
    rows_->addWidget(box);
}

// Empties the matches and fills them again for the current text. It runs at each change of the
// text as well as when the section is drawn, hence the check that both the layout and the
// recipients are there.
void NativeBudgetView::showMatches()
{
    if (!matches_ || !recipients_) return;
    // takeAt() gives null once the layout is empty, which ends the loop. It hands over the layout
    // item but not the widget inside, so the two are disposed of separately.
    while (auto* item = matches_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Hidden and detached first, the old widget is gone from view at once, while its
            // deletion waits for the event loop in case one of its events is still being handled.
            widget->deleteLater();
        }
        delete item;
    }
    // Only spaces and tabs are trimmed before deciding whether to search at all.
    const auto typed = recipientSearchText_.toStdString();
    // An empty or blank search shows nothing, not even the "no match" line. Any other text is
    // passed on as typed, outer spaces included.
    if (typed.find_first_not_of(" \t") == std::string::npos) return;
    const auto found = budgetRecipientMatches(reportRows(*recipients_, "candidates"), chosen_, typed);
    if (found.empty()) matches_->addWidget(leadingLine(text("SCHOOL_BUDGET.RECIPIENTS_NO_MATCH"), content_));
    for (const auto& candidate : found) {
        auto* pick = new QPushButton(content_);
        pick->setObjectName(qt("budgetCandidate." + textAt(candidate, "id")));
        // The button has no text of its own, only labels inside, so the name is given to assistive
        // tools here.
        pick->setAccessibleName(qt(textAt(candidate, "name")));
        auto* inside = new QVBoxLayout(pick);
        inside->setContentsMargins(6, 4, 6, 4);
        inside->addWidget(nameOverEmail(candidate, pick, true));
        pick->setFlat(true);
        pick->setEnabled(!loading_);
        connect(pick, &QPushButton::clicked, this, [this, candidate] { chooseRecipient(candidate); });
        matches_->addWidget(pick, 0, Qt::AlignLeading);
    }
}

void NativeBudgetView::settingsPage()
{
    // The right has three states: true enables the switch, false disables it and adds the
    // board-only line, and a missing value disables it without that line.
    const auto* canEdit = member(report_, "canEdit");
    auto* show = new QCheckBox(text("SCHOOL_BUDGET.SHOW_PEOPLE"), content_);
    show->setObjectName(QStringLiteral("budgetShowPeople"));
    // Set before toggled is connected; the other way round, drawing a checked box would start a
    // save.
    show->setChecked(showPeopleBinding());
    show->setEnabled(!loading_ && canEdit && canEdit->boolValue() == true);
    connect(show, &QCheckBox::toggled, this, [this](bool on) { setShowPeopleBinding(on); });
    rows_->addWidget(show);
    rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.SHOW_PEOPLE_HINT"), content_));
    if (canEdit && canEdit->boolValue() == false) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.SETTINGS_BOARD_ONLY"), content_));
    rows_->addWidget(leadingLine(qt(textAt(report_, "updatedBy")), content_));
    rows_->addWidget(leadingLine(qt(textAt(report_, "updatedAt")), content_));
}

bool NativeBudgetView::showPeopleBinding() const { return flagAt(report_, "showPeople"); }

// The switch keeps the report's value until the reload after the save shows the stored one.
void NativeBudgetView::setShowPeopleBinding(bool showPeople) { saveCostSettings(showPeople); }

// Sends the setting in the background and loads the report again when it is stored. Until then
// showPeopleBinding() goes on reading the old report.
void NativeBudgetView::saveCostSettings(bool showPeople)
{
    // Repeats the switch's own conditions, so a call that comes while a load or save runs, or
    // without the right to edit, does nothing.
    if (loading_ || !flagAt(report_, "canEdit")) return;
    loading_ = true;
    // Drawn again from the report: the box shows the stored value, held, until the reload shows the saved one.
    listContent();
    // The task gets copies of scope, month and school, so it reads nothing from the screen while
    // off the main thread. The two QPointers become null if the model or the screen is destroyed
    // meanwhile.
    inBackground([scope = model_.scope(), month = month_, school = school_, showPeople,
                  guard = QPointer<NativeAdminModel>(&model_), screen = QPointer<NativeBudgetView>(this)] {
        auto reply = scope->schoolChatReport("saveCostSettings", month, school, {{"showPeople", AnyValue(showPeople)}});
        // Three outcomes: a failed call gives its own error, a reply without a true saved flag
        // counts as unavailable, and a confirmed save gives no message.
        auto message = !reply ? std::optional<std::string>(userMessage(reply.error()))
                       : flagAt(*reply, "saved") ? std::nullopt
                                                 : std::optional<std::string>(userMessage(unavailableFailure()));
        onMainThread(guard, [screen, message](NativeAdminModel&) {
            if (!screen) return;
            // Cleared before both ways out, so the redraw after an error enables the controls
            // again.
            screen->loading_ = false;
            if (message) {
                screen->error_ = message;
                return screen->listContent();
            }
            screen->load();
        });
    });
}

// Sends the whole chosen list, not the difference, and loads again after a confirmed save.
void NativeBudgetView::saveRecipients()
{
    if (loading_ || !recipientsChanged()) return;
    // The ids are picked by the same test as in sortedIds(), so what is sent is what was compared.
    // An empty list is sent as well when the last recipient was removed.
    AnyValue::Array ids;
    for (const auto& record : chosen_)
        if (const auto* id = member(record, "id"); id && id->stringValue()) ids.push_back(*id);
    loading_ = true;
    recipientsSaved_ = false;
    // Every row's buttons are held as well: an edit made during the save would be lost to its reload.
    listContent();
    inBackground([scope = model_.scope(), month = month_, school = school_, ids = std::move(ids),
                  guard = QPointer<NativeAdminModel>(&model_), screen = QPointer<NativeBudgetView>(this)] {
        auto reply = scope->schoolChatReport("saveBudgetAlertRecipients", month, school, {{"staffIds", AnyValue(ids)}});
        const bool saved = reply && flagAt(*reply, "saved");
        onMainThread(guard, [screen, saved](NativeAdminModel&) {
            if (!screen) return;
            screen->loading_ = false;
            // A refused save keeps the edited list, so it can be saved again.
            if (!saved) {
                screen->error_ = screen->l10n_.text("SCHOOL_BUDGET.SAVE_ERROR");
                return screen->listContent();
            }
            screen->load();
            screen->recipientsSaved_ = true;
        });
    });
}

// Takes the unseen ids from the report as loaded, so an alert that arrived later is not marked.
// With none left no request is made.
void NativeBudgetView::acknowledgeAlerts()
{
    const auto ids = unseenAlertIds(reportRows(report_, "alerts"));
    if (loading_ || ids.empty()) return;
    loading_ = true;
    listContent();
    inBackground([scope = model_.scope(), month = month_, school = school_, ids, guard = QPointer<NativeAdminModel>(&model_),
                  screen = QPointer<NativeBudgetView>(this)] {
        // The ids were copied into the task, so a new report on the main thread does not change
        // the batch being sent.
        auto done = acknowledgeBudgetAlerts(*scope, month, school, ids);
        auto message = done ? std::optional<std::string>() : std::optional<std::string>(userMessage(done.error()));
        onMainThread(guard, [screen, message](NativeAdminModel&) {
            if (!screen) return;
            screen->loading_ = false;
            // A refused batch leaves the list as loaded: nothing shows as seen before the reload.
            if (message) {
                screen->error_ = message;
                return screen->listContent();
            }
            screen->load();
        });
    });
}

} // namespace Korvane::Admin
