/*
 * Draws the budget screen with its editor and history sheets, and makes their backend calls. A
 * choice of month, school or page leads to load(), which fetches in the background and hands the
 * reply to the main thread, where rebuild() draws the rows anew from the stored report and sync()
 * sets what is enabled. While loading_ is set, the saves, the person search and both sheets refuse
 * to start, and generation_ lets only the newest load deliver. A successful save is followed by a
 * new load instead of a change to the rows.
 */
#include "Korvane/Admin/Budget/BudgetScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/RecentMonths.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Pricing/ModelPricing.h"
#include "Korvane/Records/GroupRecords.h"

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

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Null means that the key is missing; a key that holds a null value still gives a pointer, and
// addBudgetCard relies on the difference. The pointer reaches into the map, so it is valid only
// while that entry stays in place.
const AnyValue* member(const BudgetMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}
// Missing, non-text and empty values all come back as the empty text. Where the difference
// matters, as with a school's id, callers ask member() and stringValue() as well.
std::string textAt(const BudgetMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}
// Only a Boolean true counts, so a missing flag hides or blocks whatever depends on it.
bool flagAt(const BudgetMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->boolValue() == true;
}
const BudgetMap* mapAt(const BudgetMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value ? value->mapValue() : nullptr;
}
QString q(const std::string& text) { return QString::fromStdString(text); }

// A count as its digits, else an em dash.
QString countText(const AnyValue* value)
{
    // The Boolean test comes before the numeric reads, so a flag in the place of a count shows the
    // dash instead of a number.
    if (!value || value->boolValue()) return QStringLiteral("\u2014");
    if (const auto whole = value->intValue()) return QString::number(*whole);
    if (const auto number = value->doubleValue(); number && std::isfinite(*number)) return QString::number(*number);
    return QStringLiteral("\u2014");
}


std::string currentMonth()
{
    return monthKey(std::chrono::system_clock::now(), UserCalendar{}).value_or("2026-01");
}

// The name wins; the initials stand in where the record has no name, and the result is empty when
// it has neither.
std::string personTitle(const BudgetMap& record)
{
    if (const auto name = textAt(record, "name"); !name.empty()) return name;
    return textAt(record, "initials");
}

} // namespace

// ---- editor ----

BudgetEditor::BudgetEditor(NativeAdminModel& model, L10n& l10n, QString title, BudgetMap target, std::string school,
                           std::string month, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), target_(std::move(target)), school_(std::move(school)), month_(std::move(month))
{
    setObjectName(QStringLiteral("budgetEditor"));
    setWindowTitle(q(l10n_.text("SCHOOL_BUDGET.EDIT")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(leadingLine(title, this, true));
    auto* form = new QFormLayout;
    // The field starts from the same text that hasChanges() compares with, so an untouched sheet
    // counts as unchanged.
    amount_ = new QLineEdit(q(budgetAmountText(member(target_, "budgetCents"))), this);
    amount_->setObjectName(QStringLiteral("budgetAmount"));
    from_ = new QLineEdit(q(month_), this);
    from_->setObjectName(QStringLiteral("budgetFrom"));
    from_->setPlaceholderText(QStringLiteral("YYYY-MM"));
    reason_ = new QPlainTextEdit(this);
    reason_->setObjectName(QStringLiteral("budgetReason"));
    // Capped at about five lines of its own font, so a long reason scrolls instead of stretching
    // the sheet.
    reason_->setMaximumHeight(reason_->fontMetrics().lineSpacing() * 5 + 12);
    const auto note = [this](std::string_view key) {
        auto* label = new QLabel(q(l10n_.text(key)), this);
        label->setWordWrap(true);
        label->setForegroundRole(QPalette::PlaceholderText);
        auto small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        return label;
    };
    form->addRow(q(l10n_.text("SCHOOL_BUDGET.BUDGET")), amount_);
    form->addRow(QString(), note("SCHOOL_BUDGET.EMPTY_FOLLOWS"));
    form->addRow(q(l10n_.text("SCHOOL_BUDGET.APPLIES_FROM")), from_);
    form->addRow(QString(), note("SCHOOL_BUDGET.APPLIES_NOTE"));
    form->addRow(q(l10n_.text("SCHOOL_BUDGET.REASON")), reason_);
    layout->addLayout(form);
    error_ = errorLine(this);
    error_->setObjectName(QStringLiteral("budgetEditorError"));
    error_->hide();
    layout->addWidget(error_);
    progress_ = runningBar(this);
    layout->addWidget(progress_);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(q(l10n_.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("budgetSave"));
    close_ = buttons->addButton(q(l10n_.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    close_->setObjectName(QStringLiteral("budgetClose"));
    layout->addWidget(buttons);
    // Accept is handled here: the sheet closes only after the backend took the change.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(save_, &QPushButton::clicked, this, &BudgetEditor::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The fields are connected last, and sync() then runs once by hand, because it touches the
    // buttons, the bar and all three inputs, which must exist by then. That first run leaves Save
    // disabled, since nothing has changed yet.
    connect(amount_, &QLineEdit::textChanged, this, &BudgetEditor::sync);
    connect(from_, &QLineEdit::textChanged, this, &BudgetEditor::sync);
    connect(reason_, &QPlainTextEdit::textChanged, this, &BudgetEditor::sync);
    sync();
}

// Works the request out anew from what is typed, so the same check decides whether Save is enabled
// and what save() sends. No value means that the input cannot be sent as it stands.
std::optional<BudgetMap> BudgetEditor::change() const
{
    return budgetChangeRequest(target_, amount_->text().toStdString(), from_->text().toStdString(),
                               reason_->toPlainText().toStdString());
}

// Compares the raw text, not the amount it stands for: "12.50" over a stored 1250 counts as a
// change, since the field began as "12.5". A reason alone counts as well.
bool BudgetEditor::hasChanges() const
{
    return amount_->text().toStdString() != budgetAmountText(member(target_, "budgetCents")) || from_->text().toStdString() != month_ ||
           !reason_->toPlainText().isEmpty();
}

void BudgetEditor::sync()
{
    // Save needs all three: no save running, something changed, and a request that can be built.
    save_->setEnabled(!saving_ && hasChanges() && change().has_value());
    close_->setEnabled(!saving_);
    progress_->setVisible(saving_);
    amount_->setEnabled(!saving_);
    from_->setEnabled(!saving_);
    reason_->setEnabled(!saving_);
}

void BudgetEditor::reject()
{
    // Escape and the window's close button too: never while a save runs, and typed input only after asking.
    if (saving_ || question_) return;
    // closing_ is set once the sheet may go without a question, after a confirmed discard or a
    // successful save.
    if (closing_ || !hasChanges()) return QDialog::reject();
    question_ = discardQuestion(this, q(l10n_.text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE")), q(l10n_.text("COMMON.CLOSE")),
                                q(l10n_.text("COMMON.CANCEL")), [this] {
                                    closing_ = true;
                                    // Queued, so the sheet closes after the question's own handler
                                    // has returned. It calls QDialog::reject directly, because the
                                    // override above would stop again if question_ were still set
                                    // at that moment.
                                    QMetaObject::invokeMethod(this, [this] { QDialog::reject(); }, Qt::QueuedConnection);
                                },
                                QStringLiteral("budgetEditor"));
    question_->open();
}

void BudgetEditor::save()
{
    auto payload = change();
    // Tested here even though sync() disables the button: an empty payload must not be
    // dereferenced below, and a second click must not start a second save.
    if (saving_ || !payload) return;
    saving_ = true;
    error_->hide();
    sync();
    // Everything the worker needs is copied or moved in, because it must not read the widgets. The
    // two guarded pointers are only passed along and are looked at on the main thread, where the
    // sheet may be gone by the time the reply comes.
    inBackground([scope = model_.scope(), month = month_, school = school_, payload = std::move(*payload),
                  guard = QPointer<NativeAdminModel>(&model_), sheet = QPointer<BudgetEditor>(this)] {
        auto reply = schoolBudgetCall(*scope, "saveSchoolBudget", month, school, payload);
        const bool saved = reply && flagAt(*reply, "saved");
        // A reply that does not say it saved counts as the service being unavailable.
        const auto message = saved ? std::string() : userMessage(reply ? unavailableFailure() : reply.error());
        onMainThread(guard, [sheet, saved, message](NativeAdminModel&) {
            if (!sheet) return;
            sheet->saving_ = false;
            if (saved) {
                sheet->closing_ = true;
                Q_EMIT sheet->saved();
                sheet->accept();
                return;
            }
            // The sheet stays with everything typed, so the administrator can correct and retry.
            sheet->error_->setText(q(message));
            sheet->error_->show();
            sheet->sync();
        });
    });
}

// ---- screen ----

BudgetScreen::BudgetScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), month_(currentMonth())
{
    setObjectName(QStringLiteral("budgetScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaledFont(leadingLine(text("SCHOOL_BUDGET.PAGE_TITLE"), this, true), 1.15));
    layout->addWidget(leadingLine(text("SCHOOL_BUDGET.COST_NOTICE"), this));

    auto* pickers = new QFormLayout;
    months_ = new QComboBox(this);
    months_->setObjectName(QStringLiteral("budgetMonth"));
    fillRecentMonths(*months_, l10n_, month_);
    pickers->addRow(text("SCHOOL_BUDGET.MONTH"), months_);

    schools_ = new QComboBox(this);
    schools_->setObjectName(QStringLiteral("budgetSchool"));
    // The entry for all schools carries an empty id, which is what school_ then holds; only users
    // who may choose all schools get it.
    if (canChooseAllSchools()) schools_->addItem(text("ADMIN.ALL_SCHOOLS"), QString());
    for (const auto& school : model_.schools()) schools_->addItem(q(school.name), q(school.id));
    // The model's own school is taken where it has one, or where the user may choose all schools,
    // in which case it may be empty. Otherwise the first listed school is used, and the empty text
    // if there is none.
    school_ = canChooseAllSchools() || !model_.schoolID().empty() ? model_.schoolID()
              : model_.schools().empty()                         ? std::string()
                                                                 : model_.schools().front().id;
    // findData gives -1 for an id that is not listed, which would leave the box blank, so the
    // index is held at 0 or above.
    schools_->setCurrentIndex(std::max(0, schools_->findData(q(school_))));
    pickers->addRow(text("ADMIN.SCHOOL"), schools_);

    pages_ = new QComboBox(this);
    pages_->setObjectName(QStringLiteral("budgetPage"));
    // The box shows the translated label and carries the key, which is what page_ holds and what
    // rebuild() branches on.
    for (const auto& page : budgetPages()) pages_->addItem(text(page.labelKey), q(std::string(page.key)));
    pickers->addRow(text("SCHOOL_BUDGET.TAB"), pages_);
    layout->addLayout(pickers);

    status_ = runningBar(this, QStringLiteral("budgetProgress"));
    layout->addWidget(status_);
    errorLabel_ = leadingLine(QString(), this);
    errorLabel_->setObjectName(QStringLiteral("budgetError"));
    errorLabel_->setStyleSheet(QStringLiteral("color: #c62828;"));
    layout->addWidget(errorLabel_);

    // Kept outside the rebuilt rows, so a reload never drops what is typed.
    personSearch_ = new QWidget(this);
    auto* search = new QHBoxLayout(personSearch_);
    search->setContentsMargins(0, 0, 0, 0);
    search->addWidget(new QLabel(text("SCHOOL_BUDGET.EMAIL"), personSearch_));
    email_ = new QLineEdit(personSearch_);
    email_->setObjectName(QStringLiteral("budgetPersonEmail"));
    search->addWidget(email_, 1);
    find_ = new QPushButton(text("SCHOOL_BUDGET.FIND"), personSearch_);
    find_->setObjectName(QStringLiteral("budgetFindPerson"));
    search->addWidget(find_);
    layout->addWidget(personSearch_);
    connect(email_, &QLineEdit::textChanged, this, &BudgetScreen::sync);
    // Return reaches findPerson() even while the button is disabled, which is why that method
    // tests the address and loading_ itself.
    connect(email_, &QLineEdit::returnPressed, this, &BudgetScreen::findPerson);
    connect(find_, &QPushButton::clicked, this, &BudgetScreen::findPerson);

    content_ = new QWidget(this);
    rows_ = new QVBoxLayout(content_);
    layout->addWidget(wrappingScrollArea(this, content_), 1);

    // activated fires only for a choice made by the user. Setting the index in code, as
    // choosePage() does, therefore does not start a second load.
    connect(months_, &QComboBox::activated, this, [this](int index) { chooseMonth(months_->itemData(index).toString().toStdString()); });
    connect(schools_, &QComboBox::activated, this, [this](int index) {
        school_ = schools_->itemData(index).toString().toStdString();
        load();
    });
    connect(pages_, &QComboBox::activated, this, [this](int index) { choosePage(pages_->itemData(index).toString().toStdString()); });
    // Drawn once before loading, because load() returns without drawing when the month is not
    // valid.
    rebuild();
    load();
}

QString BudgetScreen::text(std::string_view key, const std::map<std::string, std::string, std::less<>>& values) const
{
    return q(l10n_.text(key, values));
}

// Decides both whether the entry for all schools exists and whether an empty school is accepted at
// the start.
bool BudgetScreen::canChooseAllSchools() const { return model_.canOpen() && (model_.hasRole("super") || model_.hasRole("badmin")); }

void BudgetScreen::choosePage(const std::string& page)
{
    page_ = page;
    // Keeps the box in step when the page is chosen from code and not through the picker.
    pages_->setCurrentIndex(std::max(0, pages_->findData(q(page))));
    load();
}

void BudgetScreen::chooseMonth(const std::string& month)
{
    month_ = month;
    load();
}

// Takes the decimal text under the key with "Exact" added, so "measuredEurExact" for
// "measuredEur", and falls back to the plain number when that text is missing or cannot be parsed.
// If neither yields an amount, the label for an unknown one is shown, so a missing figure does not
// read as zero.
QString BudgetScreen::euros(const BudgetMap& record, std::string_view key) const
{
    const auto locale = TranslationLanguage::platformForm(l10n_.language()->value());
    std::optional<Decimal> amount;
    if (const auto* exact = member(record, std::string(key) + "Exact"); exact && exact->stringValue())
        amount = Decimal::parse(*exact->stringValue());
    if (!amount) {
        // A plain number: its shortest exact text, so what is shown is what was sent.
        const auto* value = member(record, key);
        if (const auto whole = value ? value->intValue() : std::nullopt) amount = Decimal::fromInteger(*whole);
        else if (const auto number = value ? value->doubleValue() : std::nullopt; number && std::isfinite(*number)) {
            // A number too long for the buffer, such as 1e100 written out in full, gives an error
            // and leaves the amount unknown; it is not cut short.
            char buffer[64];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, *number, std::chars_format::fixed);
            if (written.ec == std::errc()) amount = Decimal::parse(std::string_view(buffer, written.ptr));
        }
    }
    if (!amount) return text("SCHOOL_BUDGET.UNKNOWN");
    return q(formattedCurrencyAmount(*amount, "EUR", locale));
}

// budgetAmountText turns the cents into a euro text before parsing, so 1250.5 is shown from
// "12.505" and no binary division takes part. A null or missing budget gives an empty text and
// with it the label for not set, whereas a stored 0 gives "0" and is parsed like other amounts.
QString BudgetScreen::cents(const AnyValue* value) const
{
    const auto plain = budgetAmountText(value);
    const auto amount = plain.empty() ? std::nullopt : Decimal::parse(plain);
    if (!amount) return text("SCHOOL_BUDGET.NOT_SET");
    return q(formattedCurrencyAmount(*amount, "EUR", TranslationLanguage::platformForm(l10n_.language()->value())));
}

void BudgetScreen::load()
{
    if (!isBudgetMonth(month_)) return;
    // A load asked for while one runs supersedes it (its reply is dropped by the generation), so what
    // is shown is never older than the last request.
    const auto token = ++generation_;
    loading_ = true;
    error_.reset();
    // The old report is dropped before the rows are drawn, so figures of the previous month or
    // school do not stand under the new choice while the call runs.
    report_.clear();
    extras_.clear();
    rebuild();
    std::string part;
    for (const auto& page : budgetPages())
        if (page.key == page_) part = std::string(page.part);
    // Cleared after the rebuild, so a recipients box may still be on screen with no list behind
    // it; showMatches() tests for that.
    recipients_.reset();
    recipientsFailed_ = false;
    recipientsSaved_ = false;
    // extraError is kept apart from the report's own failure, because the report is still shown
    // when only the extra calls fail. recipients stays unset when they were not asked for, which
    // is different from a call that failed.
    struct Loaded {
        AdminResult<BudgetMap> report;
        BudgetMap extras;
        std::optional<std::string> extraError;
        std::optional<AdminResult<BudgetMap>> recipients;
    };
    // Page, month and school are captured as values and compared with the screen's again when the
    // reply arrives; the token tells whether this load is still the newest.
    inBackground([scope = model_.scope(), page = page_, month = month_, school = school_, part, token,
                  guard = QPointer<NativeAdminModel>(&model_), screen = QPointer<BudgetScreen>(this)] {
        BudgetMap extra;
        if (!part.empty()) extra["part"] = AnyValue(part);
        // The chat page's counts come from the chat report, every other page from the budget report.
        const auto callable = page == "chat" ? "getSchoolChatReport" : "getSchoolBudgetReport";
        // Shared, so the closure for the main thread can carry it by pointer and still move the
        // report out of it at the end.
        auto loaded = std::make_shared<Loaded>(Loaded{schoolBudgetCall(*scope, callable, month, school, extra), {}, {}, {}});
        // The follow-up calls run one after another on the same worker, and only once the main
        // report has arrived, so a failing service is asked just once.
        if (loaded->report && page == "alerts" && scope->services.edition.value() == DesktopBrand::school)
            loaded->recipients = schoolBudgetCall(*scope, "getSchoolBudgetReport", month, school, {{"part", AnyValue("recipients")}});
        if (loaded->report && page == "overview") {
            auto trend = schoolBudgetCall(*scope, "getSchoolBudgetReport", month, school, {{"part", AnyValue("trend")}});
            // A failed trend call skips this one and passes its own error on, so the message below
            // comes from the first call that failed.
            auto perUse = trend ? schoolBudgetCall(*scope, "getSchoolBudgetReport", month, school, {{"part", AnyValue("modelCosts")}})
                                : AdminResult<BudgetMap>(std::unexpected(trend.error()));
            if (!trend || !perUse) loaded->extraError = userMessage(!trend ? trend.error() : perUse.error());
            else {
                loaded->extras = *trend;
                // Trend and model costs go into one map under separate keys, and buildOverview()
                // reads "trend", "chat" and "image" from it. A missing "chat" or "image" becomes
                // an empty list.
                loaded->extras["chat"] = perUse->contains("chat") ? perUse->at("chat") : AnyValue(AnyValue::Array{});
                loaded->extras["image"] = perUse->contains("image") ? perUse->at("image") : AnyValue(AnyValue::Array{});
            }
        }
        onMainThread(guard, [screen, loaded, page, month, school, token](NativeAdminModel&) {
            // Tested before loading_ is touched: an overtaken reply must not end the waiting state
            // of the load that replaced it.
            if (!screen || screen->generation_ != token) return;
            screen->loading_ = false;
            // A reply for a page, month or school chosen before is not this screen's any more.
            if (screen->page_ != page || screen->month_ != month || screen->school_ != school) return screen->load();
            if (loaded->recipients) {
                const auto& recipients = *loaded->recipients;
                // Three outcomes: a failed call marks the recipients as unavailable, a proper list
                // fills both the loaded state and the editable copy, and any other reply leaves
                // recipients_ unset, so that no box is drawn.
                if (!recipients) screen->recipientsFailed_ = true;
                else if (const auto list = recipients->find("recipients"); list != recipients->end() && list->second.arrayValue()) {
                    screen->recipients_ = *recipients;
                    screen->chosen_ = reportRows(*recipients, "recipients");
                }
            }
            if (!loaded->report) screen->error_ = userMessage(loaded->report.error());
            else {
                screen->report_ = std::move(*loaded->report);
                screen->extras_ = std::move(loaded->extras);
                // The rows of the main report appear together with the message about a failed
                // extra call; without such a failure this leaves the error empty.
                screen->error_ = loaded->extraError;
            }
            screen->rebuild();
        });
    });
}

// Sets only what lives outside the rebuilt rows. Buttons inside them get their state when
// rebuild() creates them, so an action that sets loading_ without a rebuild has to disable its own
// button or rely on the test of loading_ at the next click.
void BudgetScreen::sync()
{
    status_->setVisible(loading_);
    errorLabel_->setText(q(error_.value_or("")));
    errorLabel_->setVisible(error_.has_value());
    months_->setEnabled(!loading_);
    schools_->setEnabled(!loading_);
    pages_->setEnabled(!loading_);
    personSearch_->setVisible(page_ == "people");
    find_->setEnabled(!loading_ && email_->text().contains(u'@'));
}

void BudgetScreen::rebuild()
{
    // These point into the rows that are about to go, so they are cleared first; the builders of
    // the alerts page set them again.
    acknowledge_ = nullptr;
    recipientSearch_ = nullptr;
    matches_ = nullptr;
    recipientsSave_ = nullptr;
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Out of the tree at once, so nothing finds the old rows before they are deleted.
            widget->hide();
            widget->setParent(nullptr);
            // Deferred, since a rebuild can be started by a click on one of these very buttons,
            // for example the one that removes a recipient, while its handler is still running.
            widget->deleteLater();
        }
        delete item;
    }
    // Only an explicit false shows the notice; a report without the key, such as the cleared one
    // during a load, stays silent.
    if (const auto* available = member(report_, "usageAvailable"); available && available->boolValue() == false)
        rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.UNAVAILABLE"), content_));
    if (page_ == "overview") buildOverview();
    else if (page_ == "people") buildPeople();
    else if (page_ == "alerts") buildAlerts();
    else if (page_ == "settings") buildSettings();
    else if (page_ == "chat") buildChat();
    rows_->addStretch();
    sync();
}

// A usage record's lines: its label in bold, then what it measured, its requests and, when some
// had no price, how many.
void BudgetScreen::addMeasuredLines(QVBoxLayout* into, QWidget* parent, const QString& label, const BudgetMap& record)
{
    auto* block = new QWidget(parent);
    block->setProperty("measuredLines", true);
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 2, 0, 4);
    lines->setSpacing(1);
    lines->addWidget(leadingLine(label, block, true));
    lines->addWidget(leadingLine(text("SCHOOL_BUDGET.MEASURED") + QStringLiteral(": ") + euros(record, "measuredEur"), block));
    lines->addWidget(leadingLine(text("SCHOOL_BUDGET.REQUESTS") + QStringLiteral(": ") + countText(member(record, "requests")), block));
    if (const auto* unpriced = member(record, "unpriced"); !record.empty() && unpriced && unpriced->numberValue() &&
                                                         !unpriced->boolValue() && *unpriced->numberValue() >= 1)
        lines->addWidget(leadingLine(text("SCHOOL_BUDGET.UNPRICED", {{"count", countText(unpriced).toStdString()}}), block));
    into->addWidget(block);
}

// Draws one budget: the organisation's, with an empty school, or that of one school. The figures
// also become the target of Edit and History, so whatever else the report sent along with them
// reaches the editor.
void BudgetScreen::addBudgetCard(QVBoxLayout* into, const QString& title, const BudgetMap& figures, const std::string& scope,
                                 const std::string& school, bool canEdit)
{
    auto* card = new QGroupBox(title, content_);
    card->setObjectName(q("budgetCard." + (scope == "organisation" ? std::string("organisation") : school)));
    auto* form = new QFormLayout(card);
    form->addRow(text("SCHOOL_BUDGET.MEASURED"), leadingLine(euros(figures, "measuredEur"), card));
    form->addRow(text("SCHOOL_BUDGET.REQUESTS"), leadingLine(countText(member(figures, "requests")), card));
    if (const auto* unpriced = member(figures, "unpriced"); unpriced && unpriced->intValue().value_or(0) >= 1)
        form->addRow(leadingLine(text("SCHOOL_BUDGET.UNPRICED", {{"count", countText(unpriced).toStdString()}}), card));
    form->addRow(text("SCHOOL_BUDGET.BUDGET"), leadingLine(cents(member(figures, "budgetCents")), card));
    form->addRow(text("SCHOOL_BUDGET.REMAINING"), leadingLine(euros(figures, "remainingEur"), card));
    // The basis line needs both: a budget whose source is the accounts, and a report that lets
    // people be shown.
    if (textAt(figures, "budgetSource") == "accounts" && flagAt(report_, "showPeople"))
        form->addRow(leadingLine(text("SCHOOL_BUDGET.BASIS_ACCOUNTS", {{"count", countText(member(figures, "accounts")).toStdString()}}), card));
    // Worked out on the spot from measured euros and budget cents: 45 euros against 5000 cents
    // give 90 and the line for a near limit, 50 euros give 100 and the one for an exceeded budget.
    // Below 50 percent there is no line.
    if (const auto level = budgetAlertLevel(member(figures, "measuredEur"), member(figures, "budgetCents"))) {
        auto* note = leadingLine(*level == 100 ? text("SCHOOL_BUDGET.EXCEEDED")
                                        : text("SCHOOL_BUDGET.NEAR_LIMIT", {{"percent", std::to_string(*level)}}),
                          card);
        note->setStyleSheet(*level == 100 ? QStringLiteral("color: #c62828;") : QStringLiteral("color: #e65100;"));
        form->addRow(note);
    }
    // A school's card without an id gets no buttons, as there would be no school to name in the
    // call.
    if (canEdit && (scope == "organisation" || !school.empty())) {
        auto target = figures;
        target["scope"] = AnyValue(scope);
        const auto* set = member(figures, "setCents");
        // The editor starts from "setCents" where the report has that key, even when it holds
        // null: the field is then empty although the card may show an amount. Only without the key
        // does it start from the budget shown.
        target["budgetCents"] = set ? *set : (member(figures, "budgetCents") ? *member(figures, "budgetCents") : AnyValue());
        auto* edit = new QPushButton(text("SCHOOL_BUDGET.EDIT"), card);
        edit->setObjectName(q("budgetEdit." + (scope == "organisation" ? std::string("organisation") : school)));
        edit->setEnabled(!loading_);
        // this-> is needed, because the local button is also called edit and hides the method.
        // Title, target and school are captured as copies, since the report may be replaced before
        // the click.
        connect(edit, &QPushButton::clicked, this, [this, title, target, school] { this->edit(title, target, school); });
        auto* history = new QPushButton(text("SCHOOL_BUDGET.HISTORY"), card);
        history->setObjectName(q("budgetHistory." + (scope == "organisation" ? std::string("organisation") : school)));
        history->setEnabled(!loading_);
        connect(history, &QPushButton::clicked, this, [this, target, school] { showHistory(target, school); });
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(edit);
        buttons->addWidget(history);
        buttons->addStretch(1);
        form->addRow(buttons);
    }
    into->addWidget(card);
}

void BudgetScreen::buildOverview()
{
    if (flagAt(report_, "showPeople")) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.COMPUTED_NOTE"), content_));
    if (const auto* organisation = mapAt(report_, "organisation"))
        addBudgetCard(rows_, text("SCHOOL_BUDGET.ORGANISATION"), *organisation, "organisation", "",
                      flagAt(report_, "canEditOrganisation"));
    // Rows without a text id are still drawn, but cannot be edited whatever the report's "canEdit"
    // says.
    for (const auto& row : reportRows(report_, "rows")) {
        const auto name = textAt(row, "schoolName");
        const auto* id = member(row, "schoolId");
        const bool hasID = id && id->stringValue();
        addBudgetCard(rows_, name.empty() ? text("AI_USAGE.UNASSIGNED_SCHOOL") : q(name), row, "school",
                      textAt(row, "schoolId"), flagAt(report_, "canEdit") && hasID);
    }
    // The trend and model boxes are drawn in any case, and stay empty while the extras are loading
    // or after they failed.
    auto* trend = new QGroupBox(text("SCHOOL_BUDGET.TREND"), content_);
    trend->setObjectName(QStringLiteral("budgetTrend"));
    auto* trendRows = new QVBoxLayout(trend);
    const auto locale = TranslationLanguage::platformForm(l10n_.language()->value());
    for (const auto& row : reportRows(extras_, "trend"))
        addMeasuredLines(trendRows, trend, q(monthLabel(textAt(row, "month"), locale, UserCalendar{})), row);
    rows_->addWidget(trend);
    auto* models = new QGroupBox(text("SCHOOL_BUDGET.PER_MODEL"), content_);
    models->setObjectName(QStringLiteral("budgetModels"));
    auto* modelRows = new QVBoxLayout(models);
    for (const auto& row : reportRows(report_, "models"))
        addMeasuredLines(modelRows, models, q(textAt(row, "provider") + " \u00b7 " + textAt(row, "model")), row);
    auto* perUse = new QFormLayout;
    // The cost per use comes from the extras and the totals above from the report itself, so these
    // rows can be missing while the totals are there.
    for (const char* kind : {"chat", "image"})
        for (const auto& row : reportRows(extras_, kind)) perUse->addRow(q(textAt(row, "model")), leadingLine(euros(row, "perUseEur"), models));
    modelRows->addLayout(perUse);
    rows_->addWidget(models);
    if (const auto* check = mapAt(report_, "invoiceCheck")) {
        auto* invoice = new QGroupBox(content_);
        invoice->setObjectName(QStringLiteral("budgetInvoiceCheck"));
        auto* invoiceForm = new QFormLayout(invoice);
        invoiceForm->addRow(text("SCHOOL_BUDGET.INVOICE_CHECK"), leadingLine(euros(*check, "invoiceEur"), invoice));
        invoiceForm->addRow(text("SCHOOL_BUDGET.MEASURED"), leadingLine(euros(*check, "measuredEur"), invoice));
        invoiceForm->addRow(leadingLine(q(textAt(*check, "asOf")), invoice));
        rows_->addWidget(invoice);
    }
    if (const auto* measured = member(report_, "measuredAt"); measured && measured->stringValue())
        rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.UPDATED", {{"date", *measured->stringValue()}}), content_));
    // The rate is written with Qt's default of six significant digits: 0.9234567 reads 0.923457.
    if (const auto* rate = member(report_, "usdToEur"); rate && rate->numberValue())
        rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.RATE", {{"rate", QString::number(*rate->numberValue()).toStdString()},
                                                          {"date", textAt(report_, "rateDate")}}),
                              content_));
}

void BudgetScreen::buildPeople()
{
    static const std::map<std::string, const char*, std::less<>> roleLabels{
        {"leerling", "SCHOOL_BUDGET.ROLE_LEERLING"}, {"medewerker", "SCHOOL_BUDGET.ROLE_MEDEWERKER"}, {"docent", "SCHOOL_BUDGET.ROLE_DOCENT"}};
    static const std::map<std::string, const char*, std::less<>> rolePlurals{
        {"medewerker", "SCHOOL_BUDGET.ROLE_PLURAL_MEDEWERKER"}, {"docent", "SCHOOL_BUDGET.ROLE_PLURAL_DOCENT"}};
    rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.INITIALS_NOTE"), content_));
    if (flagAt(report_, "truncated")) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.PEOPLE_TRUNCATED"), content_));
    if (const auto* defaults = mapAt(report_, "roleDefaults")) {
        // The school edition shows both roles, any other edition only "medewerker". Each name
        // listed here must have an entry in rolePlurals, as at() throws for a missing one.
        const auto roles = model_.services().edition.value() == DesktopBrand::school
                               ? std::vector<std::string>{"medewerker", "docent"}
                               : std::vector<std::string>{"medewerker"};
        // Stands in for a level that the report lacks, so section() still draws its box, only
        // without rows.
        const BudgetMap none;
        const auto* organisation = mapAt(*defaults, "organisation");
        // One section per level: the organisation's defaults, and the chosen school's, which may
        // follow the organisation's.
        const auto section = [&](const QString& title, const BudgetMap& values, const std::string& scope, bool canEdit,
                                 const std::string& school, const char* name) {
            auto* box = new QGroupBox(title, content_);
            box->setObjectName(QString::fromLatin1(name));
            auto* list = new QVBoxLayout(box);
            for (const auto& role : roles) {
                const auto* record = mapAt(values, role);
                if (!record) continue;
                const auto label = text(rolePlurals.at(role));
                QString value;
                const auto* own = member(*record, "budgetCents");
                // The role's own number wins, including 0. A school without one shows the
                // organisation's amount as the one it follows, and only when that is missing too
                // does the line say not set. With 1200 cents for the organisation and null for the
                // school, the school's line says that it follows 12 euros.
                const auto* inherited = organisation && mapAt(*organisation, role) ? member(*mapAt(*organisation, role), "budgetCents") : nullptr;
                if (own && own->numberValue() && !own->boolValue()) value = cents(own);
                else if (scope == "schoolRole" && inherited && inherited->numberValue() && !inherited->boolValue())
                    value = text("SCHOOL_BUDGET.FOLLOWS_ORGANISATION", {{"amount", cents(inherited).toStdString()}});
                else value = text("SCHOOL_BUDGET.NOT_SET");
                list->addWidget(leadingLine(label + QStringLiteral(": ") + value, box));
                if (!canEdit) continue;
                // The record is copied and scope and role are written over it, as these two say
                // which default is meant; the rest of the record travels along to the editor.
                auto target = *record;
                target["scope"] = AnyValue(scope);
                target["role"] = AnyValue(role);
                auto* buttons = new QHBoxLayout;
                auto* edit = new QPushButton(text("SCHOOL_BUDGET.EDIT"), box);
                edit->setObjectName(q("budgetEditRole." + scope + "." + role));
                edit->setEnabled(!loading_);
                connect(edit, &QPushButton::clicked, this, [this, label, target, school] { this->edit(label, target, school); });
                auto* history = new QPushButton(text("SCHOOL_BUDGET.HISTORY"), box);
                history->setEnabled(!loading_);
                connect(history, &QPushButton::clicked, this, [this, target, school] { showHistory(target, school); });
                buttons->addWidget(edit);
                buttons->addWidget(history);
                buttons->addStretch(1);
                list->addLayout(buttons);
            }
            if (model_.services().edition.value() == DesktopBrand::school && scope == "role")
                list->addWidget(leadingLine(text("SCHOOL_BUDGET.PUPILS_HINT"), box));
            rows_->addWidget(box);
        };
        // The organisation's section passes an empty school, so its edits and histories are not
        // tied to the school in the picker.
        section(text("SCHOOL_BUDGET.ROLE_DEFAULTS"), organisation ? *organisation : none, "role",
                flagAt(report_, "canEditOrganisationDefaults"), "", "budgetRoleDefaults");
        // The school's section needs a text id, since its edits are made for that school and not
        // for the one in the picker.
        if (const auto* school = mapAt(*defaults, "school"); school && member(*school, "schoolId") && member(*school, "schoolId")->stringValue()) {
            const auto* budgets = mapAt(*school, "budgets");
            section(text("SCHOOL_BUDGET.ROLE_DEFAULTS_SCHOOL", {{"school", textAt(*school, "schoolName")}}), budgets ? *budgets : none,
                    "schoolRole", true, textAt(*school, "schoolId"), "budgetSchoolRoleDefaults");
        }
    }
    const auto people = reportRows(report_, "people");
    for (std::size_t i = 0; i < people.size(); ++i) {
        const auto& person = people[i];
        auto* box = new QGroupBox(q(personTitle(person) + " \u00b7 " + textAt(person, "schoolName")), content_);
        box->setObjectName(q("budgetPerson." + std::to_string(i)));
        auto* form = new QFormLayout(box);
        form->addRow(text("SCHOOL_BUDGET.MEASURED"), leadingLine(euros(person, "measuredEur"), box));
        form->addRow(text("SCHOOL_BUDGET.REQUESTS"), leadingLine(countText(member(person, "requests")), box));
        if (const auto* unpriced = member(person, "unpriced"); unpriced && unpriced->numberValue() && !unpriced->boolValue() &&
                                                               *unpriced->numberValue() >= 1)
            form->addRow(leadingLine(text("SCHOOL_BUDGET.UNPRICED", {{"count", countText(unpriced).toStdString()}}), box));
        const auto role = textAt(person, "role");
        const auto label = roleLabels.find(role);
        form->addRow(text("SCHOOL_BUDGET.ROLE"), leadingLine(label == roleLabels.end() ? QStringLiteral("\u2014") : text(label->second), box));
        // Pupils get a fixed line instead of a budget, and no buttons; findPerson() turns them
        // away by the same role.
        const bool pupil = role == "leerling";
        form->addRow(text("SCHOOL_BUDGET.BUDGET"),
                     leadingLine(pupil ? text("SCHOOL_BUDGET.NO_PUPIL_BUDGET") : cents(member(person, "budgetCents")), box));
        const auto* exception = mapAt(person, "exception");
        // Editing needs the "exception" map as well as a text uid: the target is a copy of that
        // map with scope and uid added, so the editor starts from the exception's amount and not
        // from the budget shown in the row.
        if (!pupil && exception && member(person, "uid") && member(person, "uid")->stringValue()) {
            auto target = *exception;
            target["scope"] = AnyValue("person");
            target["uid"] = *member(person, "uid");
            auto* edit = new QPushButton(text("SCHOOL_BUDGET.EDIT"), box);
            edit->setObjectName(q("budgetEditPerson." + textAt(person, "uid")));
            edit->setEnabled(!loading_);
            // school_ is read at the click, not when the row is drawn. A change of school goes
            // through load(), which redraws these rows.
            connect(edit, &QPushButton::clicked, this,
                    [this, title = q(personTitle(person)), target] { this->edit(title, target, school_); });
            auto* history = new QPushButton(text("SCHOOL_BUDGET.HISTORY"), box);
            history->setObjectName(q("budgetHistoryPerson." + textAt(person, "uid")));
            history->setEnabled(!loading_);
            connect(history, &QPushButton::clicked, this, [this, target] { showHistory(target, school_); });
            auto* buttons = new QHBoxLayout;
            buttons->addWidget(edit);
            buttons->addWidget(history);
            buttons->addStretch(1);
            form->addRow(buttons);
        }
        rows_->addWidget(box);
    }
    // The line for an empty list waits for a finished load without an error; before that, no rows
    // only means that nothing has arrived.
    if (people.empty() && !loading_ && !error_) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.NO_PEOPLE"), content_));
    const auto deviations = reportRows(report_, "deviations");
    if (!deviations.empty()) {
        auto* box = new QGroupBox(text("SCHOOL_BUDGET.DEVIATIONS"), content_);
        auto* list = new QVBoxLayout(box);
        for (const auto& deviation : deviations) {
            // Who the budget is for, the budget, why, who changed it and when; then its history.
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("budgetDeviation"));
            auto* lines = new QVBoxLayout(row);
            lines->setContentsMargins(0, 2, 0, 6);
            lines->setSpacing(1);
            lines->addWidget(leadingLine(q(personTitle(deviation) + " \u00b7 " + textAt(deviation, "schoolName")), row, true));
            lines->addWidget(leadingLine(cents(member(deviation, "budgetCents")), row));
            for (const char* key : {"reason", "changedBy", "changedAt"}) lines->addWidget(leadingLine(q(textAt(deviation, key)), row));
            auto* history = new QPushButton(text("SCHOOL_BUDGET.HISTORY"), row);
            history->setEnabled(!loading_);
            // A deviation names its budget by its kind.
            auto target = deviation;
            target["scope"] = AnyValue(textAt(deviation, "kind"));
            connect(history, &QPushButton::clicked, this, [this, target] { showHistory(target, school_); });
            lines->addWidget(history, 0, Qt::AlignLeading);
            list->addWidget(row);
        }
        rows_->addWidget(box);
    }
}

// On this page report_ holds the chat report, with counts at the top level and for each model; a
// missing count shows as a dash.
void BudgetScreen::buildChat()
{
    auto* box = new QGroupBox(content_);
    box->setObjectName(QStringLiteral("budgetChat"));
    auto* form = new QFormLayout(box);
    form->addRow(text("SCHOOL_BUDGET.KIND_CHAT"), leadingLine(countText(member(report_, "messages")), box));
    form->addRow(text("SCHOOL_BUDGET.KIND_IMAGE"), leadingLine(countText(member(report_, "images")), box));
    form->addRow(text("SHARED.ACCOUNTS.TITLE"), leadingLine(countText(member(report_, "activeAccounts")), box));
    for (const auto& model : reportRows(report_, "models"))
        form->addRow(leadingLine(q(textAt(model, "identifier")), box),
                     leadingLine(countText(member(model, "messages")) + QStringLiteral(" \u00b7 ") + countText(member(model, "images")), box));
    rows_->addWidget(box);
}

void BudgetScreen::buildAlerts()
{
    const auto alerts = reportRows(report_, "alerts");
    for (std::size_t i = 0; i < alerts.size(); ++i) {
        const auto& alert = alerts[i];
        const auto scope = textAt(alert, "scope");
        // Falls back to the text under "school" when no name was sent; a school's alert with
        // neither takes the label for an unassigned school.
        const auto schoolName = textAt(alert, "schoolName").empty() ? textAt(alert, "school") : textAt(alert, "schoolName");
        QString title;
        if (scope == "organisation") title = text("SCHOOL_BUDGET.ORGANISATION");
        else if (scope == "school") title = schoolName.empty() ? text("AI_USAGE.UNASSIGNED_SCHOOL") : q(schoolName);
        else title = q(personTitle(alert) + (schoolName.empty() ? "" : " \u00b7 " + schoolName));
        auto* box = new QGroupBox(title, content_);
        box->setObjectName(q("budgetAlert." + std::to_string(i)));
        auto* list = new QVBoxLayout(box);
        const auto* thresholdValue = member(alert, "threshold");
        const auto number = thresholdValue && !thresholdValue->boolValue() ? thresholdValue->numberValue() : std::nullopt;
        // Cut to a whole number towards zero, so 99.9 becomes 99 and stays a warning. A missing,
        // Boolean or non-finite threshold counts as 0 and so reads as a warning too.
        const auto threshold = number && std::isfinite(*number) ? static_cast<std::int64_t>(std::trunc(*number)) : 0;
        auto* level = leadingLine(text(threshold >= 100 ? "SCHOOL_BUDGET.ALERT_EXCEEDED" : "SCHOOL_BUDGET.ALERT_WARNING",
                                {{"threshold", std::to_string(threshold)}}),
                           box);
        level->setStyleSheet(threshold >= 100 ? QStringLiteral("color: #c62828;") : QStringLiteral("color: #e65100;"));
        list->addWidget(level);
        // Always shown: an amount the alert lacks reads as not set.
        list->addWidget(leadingLine(cents(member(alert, "measuredCents")) + QStringLiteral(" / ") + cents(member(alert, "budgetCents")), box));
        if (const auto message = textAt(alert, "message"); !message.empty()) list->addWidget(leadingLine(q(message), box));
        if (const auto created = textAt(alert, "createdAt"); !created.empty()) list->addWidget(leadingLine(q(created), box));
        if (flagAt(alert, "seen")) list->addWidget(leadingLine(text("SCHOOL_BUDGET.ALERT_SEEN"), box));
        rows_->addWidget(box);
    }
    if (alerts.empty() && !loading_ && !error_) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.ALERTS_NONE"), content_));
    acknowledge_ = new QPushButton(text("SCHOOL_BUDGET.ALERTS_ACKNOWLEDGE"), content_);
    acknowledge_->setObjectName(QStringLiteral("budgetAcknowledge"));
    // With no unseen alert the button stays disabled; acknowledgeAlerts() makes the further test
    // that there are ids to send.
    const bool anyUnseen = std::ranges::any_of(alerts, [](const BudgetMap& alert) { return !flagAt(alert, "seen"); });
    acknowledge_->setEnabled(!loading_ && anyUnseen);
    connect(acknowledge_, &QPushButton::clicked, this, &BudgetScreen::acknowledgeAlerts);
    rows_->addWidget(acknowledge_, 0, Qt::AlignLeading);
    if (model_.services().edition.value() == DesktopBrand::school) buildRecipients();
}

namespace {

// Sorting makes the comparison in recipientsChanged() ignore order: the lists "b", "a" and "a",
// "b" count as the same. Records without a text id are left out here, as saveRecipients() leaves
// them out of its call.
std::vector<std::string> sortedIds(const std::vector<BudgetMap>& records)
{
    std::vector<std::string> ids;
    for (const auto& record : records)
        if (const auto id = textAt(record, "id"); member(record, "id") && member(record, "id")->stringValue()) ids.push_back(id);
    std::ranges::sort(ids);
    return ids;
}

} // namespace

// False until a list of recipients has been loaded, so a list that never arrived cannot be
// overwritten by a save. Removing a person and adding them again is no change.
bool BudgetScreen::recipientsChanged() const
{
    return recipients_ && sortedIds(reportRows(*recipients_, "recipients")) != sortedIds(chosen_);
}

// Changes only the local copy; nothing is sent before Save. The rebuild replaces the search field
// too, so picking a person also ends the search.
void BudgetScreen::chooseRecipient(const BudgetMap& candidate)
{
    chosen_.push_back(candidate);
    recipientsSaved_ = false;
    rebuild();
}

void BudgetScreen::removeRecipient(const std::string& id)
{
    // The id passed in is the button's own copy, so it stays intact while the matching record is
    // erased.
    std::erase_if(chosen_, [&](const BudgetMap& record) { return textAt(record, "id") == id; });
    recipientsSaved_ = false;
    rebuild();
}

void BudgetScreen::buildRecipients()
{
    // Without a loaded list there is no box, and the note about unavailable recipients appears
    // only after a call that failed.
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
        row->addWidget(leadingLine(q(textAt(recipient, "name")) + QStringLiteral("\n") + q(textAt(recipient, "email")), box), 1);
        auto* remove = new QPushButton(QStringLiteral("\u2715"), box);
        remove->setObjectName(q("budgetRecipientRemove." + textAt(recipient, "id")));
        remove->setAccessibleName(text("SCHOOL_BUDGET.RECIPIENTS_REMOVE", {{"name", textAt(recipient, "name")}}));
        remove->setFlat(true);
        remove->setEnabled(!loading_);
        connect(remove, &QPushButton::clicked, this, [this, id = textAt(recipient, "id")] { removeRecipient(id); });
        row->addWidget(remove);
        list->addLayout(row);
    }
    recipientSearch_ = new QLineEdit(box);
    recipientSearch_->setObjectName(QStringLiteral("budgetRecipientSearch"));
    recipientSearch_->setPlaceholderText(text("SCHOOL_BUDGET.RECIPIENTS_SEARCH"));
    list->addWidget(recipientSearch_);
    // The matches have a layout of their own, so typing redraws only them, and the search field
    // keeps its focus and text.
    matches_ = new QVBoxLayout;
    list->addLayout(matches_);
    connect(recipientSearch_, &QLineEdit::textChanged, this, &BudgetScreen::showMatches);
    // The note goes as soon as the chosen people differ from the loaded ones; chooseRecipient()
    // and removeRecipient() also clear the flag.
    if (recipientsSaved_ && !recipientsChanged()) list->addWidget(leadingLine(text("SCHOOL_BUDGET.RECIPIENTS_SAVED"), box));
    recipientsSave_ = new QPushButton(text("COMMON.SAVE"), box);
    recipientsSave_->setObjectName(QStringLiteral("budgetRecipientsSave"));
    recipientsSave_->setEnabled(!loading_ && recipientsChanged());
    connect(recipientsSave_, &QPushButton::clicked, this, &BudgetScreen::saveRecipients);
    list->addWidget(recipientsSave_, 0, Qt::AlignLeading);
    // Whether the loaded reply has a "schoolId" decides if the hint speaks of a school's
    // recipients or of the organisation's.
    auto* hint = leadingLine(text(recipients_->contains("schoolId") ? "SCHOOL_BUDGET.RECIPIENTS_HINT_SCHOOL" : "SCHOOL_BUDGET.RECIPIENTS_HINT_ORGANISATION"), box);
    hint->setForegroundRole(QPalette::PlaceholderText);
    list->addWidget(hint);
    rows_->addWidget(box);
}

void BudgetScreen::showMatches()
{
    if (!matches_ || !recipients_) return;
    while (auto* item = matches_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const auto typed = recipientSearch_->text().trimmed().toStdString();
    // A blank search ends here, after the old matches were removed, so clearing the field clears
    // the list.
    if (typed.empty()) return;
    // The candidates came in the same reply as the recipients, so they are as old as the last
    // load.
    const auto found = budgetCandidates(reportRows(*recipients_, "candidates"), chosen_, typed);
    if (found.empty()) matches_->addWidget(leadingLine(text("SCHOOL_BUDGET.RECIPIENTS_NO_MATCH"), content_));
    for (const auto& candidate : found) {
        auto* pick = new QPushButton(q(textAt(candidate, "name") + " \u00b7 " + textAt(candidate, "email")), content_);
        pick->setObjectName(q("budgetCandidate." + textAt(candidate, "id")));
        pick->setFlat(true);
        pick->setEnabled(!loading_);
        connect(pick, &QPushButton::clicked, this, [this, candidate] { chooseRecipient(candidate); });
        matches_->addWidget(pick, 0, Qt::AlignLeading);
    }
}

void BudgetScreen::buildSettings()
{
    // Before a report has arrived there is no setting to show, and an unticked box would look like
    // one.
    if (report_.empty()) return;
    const auto* canEdit = member(report_, "canEdit");
    auto* show = new QCheckBox(text("SCHOOL_BUDGET.SHOW_PEOPLE"), content_);
    show->setObjectName(QStringLiteral("budgetShowPeople"));
    // Set before the signal is connected: toggled would otherwise start a save just because the
    // page is drawn.
    show->setChecked(flagAt(report_, "showPeople"));
    show->setEnabled(!loading_ && canEdit && canEdit->boolValue() == true);
    connect(show, &QCheckBox::toggled, this, &BudgetScreen::saveCostSettings);
    rows_->addWidget(show);
    rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.SHOW_PEOPLE_HINT"), content_));
    // Three cases: true enables the box, false disables it with an explanation, and a missing flag
    // disables it without one.
    if (canEdit && canEdit->boolValue() == false) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.SETTINGS_BOARD_ONLY"), content_));
    rows_->addWidget(leadingLine(q(textAt(report_, "updatedBy")), content_));
    rows_->addWidget(leadingLine(q(textAt(report_, "updatedAt")), content_));
}

void BudgetScreen::saveCostSettings(bool showPeople)
{
    if (loading_ || !flagAt(report_, "canEdit")) return;
    loading_ = true;
    sync();
    inBackground([scope = model_.scope(), month = month_, school = school_, showPeople,
                  guard = QPointer<NativeAdminModel>(&model_), screen = QPointer<BudgetScreen>(this)] {
        auto reply = schoolBudgetCall(*scope, "saveCostSettings", month, school, {{"showPeople", AnyValue(showPeople)}});
        // A reply without "saved" true becomes the message for an unavailable service, so having
        // no message is the one sign of success.
        auto message = !reply ? std::optional<std::string>(userMessage(reply.error()))
                       : flagAt(*reply, "saved") ? std::nullopt
                                                 : std::optional<std::string>(userMessage(unavailableFailure()));
        onMainThread(guard, [screen, message](NativeAdminModel&) {
            if (!screen) return;
            screen->loading_ = false;
            if (message) {
                screen->error_ = message;
                // The click has already switched the box; drawing it anew from the unchanged
                // report puts it back.
                return screen->rebuild();
            }
            screen->load();
        });
    });
}

void BudgetScreen::saveRecipients()
{
    if (loading_ || !recipientsChanged()) return;
    // The call carries the full list of chosen ids, not just what changed.
    AnyValue::Array ids;
    for (const auto& record : chosen_)
        if (const auto* id = member(record, "id"); id && id->stringValue()) ids.push_back(*id);
    loading_ = true;
    recipientsSaved_ = false;
    sync();
    // sync() does not reach buttons inside the rows, so this one is disabled by hand. The pointer
    // is null when the rows drawn last have no such button.
    if (recipientsSave_) recipientsSave_->setEnabled(false);
    inBackground([scope = model_.scope(), month = month_, school = school_, ids = std::move(ids),
                  guard = QPointer<NativeAdminModel>(&model_), screen = QPointer<BudgetScreen>(this)] {
        auto reply = schoolBudgetCall(*scope, "saveBudgetAlertRecipients", month, school, {{"staffIds", AnyValue(ids)}});
        const bool saved = reply && flagAt(*reply, "saved");
        onMainThread(guard, [screen, saved](NativeAdminModel&) {
            if (!screen) return;
            screen->loading_ = false;
            // A refused save keeps the edited list, so it can be saved again.
            if (!saved) {
                screen->error_ = screen->l10n_.text("SCHOOL_BUDGET.SAVE_ERROR");
                return screen->rebuild();
            }
            screen->load();
            // Set after load(), which clears the flag as it starts. The rebuild on the load's
            // reply then shows the saved note, provided the chosen people match the loaded ones.
            screen->recipientsSaved_ = true;
        });
    });
}

void BudgetScreen::acknowledgeAlerts()
{
    const auto ids = unseenAlertIds(reportRows(report_, "alerts"));
    // Without ids the call would succeed at once and only cause a reload, so it stops here.
    if (loading_ || ids.empty()) return;
    loading_ = true;
    sync();
    if (acknowledge_) acknowledge_->setEnabled(false);
    inBackground([scope = model_.scope(), month = month_, school = school_, ids, guard = QPointer<NativeAdminModel>(&model_),
                  screen = QPointer<BudgetScreen>(this)] {
        auto done = acknowledgeBudgetAlerts(*scope, month, school, ids);
        auto message = done ? std::optional<std::string>() : std::optional<std::string>(userMessage(done.error()));
        onMainThread(guard, [screen, message](NativeAdminModel&) {
            if (!screen) return;
            screen->loading_ = false;
            // A refused batch leaves the list as loaded: nothing shows as seen before the reload.
            if (message) {
                screen->error_ = message;
                return screen->rebuild();
            }
            // The rows still hold the old "seen" values, so the new state has to come from a fresh
            // report.
            screen->load();
        });
    });
}

void BudgetScreen::edit(const QString& title, BudgetMap target, const std::string& school)
{
    // One sheet at a time. The test of loading_ also matters for buttons in the rows, which can
    // stay enabled while a search or a save that did not redraw them is running.
    if (loading_ || editor_) return;
    editor_ = new BudgetEditor(model_, l10n_, title, std::move(target), school, month_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // Queued, because the editor sends this signal just before it accepts; the load then starts
    // after the sheet has finished and editor_ has been cleared.
    connect(editor_, &BudgetEditor::saved, this, [this] { QMetaObject::invokeMethod(this, &BudgetScreen::load, Qt::QueuedConnection); });
    // Let go of the sheet as it closes, not when its deferred deletion runs: until then a closed
    // sheet would still count as open and swallow the next Edit.
    connect(editor_, &QDialog::finished, this, [this] { editor_ = nullptr; });
    editor_->open();
}

void BudgetScreen::findPerson()
{
    const auto email = email_->text().trimmed().toStdString();
    if (loading_ || email.find('@') == std::string::npos) return;
    loading_ = true;
    sync();
    inBackground([scope = model_.scope(), month = month_, school = school_, email, guard = QPointer<NativeAdminModel>(&model_),
                  screen = QPointer<BudgetScreen>(this)] {
        auto reply = schoolBudgetCall(*scope, "getSchoolBudgetReport", month, school,
                                      {{"part", AnyValue("findPerson")}, {"email", AnyValue(email)}});
        onMainThread(guard, [screen, reply = std::move(reply)](NativeAdminModel&) {
            if (!screen) return;
            // Cleared before edit() is reached below, which refuses to open a sheet while it is
            // set.
            screen->loading_ = false;
            if (!reply) {
                screen->error_ = userMessage(reply.error());
                // sync() and not rebuild(): the people already listed stay as they are, and only
                // the message changes.
                return screen->sync();
            }
            const auto* person = mapAt(*reply, "person");
            const auto* exception = person ? mapAt(*person, "exception") : nullptr;
            const auto* uid = person ? member(*person, "uid") : nullptr;
            // All three must be there: the exception is what the editor works on, and the uid
            // names the person. Anything less reads as not found.
            if (!person || !exception || !uid || !uid->stringValue()) {
                screen->error_ = screen->text("SCHOOL_BUDGET.NOT_FOUND").toStdString();
                return screen->sync();
            }
            if (textAt(*person, "role") == "leerling") {
                screen->error_ = screen->text("SCHOOL_BUDGET.NO_PUPIL_EXCEPTION").toStdString();
                return screen->sync();
            }
            screen->error_.reset();
            screen->sync();
            auto target = *exception;
            target["scope"] = AnyValue("person");
            target["uid"] = *uid;
            screen->edit(q(personTitle(*person)), target, screen->school_);
        });
    });
}

void BudgetScreen::showHistory(const BudgetMap& data, const std::string& school)
{
    if (loading_ || history_) return;
    BudgetMap extra;
    // Only these three fields are taken over from the record, so its amounts, version and notes
    // are not sent.
    for (const char* key : {"scope", "role", "uid"})
        if (const auto* value = member(data, key)) extra[key] = *value;
    extra["part"] = AnyValue("history");
    const auto* own = member(data, "schoolId");
    // The record's own school wins over the one passed in. With all schools chosen, for instance,
    // school_ is empty, and a record that has a "schoolId" still names its own school here.
    extra["budgetSchoolId"] = own && own->stringValue() ? *own : AnyValue(school);
    loading_ = true;
    sync();
    inBackground([scope = model_.scope(), month = month_, school, extra = std::move(extra), guard = QPointer<NativeAdminModel>(&model_),
                  screen = QPointer<BudgetScreen>(this)] {
        auto reply = schoolBudgetCall(*scope, "getSchoolBudgetReport", month, school, extra);
        onMainThread(guard, [screen, reply = std::move(reply)](NativeAdminModel&) {
            if (!screen) return;
            screen->loading_ = false;
            if (!reply) {
                // A failed load says why on the screen and opens no sheet.
                screen->error_ = userMessage(reply.error());
                return screen->sync();
            }
            screen->error_.reset();
            screen->sync();
            // Built only now that the reply is here, with the screen as parent, so it goes when
            // the screen does.
            auto* sheet = new QDialog(screen);
            sheet->setObjectName(QStringLiteral("budgetHistorySheet"));
            sheet->setWindowTitle(screen->text("SCHOOL_BUDGET.HISTORY"));
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->resize(480, 520);
            auto* layout = new QVBoxLayout(sheet);
            layout->addWidget(leadingLine(screen->text("SCHOOL_BUDGET.HISTORY"), sheet, true));
            auto* scroll = new QScrollArea(sheet);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto* entries = new QWidget(scroll);
            auto* list = new QVBoxLayout(entries);
            for (const auto& entry : reportRows(*reply, "history")) {
                auto* box = new QGroupBox(entries);
                box->setProperty("budgetHistoryEntry", true);
                auto* rows = new QVBoxLayout(box);
                for (const char* key : {"changedAt", "actor", "reason"}) rows->addWidget(leadingLine(q(textAt(entry, key)), box));
                // Both amounts go through cents(), so a budget that was added or removed shows the
                // label for not set on the side that has no amount.
                rows->addWidget(leadingLine(screen->text("SCHOOL_BUDGET.HISTORY_CHANGE",
                                                  {{"old", screen->cents(member(entry, "oldBudgetCents")).toStdString()},
                                                   {"new", screen->cents(member(entry, "newBudgetCents")).toStdString()},
                                                   {"month", textAt(entry, "from")}}),
                                     box));
                list->addWidget(box);
            }
            list->addStretch(1);
            scroll->setWidget(entries);
            layout->addWidget(scroll, 1);
            auto* buttons = new QDialogButtonBox(sheet);
            buttons->addButton(screen->text("COMMON.CLOSE"), QDialogButtonBox::RejectRole);
            connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
            layout->addWidget(buttons);
            screen->history_ = sheet;
            // Cleared when the sheet finishes and not when it is deleted, as with editor_: a
            // pointer to a closed sheet would block the next click on History.
            connect(sheet, &QDialog::finished, screen, [screen] { screen->history_ = nullptr; });
            sheet->open();
        });
    });
}

void registerBudget(AdminConsoleDestination& console)
{
    // Nothing is captured, so one registration can make several screens; each belongs to the
    // parent it is given and works on the workspace's own model, not on a copy.
    console.registerScreen(AdminRoute::chats, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new BudgetScreen(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
