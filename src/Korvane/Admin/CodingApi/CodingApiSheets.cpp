// The coding API screen's sheets and texts: budgets, bulk results, amounts in cents and copied secrets.

#include "Korvane/Admin/CodingApi/CodingApiScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/CodingApi/CodingApiService.h"
#include "Korvane/Admin/Records/RowSelection.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include "DesktopCore/JSONValue.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTableView>
#include <QVBoxLayout>

#include <unicode/numfmt.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include "CodingApiText.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Given no time zone, Qt makes this a local time, so the sheet's fields show the user's own clock.
// Anything finer than a millisecond is dropped.
QDateTime qtime(AdminDate moment)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// The way back from a field to a stored moment. toMSecsSinceEpoch counts from the UTC epoch, so
// the field's local zone is already taken into account.
AdminDate adminTime(const QDateTime& moment) { return AdminDate(std::chrono::milliseconds(moment.toMSecsSinceEpoch())); }

QDoubleSpinBox* dollarField(double value, QWidget* parent)
{
    auto* field = new QDoubleSpinBox(parent);
    field->setDecimals(2);
    // No limit of the field's own: any amount whose cents fit the change record is taken, so a stored
    // budget shows as it is. Beyond that Save holds the amount back.
    constexpr double largest = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 100.0;
    // The range must be set before the value: a new spin box goes up to 99.99 only, and setValue
    // clamps, so a stored budget of 250 would otherwise show as 99.99. Negative amounts can be
    // typed as well; whether a draft may be saved is up to budgetSaveAllowed in sync().
    field->setRange(-largest, largest);
    field->setSingleStep(1.0);
    field->setValue(value);
    return field;
}

} // namespace

// Dollars from cents in the interface language's currency pattern.
QString formatCents(std::int64_t cents, const L10n& l10n)
{
    // Without a chosen language the amounts use the English pattern.
    return formatCents(cents, l10n.language() ? l10n.language()->resolveInitialCode() : std::string("en"));
}

QString formatCents(std::int64_t cents, const std::string& code)
{
    // One formatter per language: making one costs more than a whole table row.
    static std::string formatterCode;
    // The formatter is shared by all callers and rebuilt in place without a lock, so calls must
    // stay on one thread. Callers that alternate between two languages rebuild it on every switch.
    static std::unique_ptr<icu::NumberFormat> format;
    if (!format || code != formatterCode) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::NumberFormat::createCurrencyInstance(icu::Locale(code.c_str()), status));
        // The locale decides only the pattern, such as the separators and the place of the symbol.
        // Its own currency is replaced, because the amounts are in dollars whatever the language.
        if (U_SUCCESS(status) && format) format->setCurrency(u"USD", status);
        // A failed formatter is dropped, so the plain text below is used. As the pointer is then
        // null, the next call tries to make it again.
        if (U_FAILURE(status)) format.reset();
        formatterCode = code;
    }
    // Without a formatter the amount gets a dollar sign, a point and two decimals: 1250 cents
    // become 12.5 and read "$12.50".
    if (!format) return QStringLiteral("$%1").arg(static_cast<double>(cents) / 100.0, 0, 'f', 2);
    icu::UnicodeString text;
    format->format(static_cast<double>(cents) / 100.0, text);
    // ICU and Qt both hold UTF-16, so the buffer is read as it is. The length is passed because
    // getBuffer() promises no closing zero, and QString makes its own copy before the ICU string
    // goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Joins the paragraphs with blank lines. The costs and the markup are always named; the contact
// paragraph is the only conditional one, and an empty company name does not hold it back.
std::string enableConfirmMessage(const L10n& l10n, const std::string& company, const std::string& email, const std::string& phone)
{
    auto message = l10n.text("ADMIN.CODEREN.ENABLE_CONFIRM_SUBSCRIPTION_COSTS") + "\n\n" + l10n.text("ADMIN.CODEREN.ENABLE_CONFIRM_API_MARKUP");
    // A deployment without its contact settings would read "via  or ."; the paragraph waits for both.
    if (!email.empty() && !phone.empty())
        message += "\n\n" + l10n.text("ADMIN.CODEREN.ENABLE_CONFIRM_CONTACT", {{"company", company}, {"email", email}, {"phone", phone}});
    return message;
}

void copySecret(const std::string& secret)
{
    auto* data = new QMimeData;
    data->setText(qtext(secret));
    // Clipboard managers that know this KDE hint leave the entry out of their history; others
    // ignore the extra format and see plain text.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of the data, so it must not be deleted or used after this.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Fills the fields from the draft made of the key, or of no key, and the current time. The signals
// are connected only after that, so filling the fields does not run sync() on a half-built sheet;
// one call at the end sets the first state.
CodingBudgetSheet::CodingBudgetSheet(const std::string& title, const std::optional<CodingRecord>& key, L10n& l10n, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("codingBudgetSheet"));
    setModal(true);
    setWindowTitle(qtext(title));
    // Only the width is fixed. The height has to stay free for sync(), which fits it to the groups
    // of fields shown.
    setFixedWidth(460);
    const auto start = budgetDraft(key, std::chrono::time_point_cast<AdminDate::duration>(std::chrono::system_clock::now()));
    const auto t = [&](const char* id) { return qtext(l10n.text(id)); };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headline(qtext(title), this));
    auto* form = new QFormLayout;
    budget_ = dollarField(start.budget, this);
    budget_->setObjectName(QStringLiteral("codingBudget"));
    form->addRow(t("ADMIN.CODEREN.BUDGET_USD"), budget_);
    form->addRow(hint(t("ADMIN.CODEREN.BUDGET_HINT"), this));
    renew_ = new QCheckBox(t("ADMIN.CODEREN.AUTO_RENEW"), this);
    renew_->setChecked(start.autoRenew);
    form->addRow(renew_);
    // The renewal fields and their hint sit in a widget of their own, so that sync() can show or
    // hide them together. The validity window below is built the same way.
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
        // The date follows the user's locale, but the time is always shown in 24-hour form.
        field->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"));
    }
    windowForm->addRow(t("ADMIN.CODEREN.VALID_FROM"), from_);
    windowForm->addRow(t("ADMIN.CODEREN.VALID_UNTIL"), until_);
    windowError_ = new QLabel(t("ADMIN.CODEREN.VALID_UNTIL_ERROR"), windowFields_);
    windowError_->setStyleSheet(QStringLiteral("color: #c62828;"));
    windowForm->addRow(windowError_);
    form->addRow(windowFields_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(t("COMMON.CANCEL"), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(t("COMMON.SAVE"), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("codingBudgetSave"));
    save_->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Save closes the sheet only when change() yields something; otherwise it stays open with the
    // entries kept.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (change()) accept();
    });
    for (auto* field : {budget_, renewAmount_, renewLimit_}) connect(field, &QDoubleSpinBox::valueChanged, this, &CodingBudgetSheet::sync);
    for (auto* box : {renew_, window_}) connect(box, &QCheckBox::toggled, this, &CodingBudgetSheet::sync);
    for (auto* field : {from_, until_}) connect(field, &QDateTimeEdit::dateTimeChanged, this, &CodingBudgetSheet::sync);
    sync();
}

// Reads the fields whether or not they are shown. With renewal switched off the draft still
// carries the last amounts typed, so autoRenew and window must be checked before the values that
// belong to them are used.
BudgetDraft CodingBudgetSheet::draft() const
{
    return BudgetDraft{.budget = budget_->value(),
                       .autoRenew = renew_->isChecked(),
                       .renewAmount = renewAmount_->value(),
                       .renewLimit = renewLimit_->value(),
                       .window = window_->isChecked(),
                       .validFrom = adminTime(from_->dateTime()),
                       .validUntil = adminTime(until_->dateTime())};
}

// Runs after every edit and brings visibility, error text and Save button in line with the fields.
// It changes no field value, so it does not set itself off again.
void CodingBudgetSheet::sync()
{
    renewFields_->setVisible(renew_->isChecked());
    windowFields_->setVisible(window_->isChecked());
    // An end equal to the start counts as wrong too: 09:00 to 09:00 shows the error. The label
    // lives inside windowFields_, so it stays out of sight while the window is switched off,
    // whatever is set here.
    windowError_->setVisible(until_->dateTime() <= from_->dateTime());
    save_->setEnabled(budgetSaveAllowed(draft()));
    // Comes last, as the height depends on which groups were just shown or hidden.
    adjustSize();
}

// The results are moved into results_ before the body runs, so everything below must read the
// member, not the emptied parameter. The sheet keeps them because copy() needs them later.
CodingBulkResultsSheet::CodingBulkResultsSheet(std::vector<CodingRecord> results, L10n& l10n, QWidget* parent)
    : QDialog(parent), results_(std::move(results))
{
    setObjectName(QStringLiteral("codingBulkResults"));
    setModal(true);
    resize(560, 440);
    const auto t = [&](const char* id) { return qtext(l10n.text(id)); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(headline(t("ADMIN.CODEREN.BULK_RESULT_TITLE"), this));
    // The totals are taken over the same list the rows show, so both describe one call.
    const auto counts = bulkCounts(results_);
    summary_ = new QLabel(qtext(l10n.text("ADMIN.CODEREN.BULK_RESULT_DESCRIPTION", {{"created", std::to_string(counts.created)},
                                                                                    {"skipped", std::to_string(counts.skipped)},
                                                                                    {"errors", std::to_string(counts.errors)}})),
                          this);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    layout->addWidget(hint(t("ADMIN.CODEREN.BULK_RESULT_DOWNLOAD_HINT"), this));
    list_ = new QListWidget(this);
    list_->setMinimumHeight(200);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // The status and key line: caption size, monospaced.
    auto mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(list_->font().pointSizeF() * 0.85);
    for (const auto& result : results_) {
        auto* row = new QWidget(list_);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(6, 4, 6, 4);
        lines->setSpacing(2);
        lines->addWidget(new QLabel(qtext(codingText(result, "actorName")), row));
        // A result with a key shows that key; one without, such as a skipped person, shows the
        // reason in its place.
        const auto key = codingText(result, "apiKey");
        auto* detail = new QLabel(qtext(l10n.text(bulkStatusKey(result))) + QStringLiteral(" \u00B7 ") +
                                      qtext(key.empty() ? codingText(result, "reason") : key),
                                  row);
        detail->setFont(mono);
        // The list itself allows no selection, so this is what lets a single key be picked out and
        // copied by hand.
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(detail);
        auto* item = new QListWidgetItem(list_);
        // A list item does not take its height from the widget placed on it. The hint is read once
        // both labels are in the row; without it the two lines would be cut off.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    auto* copyButton = new QPushButton(t("ADMIN.CODEREN.COPY_KEY"), this);
    copyButton->setObjectName(QStringLiteral("codingBulkCopy"));
    auto* close = new QPushButton(t("COMMON.CLOSE"), this);
    close->setDefault(true);
    buttons->addWidget(copyButton);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(copyButton, &QPushButton::clicked, this, &CodingBulkResultsSheet::copy);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Copies the results as one text, with the same clipboard hint as a single key, as that text may
// hold keys.
void CodingBulkResultsSheet::copy() { copySecret(bulkResultLines(results_)); }

} // namespace Korvane::Admin
