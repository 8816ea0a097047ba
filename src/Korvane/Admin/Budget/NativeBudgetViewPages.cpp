// The budget screen's overview, people, chat and alerts pages with their cards and measured lines.

#include "Korvane/Admin/Budget/NativeBudgetView.h"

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
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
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

// A count as its digits, else an em dash.
QString countText(const AnyValue* value)
{
    // Booleans are turned away before any number is read. boolValue() holds a value for false as
    // well as for true, so this tests the kind of value, not its truth: false gives the dash too,
    // never a count of 0.
    if (!value || value->boolValue()) return QStringLiteral("\u2014");
    // Whole numbers are taken first, so a count of 1500000 prints all its digits; only what has no
    // integer form goes on to the floating-point branch.
    if (const auto whole = value->intValue()) return QString::number(*whole);
    // The shortest text that reads back as the same number, not one rounded to six digits.
    if (const auto number = value->doubleValue(); number && std::isfinite(*number))
        return QString::number(*number, 'g', QLocale::FloatingPointShortest);
    return QStringLiteral("\u2014");
}

} // namespace

// A usage record's lines: its label in bold, then what it measured, its requests and, when some
// had no price, how many.
QWidget* NativeBudgetView::measuredLines(QWidget* parent, const QString& label, const BudgetMap& record)
{
    auto* block = new QWidget(parent);
    // The property marks the block as a measured one and leaves its object name free, which the
    // trend on the overview sets for itself on the returned widget.
    block->setProperty("measuredLines", true);
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 2, 0, 4);
    lines->setSpacing(1);
    lines->addWidget(leadingLine(label, block, true));
    lines->addWidget(leadingLine(text("SCHOOL_BUDGET.MEASURED") + QStringLiteral(": ") + euros(record, "measuredEur"), block));
    lines->addWidget(leadingLine(text("SCHOOL_BUDGET.REQUESTS") + QStringLiteral(": ") + countText(member(record, "requests")), block));
    // The line appears from a count of 1 upwards: 3 gives the text with "3", while 0, a missing
    // count or a boolean adds nothing. The checks run left to right, so the number is read only
    // once it is known to be there.
    if (const auto* unpriced = member(record, "unpriced"); !record.empty() && unpriced && unpriced->numberValue() &&
                                                         !unpriced->boolValue() && *unpriced->numberValue() >= 1)
        lines->addWidget(leadingLine(text("SCHOOL_BUDGET.UNPRICED", {{"count", countText(unpriced).toStdString()}}), block));
    return block;
}

// Appends one card to the given layout: measured block, budget, what remains, notes, then the
// buttons. The school is empty for the organisation's card, and a school card with an empty school
// gets no buttons at all. The figures are copied for the buttons, so the caller's record need not
// outlive the call.
void NativeBudgetView::budgetCard(QVBoxLayout* into, const QString& title, const BudgetMap& figures, const std::string& scope,
                                 const std::string& school, bool canEdit)
{
    // The title heads the card's measured block, as it heads every usage record's.
    auto* card = new QGroupBox(content_);
    card->setObjectName(qt("budgetCard." + (scope == "organisation" ? std::string("organisation") : school)));
    card->setAccessibleName(title);
    auto* form = new QFormLayout(card);
    form->addRow(measuredLines(card, title, figures));
    // This is the record's budgetCents, while the edit button below prefers setCents, so the
    // amount on the card and the amount handed to the edit can differ.
    form->addRow(text("SCHOOL_BUDGET.BUDGET"), leadingLine(cents(member(figures, "budgetCents")), card));
    form->addRow(text("SCHOOL_BUDGET.REMAINING"), leadingLine(euros(figures, "remainingEur"), card));
    // Both conditions are needed: the budget must come from the accounts and the report must have
    // showPeople on; otherwise the number of accounts is left out.
    if (textAt(figures, "budgetSource") == "accounts" && flagAt(report_, "showPeople"))
        form->addRow(leadingLine(text("SCHOOL_BUDGET.BASIS_ACCOUNTS", {{"count", countText(member(figures, "accounts")).toStdString()}}), card));
    // No level means no note. A level of 100 reads as exceeded in the error tone; another level,
    // say 80, puts "80" in the near-limit text and takes the warning tone.
    if (const auto level = budgetAlertLevel(member(figures, "measuredEur"), member(figures, "budgetCents"))) {
        auto* note = leadingLine(*level == 100 ? text("SCHOOL_BUDGET.EXCEEDED")
                                        : text("SCHOOL_BUDGET.NEAR_LIMIT", {{"percent", std::to_string(*level)}}),
                          card);
        Appearance::showInTone(note, *level == 100 ? Appearance::Tone::error : Appearance::Tone::warning);
        form->addRow(note);
    }
    // The history is there for whoever sees the card; changing the budget takes the right to edit.
    if (scope == "organisation" || !school.empty()) {
        // The buttons capture this copy by value, so a click works with the figures as they were
        // drawn even when report_ has been replaced since. The scope is added because the edit and
        // the history take it from the record.
        auto target = figures;
        target["scope"] = AnyValue(scope);
        const auto* set = member(figures, "setCents");
        // A setCents key wins, whatever it holds; without it budgetCents is kept, and without
        // either an empty value is stored, so the key is there in each case. With budgetCents 5000
        // and setCents 3000 the edit receives 3000.
        target["budgetCents"] = set ? *set : (member(figures, "budgetCents") ? *member(figures, "budgetCents") : AnyValue());
        // The organisation has no school id to put in the button names, so its scope word stands
        // in for one.
        const auto name = scope == "organisation" ? std::string("organisation") : school;
        auto* buttons = new QHBoxLayout;
        if (canEdit) {
            auto* edit = new QPushButton(text("SCHOOL_BUDGET.EDIT"), card);
            edit->setObjectName(qt("budgetEdit." + name));
            // Held during a load or a save. The flag is read once, as the card is drawn, so a
            // change of loading_ shows only after the page is drawn again.
            edit->setEnabled(!loading_);
            edit->setFlat(true);
            // The local button hides the method of the same name, hence the explicit this->edit.
            connect(edit, &QPushButton::clicked, this, [this, title, target, school] { this->edit(title, target, school); });
            buttons->addWidget(edit);
        }
        auto* history = new QPushButton(text("SCHOOL_BUDGET.HISTORY"), card);
        history->setObjectName(qt("budgetHistory." + name));
        history->setEnabled(!loading_);
        history->setFlat(true);
        connect(history, &QPushButton::clicked, this, [this, target, school] { showHistory(target, school); });
        buttons->addWidget(history);
        // The stretch takes up the spare width and keeps the buttons together at the leading side.
        buttons->addStretch(1);
        form->addRow(buttons);
    }
    into->addWidget(card);
}

// One role's default budget, its own, the organisation's it follows or none, and, with the right to
// edit, its edit and history buttons; nothing when the role has no record.
void NativeBudgetView::roleRow(QVBoxLayout* into, QWidget* parent, const std::string& role, const BudgetMap& roles,
                           const BudgetMap& organisationRoles, const std::string& scope, bool canEdit, const std::string& school)
{
    // These are the roles that can have a default budget row; a role outside this table, such as
    // leerling, is passed over below even when the report has a record for it.
    static const std::map<std::string, const char*, std::less<>> rolePlurals{
        {"medewerker", "SCHOOL_BUDGET.ROLE_PLURAL_MEDEWERKER"}, {"docent", "SCHOOL_BUDGET.ROLE_PLURAL_DOCENT"}};
    const auto* record = mapAt(roles, role);
    const auto plural = rolePlurals.find(role);
    if (!record || plural == rolePlurals.end()) return;
    const auto label = text(plural->second);
    QString value;
    const auto* own = member(*record, "budgetCents");
    // The organisation's record for the same role may be missing as well, so both steps can end in
    // null. The value is used only for the schoolRole scope: in the organisation's own section
    // both maps are the same one and there is nothing to follow.
    const auto* inherited = mapAt(organisationRoles, role) ? member(*mapAt(organisationRoles, role), "budgetCents") : nullptr;
    // The role's own amount comes first, then the organisation's, then "not set". A school role
    // without a number of its own, under an organisation default of 2000 cents, reads as following
    // that amount. Booleans are kept out because they are no amounts.
    if (own && own->numberValue() && !own->boolValue()) value = cents(own);
    else if (scope == "schoolRole" && inherited && inherited->numberValue() && !inherited->boolValue())
        value = text("SCHOOL_BUDGET.FOLLOWS_ORGANISATION", {{"amount", cents(inherited).toStdString()}});
    else value = text("SCHOOL_BUDGET.NOT_SET");
    into->addWidget(leadingLine(label + QStringLiteral(": ") + value, parent));
    // Without the right to edit the row ends at its text; unlike on a budget card, the history
    // button goes too.
    if (!canEdit) return;
    // The record belongs to the report, so the buttons keep a copy of their own.
    auto target = *record;
    // The roles are keyed by name in the map, so scope and role are written into the copy: from
    // here on the record has to say by itself which budget it is.
    target["scope"] = AnyValue(scope);
    target["role"] = AnyValue(role);
    auto* buttons = new QHBoxLayout;
    auto* edit = new QPushButton(text("SCHOOL_BUDGET.EDIT"), parent);
    // The scope is part of the name because one role can appear in both sections:
    // budgetEditRole.role.docent and budgetEditRole.schoolRole.docent.
    edit->setObjectName(qt("budgetEditRole." + scope + "." + role));
    edit->setEnabled(!loading_);
    edit->setFlat(true);
    connect(edit, &QPushButton::clicked, this, [this, label, target, school] { this->edit(label, target, school); });
    auto* history = new QPushButton(text("SCHOOL_BUDGET.HISTORY"), parent);
    history->setEnabled(!loading_);
    history->setFlat(true);
    connect(history, &QPushButton::clicked, this, [this, target, school] { showHistory(target, school); });
    buttons->addWidget(edit);
    buttons->addWidget(history);
    buttons->addStretch(1);
    into->addLayout(buttons);
}

// Appends to rows_ from top to bottom, so the order of the blocks here is their order on screen.
// The cards, models and closing lines come from report_; the trend and the prices per use come
// from extras_.
void NativeBudgetView::buildOverview()
{
    if (flagAt(report_, "showPeople")) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.COMPUTED_NOTE"), content_));
    // The organisation passes an empty school and has an edit right of its own, apart from the
    // canEdit that governs the school cards.
    if (const auto* organisation = mapAt(report_, "organisation"))
        budgetCard(rows_, text("SCHOOL_BUDGET.ORGANISATION"), *organisation, "organisation", "",
                      flagAt(report_, "canEditOrganisation"));
    for (const auto& row : reportRows(report_, "rows")) {
        const auto name = textAt(row, "schoolName");
        const auto* id = member(row, "schoolId");
        // Usage without a school id still gets its card. Its school is then empty, so budgetCard
        // leaves out the history button as well as the edit button: there is no school to name to
        // either.
        const bool hasID = id && id->stringValue();
        budgetCard(rows_, name.empty() ? text("AI_USAGE.UNASSIGNED_SCHOOL") : qt(name), row, "school",
                      textAt(row, "schoolId"), flagAt(report_, "canEdit") && hasID);
    }
    // The box is added even when the report has no months, so the trend keeps its place on the
    // page.
    auto* trend = new QGroupBox(text("SCHOOL_BUDGET.TREND"), content_);
    trend->setObjectName(QStringLiteral("budgetTrend"));
    auto* trendRows = new QVBoxLayout(trend);
    // Month names follow the language chosen in the app, converted to the form the platform uses.
    const auto locale = TranslationLanguage::platformForm(l10n_.language()->value());
    // Each row comes with an id, which becomes its block's object name.
    for (const auto& [id, row] : identifiedRows(reportRows(extras_, "trend"), "trend")) {
        auto* block = measuredLines(trend, qt(monthLabel(textAt(row, "month"), locale, UserCalendar{})), row);
        block->setObjectName(qt(id));
        trendRows->addWidget(block);
    }
    rows_->addWidget(trend);
    auto* models = new QGroupBox(text("SCHOOL_BUDGET.PER_MODEL"), content_);
    models->setObjectName(QStringLiteral("budgetModels"));
    auto* modelRows = new QVBoxLayout(models);
    for (const auto& row : reportRows(report_, "models"))
        modelRows->addWidget(measuredLines(models, qt(textAt(row, "provider") + " \u00b7 " + textAt(row, "model")), row));
    auto* perUse = new QFormLayout;
    // Chat prices come before image prices in one shared form. A kind that extras_ lacks is read
    // as an empty record and adds no rows.
    for (const char* kind : {"chat", "image"})
        for (const auto& row : reportRows(mapAt(extras_, kind) ? *mapAt(extras_, kind) : BudgetMap{}, "rows")) perUse->addRow(qt(textAt(row, "model")), leadingLine(euros(row, "perUseEur"), models));
    modelRows->addLayout(perUse);
    rows_->addWidget(models);
    // The box exists only when the report carries the check; it sets the invoiced amount above the
    // measured one, with the date text as the report gives it.
    if (const auto* check = mapAt(report_, "invoiceCheck")) {
        auto* invoice = new QGroupBox(content_);
        invoice->setObjectName(QStringLiteral("budgetInvoiceCheck"));
        auto* invoiceForm = new QFormLayout(invoice);
        invoiceForm->addRow(text("SCHOOL_BUDGET.INVOICE_CHECK"), leadingLine(euros(*check, "invoiceEur"), invoice));
        invoiceForm->addRow(text("SCHOOL_BUDGET.MEASURED"), leadingLine(euros(*check, "measuredEur"), invoice));
        invoiceForm->addRow(leadingLine(qt(textAt(*check, "asOf")), invoice));
        rows_->addWidget(invoice);
    }
    // A time that is missing or not text drops the whole line, rather than leaving the sentence
    // without its date.
    if (const auto* measured = member(report_, "measuredAt"); measured && measured->stringValue())
        rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.UPDATED", {{"date", *measured->stringValue()}}), content_));
    // The shortest form that reads back as the same number is used, so a rate of 0.92 shows as
    // 0.92 without rounding noise. A missing rateDate leaves an empty date in the text but keeps
    // the line.
    if (const auto* rate = member(report_, "usdToEur"); rate && rate->numberValue())
        rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.RATE", {{"rate", QString::number(*rate->numberValue(), 'g', QLocale::FloatingPointShortest).toStdString()},
                                                          {"date", textAt(report_, "rateDate")}}),
                              content_));
}

// A missing role, one that is not text and one outside the table all give the em dash, so an
// unknown role never shows its raw key.
QString NativeBudgetView::roleLabel(const AnyValue* role) const
{
    static const std::map<std::string, const char*, std::less<>> roleLabels{
        {"leerling", "SCHOOL_BUDGET.ROLE_LEERLING"}, {"medewerker", "SCHOOL_BUDGET.ROLE_MEDEWERKER"}, {"docent", "SCHOOL_BUDGET.ROLE_DOCENT"}};
    const auto* name = role ? role->stringValue() : nullptr;
    // A role without text goes straight to end(), the same result as a failed search, so the next
    // line needs one test for both.
    const auto label = name ? roleLabels.find(*name) : roleLabels.end();
    return label == roleLabels.end() ? QStringLiteral("\u2014") : text(label->second);
}

// Appends, in order, the notes, the default budgets per role, the search field, a box per person
// and the deviations. Like the overview it only reads the loaded report; changes go through the
// edit and history buttons.
void NativeBudgetView::peoplePage()
{
    rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.INITIALS_NOTE"), content_));
    if (flagAt(report_, "truncated")) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.PEOPLE_TRUNCATED"), content_));
    if (const auto* defaults = mapAt(report_, "roleDefaults")) {
        // The order here is the order of the rows. The school edition has defaults for both roles;
        // elsewhere only medewerker is listed.
        const auto roles = model_.services().edition.value() == DesktopBrand::school
                               ? std::vector<std::string>{"medewerker", "docent"}
                               : std::vector<std::string>{"medewerker"};
        // Stands in for a missing record. It is declared out here because section captures it by
        // reference and has to find it alive on each call.
        const BudgetMap none;
        const auto* organisation = mapAt(*defaults, "organisation");
        // One section per level: the organisation's defaults, and the chosen school's, which may
        // follow the organisation's.
        const auto section = [&](const QString& title, const BudgetMap& values, const std::string& scope, bool canEdit,
                                 const std::string& school, const char* name) {
            auto* box = new QGroupBox(title, content_);
            box->setObjectName(QString::fromLatin1(name));
            auto* list = new QVBoxLayout(box);
            for (const auto& role : roles) roleRow(list, box, role, values, organisation ? *organisation : none, scope, canEdit, school);
            // The hint about pupils belongs to the organisation's section alone, so the school's
            // section does not repeat it.
            if (model_.services().edition.value() == DesktopBrand::school && scope == "role")
                list->addWidget(leadingLine(text("SCHOOL_BUDGET.PUPILS_HINT"), box));
            rows_->addWidget(box);
        };
        // The organisation's defaults are both the values shown and the ones to follow. When the
        // report has none, each roleRow returns early and the box holds no role rows.
        section(text("SCHOOL_BUDGET.ROLE_DEFAULTS"), organisation ? *organisation : none, "role",
                flagAt(report_, "canEditOrganisationDefaults"), "", "budgetRoleDefaults");
        // The school section needs a schoolId that is text, as that id goes with each edit and
        // history request. Budgets may still be missing, which is read as an empty record.
        if (const auto* school = mapAt(*defaults, "school"); school && member(*school, "schoolId") && member(*school, "schoolId")->stringValue()) {
            const auto* budgets = mapAt(*school, "budgets");
            section(text("SCHOOL_BUDGET.ROLE_DEFAULTS_SCHOOL", {{"school", textAt(*school, "schoolName")}}), budgets ? *budgets : none,
                    "schoolRole", true, textAt(*school, "schoolId"), "budgetSchoolRoleDefaults");
        }
    }
    // The search field is a member that is only placed here, not made, so it must exist before
    // this page is drawn.
    rows_->addWidget(personSearch_);
    const auto people = reportRows(report_, "people");
    for (std::size_t i = 0; i < people.size(); ++i) {
        const auto& person = people[i];
        // A person reads as every usage record does: the title heads the measured block.
        const auto title = qt(personTitle(person) + " \u00b7 " + textAt(person, "schoolName"));
        auto* box = new QGroupBox(content_);
        // Named by position, since a person's uid may be missing. The same person can therefore
        // have another name after a reload that changes the order.
        box->setObjectName(qt("budgetPerson." + std::to_string(i)));
        box->setAccessibleName(title);
        auto* form = new QFormLayout(box);
        form->addRow(measuredLines(box, title, person));
        form->addRow(text("SCHOOL_BUDGET.ROLE"), leadingLine(roleLabel(member(person, "role")), box));
        // A pupil has no budget of their own: the text says so whatever budgetCents holds, and the
        // buttons below are left out.
        const bool pupil = textAt(person, "role") == "leerling";
        form->addRow(text("SCHOOL_BUDGET.BUDGET"),
                     leadingLine(pupil ? text("SCHOOL_BUDGET.NO_PUPIL_BUDGET") : cents(member(person, "budgetCents")), box));
        const auto* exception = mapAt(person, "exception");
        // Three things are needed for the buttons: no pupil, an exception record to edit, and a
        // uid that is text, since the uid is what tells whose budget it is.
        if (!pupil && exception && member(person, "uid") && member(person, "uid")->stringValue()) {
            // Starts from the exception, not from the person's usage record, so what is edited is
            // the personal budget. The scope and uid are added because the exception is nested
            // inside the person and need not name them.
            auto target = *exception;
            target["scope"] = AnyValue("person");
            target["uid"] = *member(person, "uid");
            auto* edit = new QPushButton(text("SCHOOL_BUDGET.EDIT"), box);
            edit->setObjectName(qt("budgetEditPerson." + textAt(person, "uid")));
            edit->setEnabled(!loading_);
            edit->setFlat(true);
            connect(edit, &QPushButton::clicked, this,
                    [this, title = qt(personTitle(person)), target] { this->edit(title, target, school_); });
            auto* history = new QPushButton(text("SCHOOL_BUDGET.HISTORY"), box);
            history->setObjectName(qt("budgetHistoryPerson." + textAt(person, "uid")));
            history->setEnabled(!loading_);
            history->setFlat(true);
            connect(history, &QPushButton::clicked, this, [this, target] { showHistory(target, school_); });
            auto* buttons = new QHBoxLayout;
            buttons->addWidget(edit);
            buttons->addWidget(history);
            buttons->addStretch(1);
            form->addRow(buttons);
        }
        rows_->addWidget(box);
    }
    // While a load runs or after an error an empty list says nothing about the people, so the "no
    // people" line waits for a finished load without an error.
    if (people.empty() && !loading_ && !error_) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.NO_PEOPLE"), content_));
    const auto deviations = reportRows(report_, "deviations");
    {
        // Unlike the people above, the deviations have no line for an empty list: the box is then
        // just its title.
        auto* box = new QGroupBox(text("SCHOOL_BUDGET.DEVIATIONS"), content_);
        box->setObjectName(QStringLiteral("budgetDeviations"));
        auto* list = new QVBoxLayout(box);
        for (const auto& deviation : deviations) {
            // Who the budget is for, the budget, why, who changed it and when; then its history.
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("budgetDeviation"));
            auto* lines = new QVBoxLayout(row);
            lines->setContentsMargins(0, 2, 0, 6);
            lines->setSpacing(1);
            lines->addWidget(leadingLine(qt(personTitle(deviation) + " \u00b7 " + textAt(deviation, "schoolName")), row, true));
            lines->addWidget(leadingLine(cents(member(deviation, "budgetCents")), row));
            // The order is fixed, and a key the record lacks gives an empty line, so the lines
            // stay in the same places in each row.
            for (const char* key : {"reason", "changedBy", "changedAt"}) lines->addWidget(leadingLine(qt(textAt(deviation, key)), row));
            auto* history = new QPushButton(text("SCHOOL_BUDGET.HISTORY"), row);
            history->setEnabled(!loading_);
            history->setFlat(true);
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

// Shows counts and no amounts: first the totals, then a row per model. A count the report lacks
// shows as an em dash, which keeps it apart from a real 0.
void NativeBudgetView::buildChat()
{
    auto* box = new QGroupBox(content_);
    box->setObjectName(QStringLiteral("budgetChat"));
    auto* form = new QFormLayout(box);
    form->addRow(text("SCHOOL_BUDGET.KIND_CHAT"), leadingLine(countText(member(report_, "messages")), box));
    form->addRow(text("SCHOOL_BUDGET.KIND_IMAGE"), leadingLine(countText(member(report_, "images")), box));
    form->addRow(text("SHARED.ACCOUNTS.TITLE"), leadingLine(countText(member(report_, "activeAccounts")), box));
    for (const auto& model : reportRows(report_, "models"))
        form->addRow(leadingLine(qt(textAt(model, "identifier")), box),
                     leadingLine(countText(member(model, "messages")) + QStringLiteral(" \u00b7 ") + countText(member(model, "images")), box));
    rows_->addWidget(box);
}

// Organisation and school alerts are named by their scope; any other scope is taken to be about a
// person.
QString NativeBudgetView::alertTitle(const BudgetMap& alert) const
{
    const auto scope = textAt(alert, "scope");
    const auto schoolName = textAt(alert, "schoolName");
    if (scope == "organisation") return text("SCHOOL_BUDGET.ORGANISATION");
    if (scope == "school") return schoolName.empty() ? text("AI_USAGE.UNASSIGNED_SCHOOL") : qt(schoolName);
    // The separator comes only with a school name, so a person without one is shown by name or
    // initials alone.
    return qt(personTitle(alert) + (schoolName.empty() ? "" : " \u00b7 " + schoolName));
}

// Only builds the box; placing it in a layout is left to the caller. The index serves the object
// name and follows the order of the alerts in the report.
QGroupBox* NativeBudgetView::alertRow(const BudgetMap& alert, std::size_t index, QWidget* parent) const
{
    // A group box reads an ampersand in its title as a shortcut mark, which matters for school and
    // person names that contain one.
    auto* box = new QGroupBox(plainMenuTitle(alertTitle(alert)), parent);
    box->setObjectName(qt("budgetAlert." + std::to_string(index)));
    auto* list = new QVBoxLayout(box);
    const auto* thresholdValue = member(alert, "threshold");
    // A boolean is treated as no number, as it is for counts and budgets on the other pages.
    const auto number = thresholdValue && !thresholdValue->boolValue() ? thresholdValue->numberValue() : std::nullopt;
    // The check for a finite number must come before the cast, because casting NaN or infinity to
    // an integer is undefined. The fraction is dropped: 99.9 becomes 99 and stays a warning, 100.4
    // becomes 100 and counts as exceeded. Without a usable number the threshold is 0, which reads
    // as a warning.
    const auto threshold = number && std::isfinite(*number) ? static_cast<std::int64_t>(std::trunc(*number)) : 0;
    auto* level = leadingLine(text(threshold >= 100 ? "SCHOOL_BUDGET.ALERT_EXCEEDED" : "SCHOOL_BUDGET.ALERT_WARNING",
                                   {{"threshold", std::to_string(threshold)}}),
                              box);
    // The tone uses the same limit of 100 as the text above; change the two together, or wording
    // and colour will disagree.
    Appearance::showInTone(level, threshold >= 100 ? Appearance::Tone::error : Appearance::Tone::warning);
    list->addWidget(level);
    // Always shown: an amount the alert lacks reads as not set.
    list->addWidget(leadingLine(
        cents(member(alert, "measuredCents")) + QStringLiteral(" / ") + cents(member(alert, "budgetCents")), box));
    if (const auto created = textAt(alert, "createdAt"); !created.empty())
        list->addWidget(leadingLine(qt(created), box));
    if (flagAt(alert, "seen")) list->addWidget(leadingLine(text("SCHOOL_BUDGET.ALERT_SEEN"), box));
    return box;
}

// Lists the alerts, then the button that marks them as seen and, in the school edition, the
// recipients section.
void NativeBudgetView::alertsPage()
{
    const auto alerts = reportRows(report_, "alerts");
    for (std::size_t i = 0; i < alerts.size(); ++i)
        rows_->addWidget(alertRow(alerts[i], i, content_));
    // The "none" line waits for a load that has finished without an error.
    if (alerts.empty() && !loading_ && !error_) rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.ALERTS_NONE"), content_));
    acknowledge_ = new QPushButton(text("SCHOOL_BUDGET.ALERTS_ACKNOWLEDGE"), content_);
    acknowledge_->setObjectName(QStringLiteral("budgetAcknowledge"));
    // An alert without a seen flag counts as unseen. With no alerts at all the result is false, so
    // the button stays disabled on an empty list.
    const bool anyUnseen = std::ranges::any_of(alerts, [](const BudgetMap& alert) { return !flagAt(alert, "seen"); });
    acknowledge_->setEnabled(!loading_ && anyUnseen);
    connect(acknowledge_, &QPushButton::clicked, this, &NativeBudgetView::acknowledgeAlerts);
    rows_->addWidget(acknowledge_, 0, Qt::AlignLeading);
    if (model_.services().edition.value() == DesktopBrand::school) recipientsSection();
}

} // namespace Korvane::Admin
