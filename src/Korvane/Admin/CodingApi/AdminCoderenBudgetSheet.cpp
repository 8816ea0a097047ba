// How the budget sheet lays out a key's budget, renewal and validity window and holds Save back.

#include "Korvane/Admin/CodingApi/AdminCoderenBudgetSheet.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include "CodingApiText.h"

namespace Korvane::Admin {

namespace {

// Builds a sheet on a starting draft taken from the key, keeps its form and Save button in step
// with what is typed, and hands the result over as a change record. The widgets hold the state:
// draft() reads them afresh each time, and both sync() and save() judge that reading. Each edit
// runs sync(), which shows or hides the dependent fields and enables Save. save() passes the
// record to apply_ and then closes the sheet. Two small helpers convert between the record's time
// points and Qt's in whole milliseconds since the epoch, so anything finer is dropped.
QDateTime qtime(AdminDate moment)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// The way back from qtime: 1500 ms since the epoch become an AdminDate of 1.5 s, whatever time
// zone the QDateTime displays.
AdminDate adminTime(const QDateTime& moment) { return AdminDate(std::chrono::milliseconds(moment.toMSecsSinceEpoch())); }

// Serves the budget and both renewal amounts. Negative amounts can be typed as well; whether an
// amount may be saved is decided by budgetSaveAllowed in sync(), not here.
QDoubleSpinBox* dollarField(double value, QWidget* parent)
{
    auto* field = new QDoubleSpinBox(parent);
    field->setDecimals(2);
    // No limit of the field's own: any amount whose cents fit the change record is taken, so a stored
    // budget shows as it is. Beyond that Save holds the amount back.
    constexpr double largest = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 100.0;
    // The range must be set before the value: a new spin box runs from 0 to 99.99, so a stored
    // budget of 250 would otherwise be cut to 99.99. The bound is about 9.2e16 dollars.
    field->setRange(-largest, largest);
    field->setSingleStep(1.0);
    field->setValue(value);
    return field;
}

} // namespace

// Fills each field from the draft before its signals are connected, so building the form triggers
// no sync(); the single call at the end sets the first state.
AdminCoderenBudgetSheet::AdminCoderenBudgetSheet(const std::string& title, const std::optional<CodingRecord>& key,
                                                 Apply apply, L10n& l10n, QWidget* parent)
    : QDialog(parent), apply_(std::move(apply))
{
    setObjectName(QStringLiteral("codingBudgetSheet"));
    setModal(true);
    setWindowTitle(qt(title));
    setFixedWidth(460);
    // The draft gets the present moment as well as the key, which may be absent. The clock can
    // tick finer than AdminDate, hence the cast to its duration.
    const auto start = budgetDraft(key, std::chrono::time_point_cast<AdminDate::duration>(std::chrono::system_clock::now()));
    const auto t = [&](const char* id) { return qt(l10n.text(id)); };
    // Title, form and buttons touch; each part carries its own padding.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* heading = headline(qt(title), this);
    heading->setObjectName(QStringLiteral("codingBudgetTitle"));
    heading->setContentsMargins(20, 16, 20, 0);
    layout->addWidget(heading);
    // The form is one framed section without header, inset from the sheet's sides.
    auto* sectionRow = new QWidget(this);
    auto* sectionLayout = new QVBoxLayout(sectionRow);
    sectionLayout->setContentsMargins(20, 12, 20, 12);
    auto* section = new QGroupBox(sectionRow);
    section->setObjectName(QStringLiteral("codingBudgetSection"));
    sectionLayout->addWidget(section);
    auto* form = new QFormLayout(section);
    budget_ = dollarField(start.budget, this);
    budget_->setObjectName(QStringLiteral("codingBudget"));
    form->addRow(t("ADMIN.CODEREN.BUDGET_USD"), budget_);
    form->addRow(hint(t("ADMIN.CODEREN.BUDGET_HINT"), this));
    renew_ = new QCheckBox(t("ADMIN.CODEREN.AUTO_RENEW"), this);
    renew_->setChecked(start.autoRenew);
    form->addRow(renew_);
    // The renewal fields share one container, so one setVisible call in sync() hides them together
    // with their labels and hint. Hidden fields keep their values, and draft() still reads them.
    renewFields_ = new QWidget(this);
    auto* renewForm = new QFormLayout(renewFields_);
    renewForm->setContentsMargins(0, 0, 0, 0);
    renewAmount_ = dollarField(start.renewAmount, renewFields_);
    renewLimit_ = dollarField(start.renewLimit, renewFields_);
    renewForm->addRow(t("ADMIN.CODEREN.AUTO_RENEW_AMOUNT_USD"), renewAmount_);
    renewForm->addRow(t("ADMIN.CODEREN.AUTO_RENEW_LIMIT_USD"), renewLimit_);
    renewForm->addRow(hint(t("ADMIN.CODEREN.AUTO_RENEW_LIMIT_HINT"), renewFields_));
    form->addRow(renewFields_);
    window_ = new QCheckBox(t("ADMIN.CODEREN.VALIDITY_WINDOW"), this);
    window_->setChecked(start.window);
    form->addRow(window_);
    windowFields_ = new QWidget(this);
    auto* windowForm = new QFormLayout(windowFields_);
    windowForm->setContentsMargins(0, 0, 0, 0);
    from_ = new QDateTimeEdit(qtime(start.validFrom), windowFields_);
    until_ = new QDateTimeEdit(qtime(start.validUntil), windowFields_);
    for (auto* field : {from_, until_}) {
        field->setCalendarPopup(true);
        // The date follows the user's locale, while the time is shown on a 24-hour clock.
        field->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"));
    }
    windowForm->addRow(t("ADMIN.CODEREN.VALID_FROM"), from_);
    windowForm->addRow(t("ADMIN.CODEREN.VALID_UNTIL"), until_);
    // Sits inside windowFields_, so the message disappears with the window fields even when the
    // hidden moments are out of order.
    windowError_ = new QLabel(t("ADMIN.CODEREN.VALID_UNTIL_ERROR"), windowFields_);
    Appearance::showInTone(windowError_, Appearance::Tone::error);
    windowForm->addRow(windowError_);
    form->addRow(windowFields_);
    layout->addWidget(sectionRow);
    auto* buttonRow = new QWidget(this);
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(20, 0, 20, 20);
    // Cancel then Save at the right edge, whatever order the platform's button boxes use.
    auto* buttons = new QWidget(buttonRow);
    buttons->setObjectName(QStringLiteral("codingBudgetButtons"));
    buttonLayout->addWidget(buttons);
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->addStretch(1);
    cancel_ = new QPushButton(t("COMMON.CANCEL"), buttons);
    cancel_->setObjectName(QStringLiteral("codingBudgetCancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused Cancel would
    // then take over Enter. With this off for both, Save stays the one default button.
    cancel_->setAutoDefault(false);
    buttonsLayout->addWidget(cancel_);
    save_ = new QPushButton(t("COMMON.SAVE"), buttons);
    save_->setObjectName(QStringLiteral("codingBudgetSave"));
    save_->setAutoDefault(false);
    save_->setDefault(true);
    buttonsLayout->addWidget(save_);
    layout->addWidget(buttonRow);
    // Escape rejects through QDialog itself.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &AdminCoderenBudgetSheet::save);
    // Each input reports to the same sync(), which recomputes the whole state. A new field needs a
    // connection here too, or Save would lag behind what it holds.
    for (auto* field : {budget_, renewAmount_, renewLimit_}) connect(field, &QDoubleSpinBox::valueChanged, this, &AdminCoderenBudgetSheet::sync);
    for (auto* box : {renew_, window_}) connect(box, &QCheckBox::toggled, this, &AdminCoderenBudgetSheet::sync);
    for (auto* field : {from_, until_}) connect(field, &QDateTimeEdit::dateTimeChanged, this, &AdminCoderenBudgetSheet::sync);
    sync();
}

// The form as it stands, in dollars and including the values of hidden sections; autoRenew and
// window tell whether those sections are switched on.
BudgetDraft AdminCoderenBudgetSheet::draft() const
{
    return BudgetDraft{.budget = budget_->value(),
                       .autoRenew = renew_->isChecked(),
                       .renewAmount = renewAmount_->value(),
                       .renewLimit = renewLimit_->value(),
                       .window = window_->isChecked(),
                       .validFrom = adminTime(from_->dateTime()),
                       .validUntil = adminTime(until_->dateTime())};
}

void AdminCoderenBudgetSheet::save()
{
    // The record is computed once more at the click. Without one the sheet stays open and nothing
    // is applied.
    const auto record = change();
    if (!record) return;
    // Runs while the sheet is still open; a sheet built without a callback just closes.
    if (apply_) apply_(*record);
    accept();
}

// Works from the widgets alone and keeps no state of its own, so it can be called after any
// change.
void AdminCoderenBudgetSheet::sync()
{
    renewFields_->setVisible(renew_->isChecked());
    windowFields_->setVisible(window_->isChecked());
    // Equal moments are an error too: 10:00 to 10:00 shows the message, 10:00 to 10:01 hides it.
    windowError_->setVisible(until_->dateTime() <= from_->dateTime());
    save_->setEnabled(budgetSaveAllowed(draft()));
    // The width is fixed, so only the height follows the rows that came or went.
    adjustSize();
}

std::string budgetAlertText(const AdminCoderenUser& user, const L10n& l10n) { return l10n.text(budgetAlertKey(user)); }

} // namespace Korvane::Admin
