/*
 * Builds and runs the admin screen for the coding API: the service switch, people and their keys,
 * school and model access, and a usage report. Loads and actions run through inBackground with
 * values captured beforehand, and their results come back through onMainThread, where they change
 * the screen's state. From there fillTable(), fillAccess() and fillReport() rebuild the lists, and
 * sync() derives visibility, enabled parts and the message bar. The counter busy_ disables the
 * screen while work runs, and two generation counters drop answers that a newer load has
 * overtaken. selection_ holds user ids apart from the table's own marks, so it outlives model
 * resets, searches and segment changes.
 */
#include "Korvane/Admin/CodingApi/CodingApiScreen.h"
#include "Korvane/Widgets/FittedColumns.h"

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
#include <map>
#include <memory>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Goes through whole milliseconds, since that is what QDateTime takes; the result is in local
// time, which is what the budget sheet's date fields show and edit.
QDateTime qtime(AdminDate moment)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// The inverse of qtime(): it reads the instant back as milliseconds since the epoch, so the local
// time zone of the field does not shift the moment.
AdminDate adminTime(const QDateTime& moment) { return AdminDate(std::chrono::milliseconds(moment.toMSecsSinceEpoch())); }

// The field also takes zero and negative amounts; for the budget, it is budgetSaveAllowed() that
// keeps Save off, not the range here.
QDoubleSpinBox* dollarField(double value, QWidget* parent)
{
    auto* field = new QDoubleSpinBox(parent);
    // Decimals and range come before the value, because setValue() rounds to the decimals and
    // clamps to the range in force at that moment. With Qt's default upper bound of 99.99, a
    // budget of 250 would show as 99.99.
    field->setDecimals(2);
    field->setRange(-1'000'000.0, 1'000'000.0);
    field->setSingleStep(1.0);
    field->setValue(value);
    return field;
}

// Scales the font the label already has instead of setting a fixed size, so hints follow the
// desktop's font: 10 points become 8.5. The colour is a palette role for the same reason.
QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// Dollars from cents in the interface language's currency pattern.
QString formatCents(std::int64_t cents, const L10n& l10n)
{
    // Without a loaded language the code "en" is used, so an amount can be shown before any
    // language is set.
    return formatCents(cents, l10n.language() ? l10n.language()->resolveInitialCode() : std::string("en"));
}

QString formatCents(std::int64_t cents, const std::string& code)
{
    // One formatter per language: making one costs more than a whole table row.
    static std::string formatterCode;
    static std::unique_ptr<icu::NumberFormat> format;
    // A change of language replaces the formatter. After a failed attempt the pointer is empty, so
    // the next call tries again even for the same code.
    if (!format || code != formatterCode) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::NumberFormat::createCurrencyInstance(icu::Locale(code.c_str()), status));
        // The locale decides the pattern, such as separators and the symbol's place, but the
        // amounts are dollars everywhere. Without this line ICU would take the currency of the
        // locale's region.
        if (U_SUCCESS(status) && format) format->setCurrency(u"USD", status);
        // A formatter whose currency could not be set is thrown away too, since it would print the
        // right number with the wrong currency. ICU's warning codes, as for a fallback locale, are
        // not failures and keep the formatter.
        if (U_FAILURE(status)) format.reset();
        formatterCode = code;
    }
    // The fallback ignores the language: 1234 cents read "$12.34", with a point and two decimals.
    if (!format) return QStringLiteral("$%1").arg(static_cast<double>(cents) / 100.0, 0, 'f', 2);
    icu::UnicodeString text;
    format->format(static_cast<double>(cents) / 100.0, text);
    // Both libraries store UTF-16 units, so the buffer can be read as QChar. The explicit length
    // matters because the buffer need not end in a zero, and QString copies the text before the
    // ICU string goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Joins its paragraphs with blank lines: subscription costs, then the markup, then the contact
// details. Only the address and the phone number decide about the last paragraph; the company name
// is put in as it is.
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
    // The clipboard takes ownership of the data object in setMimeData(), so it is not deleted
    // here.
    auto* data = new QMimeData;
    data->setText(qtext(secret));
    // Clipboard managers that know this KDE hint, such as Klipper, leave the text out of their
    // history. The plain text above still pastes normally everywhere.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
}

// Fills the fields from budgetDraft(), which merges the key record over the start values, and
// leaves every rule about them to sync() and change(). The sheet sends nothing itself: the caller
// reads change() once the sheet is accepted.
CodingBudgetSheet::CodingBudgetSheet(const std::string& title, const std::optional<CodingRecord>& key, L10n& l10n, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("codingBudgetSheet"));
    setModal(true);
    setWindowTitle(qtext(title));
    setFixedWidth(460);
    // The system clock's resolution may be finer than that of AdminDate, and such a conversion has
    // to be asked for explicitly.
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
    // The renewal fields sit in one container so that sync() can show or hide them, labels
    // included, with a single call. The validity window's fields are grouped the same way.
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
        field->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"));
    }
    windowForm->addRow(t("ADMIN.CODEREN.VALID_FROM"), from_);
    windowForm->addRow(t("ADMIN.CODEREN.VALID_UNTIL"), until_);
    // As a child of the window's container the error line disappears along with it, so sync() can
    // judge the dates without asking whether the window is switched on.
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
    // The sheet closes as accepted only when change() yields a record. Pressing Enter on values
    // that cannot be saved therefore leaves it open with the input intact.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (change()) accept();
    });
    // The signals are connected after the start values are in place, so filling the fields does
    // not run sync() while later widgets are still missing. The single call at the end sets the
    // first state.
    for (auto* field : {budget_, renewAmount_, renewLimit_}) connect(field, &QDoubleSpinBox::valueChanged, this, &CodingBudgetSheet::sync);
    for (auto* box : {renew_, window_}) connect(box, &QCheckBox::toggled, this, &CodingBudgetSheet::sync);
    for (auto* field : {from_, until_}) connect(field, &QDateTimeEdit::dateTimeChanged, this, &CodingBudgetSheet::sync);
    sync();
}

// Reads the fields in hidden sections as well. The flags autoRenew and window say whether those
// values count, so switching a section off and on again keeps what was typed there.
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

void CodingBudgetSheet::sync()
{
    renewFields_->setVisible(renew_->isChecked());
    windowFields_->setVisible(window_->isChecked());
    // Equal moments count as an error: a window from 10:00 to 10:00 would contain no time at all.
    // This is the same order of dates that budgetSaveAllowed() asks of an open window.
    windowError_->setVisible(until_->dateTime() <= from_->dateTime());
    save_->setEnabled(budgetSaveAllowed(draft()));
    // Sections appear and vanish, so the height is fitted again after each change; the width stays
    // at the fixed 460.
    adjustSize();
}

// The parameter is moved into results_ before the body runs, so everything below has to read
// results_; the parameter is left without usable content. The copy button needs the records for as
// long as the sheet is open.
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
    // The counts come from the statuses alone. Results with the statuses created, created, skipped
    // and failed give 2 created, 1 skipped and 1 error, because any status but the first two is an
    // error.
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
    auto mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const auto& result : results_) {
        auto* row = new QWidget(list_);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(6, 4, 6, 4);
        lines->setSpacing(2);
        lines->addWidget(new QLabel(qtext(codingText(result, "actorName")), row));
        const auto key = codingText(result, "apiKey");
        // A result with a key shows the key; one without shows the backend's reason in the same
        // place, so a skipped or failed person is still explained.
        auto* detail = new QLabel(qtext(l10n.text(bulkStatusKey(result))) + QStringLiteral(" \u00B7 ") +
                                      qtext(key.empty() ? codingText(result, "reason") : key),
                                  row);
        detail->setFont(mono);
        // The list allows no row selection, so marking text with the mouse is how a single key is
        // taken from it; the copy button takes all results at once.
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(detail);
        auto* item = new QListWidgetItem(list_);
        // A list item does not measure the widget placed on it. The hint is therefore taken from
        // the row, and only after both labels are in it; otherwise the lines would be cut off.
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

// The joined lines contain the new keys in plain text, so they go through copySecret() rather than
// straight to the clipboard.
void CodingBulkResultsSheet::copy() { copySecret(bulkResultLines(results_)); }

// Builds all widgets first, then connects them, then shows the first segment and starts the first
// load. The order matters because showSegment() and reload() end in sync(), which touches widgets
// from every section.
CodingApiScreen::CodingApiScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("codingApiScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The message bar: the last failure or notice, until closed.
    messageRow_ = new QWidget(this);
    messageRow_->setAutoFillBackground(true);
    messageRow_->setBackgroundRole(QPalette::AlternateBase);
    auto* messageLayout = new QHBoxLayout(messageRow_);
    messageLayout->setContentsMargins(12, 6, 12, 6);
    messageIcon_ = new QLabel(messageRow_);
    messageLayout->addWidget(messageIcon_);
    message_ = new QLabel(messageRow_);
    message_->setObjectName(QStringLiteral("codingMessage"));
    message_->setWordWrap(true);
    messageLayout->addWidget(message_, 1);
    auto* closeMessage = new QToolButton(messageRow_);
    closeMessage->setAutoRaise(true);
    closeMessage->setIcon(symbolIcon("xmark"));
    closeMessage->setAccessibleName(text("COMMON.CLOSE"));
    messageLayout->addWidget(closeMessage);
    layout->addWidget(messageRow_);
    // Both messages are cleared, not just the visible one: a failure hides a notice in sync(), and
    // clearing the failure alone would bring the older notice up.
    connect(closeMessage, &QToolButton::clicked, this, [this] {
        failure_.reset();
        notice_.reset();
        sync();
    });

    // The service panel: what it is, where tools reach it while it is on, and the switch.
    auto* service = new QWidget(this);
    auto* head = new QHBoxLayout(service);
    head->setContentsMargins(16, 16, 16, 16);
    head->setSpacing(12);
    auto* symbol = new QLabel(service);
    showSymbol(symbol, "terminal", 28);
    head->addWidget(symbol, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(headline(text("ADMIN.CODEREN.SERVICE_TITLE"), service));
    titles->addWidget(hint(text("ADMIN.CODEREN.SERVICE_SUBTITLE"), service));
    endpointRow_ = new QWidget(service);
    // The hint above the address: beside a long address it was squeezed until its words were cut.
    auto* endpointColumn = new QVBoxLayout(endpointRow_);
    endpointColumn->setContentsMargins(0, 0, 0, 0);
    endpointColumn->setSpacing(2);
    auto* endpointHint = hint(text("ADMIN.CODEREN.ENDPOINT_HINT") + QLatin1Char(':'), endpointRow_);
    endpointHint->setObjectName(QStringLiteral("codingEndpointHint"));
    endpointColumn->addWidget(endpointHint);
    auto* endpointLayout = new QHBoxLayout;
    endpointLayout->setSpacing(6);
    endpointColumn->addLayout(endpointLayout);
    // The embedded engine serves no addresses: then there is nothing to hand to a tool.
    const auto base = functionsBaseURL();
    endpoint_ = new QLabel(base.empty() ? QStringLiteral("—") : qtext(codingEndpoint(base)), endpointRow_);
    endpoint_->setObjectName(QStringLiteral("codingEndpoint"));
    endpoint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    endpoint_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    endpointLayout->addWidget(endpoint_);
    copyEndpoint_ = new QToolButton(endpointRow_);
    copyEndpoint_->setObjectName(QStringLiteral("codingCopyEndpoint"));
    copyEndpoint_->setAutoRaise(true);
    copyEndpoint_->setIcon(symbolIcon("doc.on.doc"));
    copyEndpoint_->setToolTip(text("ADMIN.CODEREN.COPY_KEY"));
    copyEndpoint_->setAccessibleName(text("ADMIN.CODEREN.COPY_KEY"));
    endpointLayout->addWidget(copyEndpoint_);
    endpointLayout->addStretch();
    titles->addWidget(endpointRow_);
    head->addLayout(titles, 1);
    switch_ = new QCheckBox(text("ADMIN.CODEREN.ENABLE_SERVICE"), service);
    switch_->setObjectName(QStringLiteral("codingSwitch"));
    head->addWidget(switch_, 0, Qt::AlignTop);
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise"), text("COMMON.REFRESH"), service);
    refresh_->setToolTip(text("COMMON.REFRESH"));
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    head->addWidget(refresh_, 0, Qt::AlignTop);
    layout->addWidget(service);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // The pages are addressed by number in sync() and showsProgressOnly(): 0 is the progress page,
    // 1 the page for a service that is off, 2 the segments. A page added in between shifts these
    // numbers.
    content_ = new QStackedWidget(this);
    layout->addWidget(content_, 1);
    auto* progress = loadingBar(content_);
    auto* progressPage = new QWidget(content_);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    content_->addWidget(progressPage);

    // What the service brings, shown while it is off.
    notEnabled_ = new QWidget(content_);
    notEnabled_->setObjectName(QStringLiteral("codingNotEnabled"));
    auto* offLayout = new QVBoxLayout(notEnabled_);
    offLayout->setContentsMargins(16, 16, 16, 16);
    auto* benefits = new QFrame(notEnabled_);
    benefits->setFrameShape(QFrame::StyledPanel);
    auto* benefitsLayout = new QVBoxLayout(benefits);
    for (const auto& benefit : codingBenefits(model_.services().edition)) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(benefits);
        showSymbol(icon, benefit.symbol, 20);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(text(benefit.titleKey), benefits);
        title->setObjectName(QStringLiteral("codingBenefit"));
        texts->addWidget(title);
        auto* description = hint(text(benefit.descriptionKey), benefits);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        benefitsLayout->addLayout(row);
    }
    offLayout->addWidget(benefits);
    offLayout->addWidget(hint(text("ADMIN.CODEREN.ENABLE_SERVICE_HINT"), notEnabled_));
    offLayout->addStretch();
    content_->addWidget(notEnabled_);

    // The service's segments: staff, pupils, management and the report.
    auto* segmentsPage = new QWidget(content_);
    auto* segmentsLayout = new QVBoxLayout(segmentsPage);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabBar(segmentsPage);
    tabs_->setObjectName(QStringLiteral("codingTabs"));
    tabs_->setExpanding(false);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(10, 10, 10, 10);
    tabRow->addWidget(tabs_);
    tabRow->addStretch();
    segmentsLayout->addLayout(tabRow);
    // The segments are decided once, here, from the edition and the roles at this moment. Each tab
    // carries its value as data, and the code compares that value rather than the tab's position,
    // since the pupil and management tabs may be absent.
    for (const auto& segment : codingSegments(model_.services().edition, manages())) {
        const int index = tabs_->addTab(text(segment.titleKey));
        tabs_->setTabData(index, qtext(segment.value));
    }
    // showSegment() relies on the order in which pages are added: people at 0, access at 1, the
    // report at 2. Staff and pupils are two tabs on one page, so tab and page numbers differ.
    pages_ = new QStackedWidget(segmentsPage);
    segmentsLayout->addWidget(pages_, 1);
    content_->addWidget(segmentsPage);

    // People and their keys (the staff and pupil segments share it).
    auto* usersTab = new QWidget(pages_);
    auto* usersLayout = new QVBoxLayout(usersTab);
    auto* bar = new QHBoxLayout;
    search_ = new QLineEdit(usersTab);
    search_->setObjectName(QStringLiteral("codingSearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    bar->addWidget(search_, 1);
    keysButton_ = new QToolButton(usersTab);
    keysButton_->setObjectName(QStringLiteral("codingKeysMenu"));
    keysButton_->setText(text("ADMIN.CODEREN.API_KEYS"));
    keysButton_->setToolTip(text("ADMIN.CODEREN.API_KEYS"));
    keysButton_->setIcon(symbolIcon("key", style()));
    keysButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    keysButton_->setPopupMode(QToolButton::InstantPopup);
    keysMenu_ = new QMenu(keysButton_);
    keysMenu_->setObjectName(QStringLiteral("codingKeysItems"));
    keysButton_->setMenu(keysMenu_);
    // The items follow the selection as it is when the menu opens.
    connect(keysMenu_, &QMenu::aboutToShow, this, [this] { fillKeyMenu(*keysMenu_, selection_); });
    bar->addWidget(keysButton_);
    usersLayout->addLayout(bar);
    table_ = new QTableView(usersTab);
    table_->setObjectName(QStringLiteral("codingUsers"));
    usersModel_ = new CodingUsersModel(l10n_, table_);
    setUpCodingUsersTable(*table_, *usersModel_);
    usersLayout->addWidget(table_, 1);
    // The text lies on the table's viewport outside any layout, so nothing resizes it by itself.
    // eventFilter() and sync() set its geometry.
    emptyUsers_ = new QLabel(table_->viewport());
    emptyUsers_->setObjectName(QStringLiteral("codingNoUsers"));
    emptyUsers_->setText(text("ADMIN.CODEREN.NO_USERS"));
    emptyUsers_->setAlignment(Qt::AlignCenter);
    emptyUsers_->setForegroundRole(QPalette::PlaceholderText);
    table_->viewport()->installEventFilter(this);
    pages_->addWidget(usersTab);

    // Which schools and models may use the service, and what provisioning says.
    auto* accessTab = new QWidget(pages_);
    auto* accessLayout = new QVBoxLayout(accessTab);
    auto* accessColumns = new QHBoxLayout;
    // Builds one column of title, list and save button and stores the two widgets in the members
    // passed by reference. The layout is returned so that the caller can add texts under or
    // between them.
    const auto column = [&](const QString& title, QListWidget*& list, QPushButton*& save, const char* saveKey) {
        auto* box = new QVBoxLayout;
        box->addWidget(headline(title, accessTab));
        list = new QListWidget(accessTab);
        box->addWidget(list, 1);
        save = new QPushButton(text(saveKey), accessTab);
        box->addWidget(save, 0, Qt::AlignTrailing);
        accessColumns->addLayout(box, 1);
        return box;
    };
    const auto access = codingAccessTexts(model_.services().edition);
    auto* schoolColumn = column(text(access.title), schools_, saveSchools_, "ADMIN.CODEREN.SAVE_SCHOOL_ACCESS");
    noSchools_ = hint(text(access.empty), accessTab);
    noSchools_->setObjectName(QStringLiteral("codingNoSchools"));
    // Position 2 lies between the list at 1 and the save button, which moves to 3. fillAccess()
    // shows either the list or this text, so the text takes the list's place above the button.
    schoolColumn->insertWidget(2, noSchools_);
    schoolColumn->addWidget(hint(text(access.footer), accessTab));
    auto* modelColumn = column(text("ADMIN.CODEREN.MODEL_ACCESS_TITLE"), models_, saveModels_, "ADMIN.CODEREN.SAVE_MODEL_ACCESS");
    modelColumn->addWidget(hint(text("ADMIN.CODEREN.MODEL_ACCESS_SUBTITLE"), accessTab));
    accessLayout->addLayout(accessColumns, 1);
    accessLayout->addWidget(headline(text("ADMIN.CODEREN.PROJECT_SETTINGS"), accessTab));
    auto* facts = new QFormLayout;
    provisioning_ = new QLabel(accessTab);
    provisioning_->setObjectName(QStringLiteral("codingProvisioning"));
    project_ = new QLabel(accessTab);
    project_->setObjectName(QStringLiteral("codingProject"));
    project_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addRow(text("ADMIN.CODEREN.PROVISIONING_STATUS"), provisioning_);
    facts->addRow(text("ADMIN.CODEREN.OPENAI_PROJECT"), project_);
    accessLayout->addLayout(facts);
    pages_->addWidget(accessTab);

    // Usage over a period.
    auto* reportTab = new QWidget(pages_);
    auto* reportLayout = new QVBoxLayout(reportTab);
    reportLayout->setContentsMargins(16, 16, 16, 16);
    reportLayout->setSpacing(12);
    auto* reportHead = new QHBoxLayout;
    reportHead->addWidget(headline(text("ADMIN.CODEREN.REPORTS_TITLE"), reportTab));
    reportHead->addStretch();
    period_ = new QComboBox(reportTab);
    period_->setObjectName(QStringLiteral("codingPeriod"));
    period_->setAccessibleName(text("ADMIN.CODEREN.REPORT_PERIOD"));
    period_->setToolTip(text("ADMIN.CODEREN.REPORT_PERIOD"));
    // The number of days travels as the item's data, so the handler reads the period from the item
    // and does not depend on the order or wording of the entries.
    period_->addItem(text("ADMIN.CODEREN.PERIOD_7"), 7);
    period_->addItem(text("ADMIN.CODEREN.PERIOD_30"), 30);
    period_->addItem(text("ADMIN.CODEREN.PERIOD_90"), 90);
    reportHead->addWidget(period_);
    reportLayout->addLayout(reportHead);
    reportLayout->addWidget(hint(text("ADMIN.CODEREN.REPORTS_SUBTITLE"), reportTab));
    total_ = new QLabel(reportTab);
    total_->setObjectName(QStringLiteral("codingReportTotal"));
    auto bold = total_->font();
    bold.setBold(true);
    total_->setFont(bold);
    reportLayout->addWidget(total_);
    reportList_ = new QListWidget(reportTab);
    reportList_->setObjectName(QStringLiteral("codingReport"));
    reportLayout->addWidget(reportList_, 1);
    emptyReport_ = hint(text("ADMIN.CODEREN.NO_REPORT_DATA"), reportTab);
    reportLayout->addWidget(emptyReport_);
    // Takes up the free height while the list is hidden, which keeps the title and the text for an
    // empty report at the top. While the list is visible its own stretch factor wins.
    reportLayout->addStretch(0);
    pages_->addWidget(reportTab);

    connect(refresh_, &QPushButton::clicked, this, &CodingApiScreen::reload);
    connect(copyEndpoint_, &QToolButton::clicked, this, &CodingApiScreen::copyEndpoint);
    connect(search_, &QLineEdit::textChanged, this, &CodingApiScreen::fillTable);
    // Relies on the selection model created in setUpCodingUsersTable(); setting a model on the
    // view again would make a new one and leave this connection on the old.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Rows the segment or the search hides keep their place in the selection.
        std::set<std::string> shown;
        for (int row = 0; row < usersModel_->rowCount(); ++row) shown.insert(usersModel_->row(row).id);
        // The ids on screen are removed first and the marked ones added back. With a and b
        // selected, b hidden by the search and a and c shown, marking only c drops a, keeps b and
        // adds c.
        std::erase_if(selection_, [&](const std::string& id) { return shown.contains(id); });
        for (const auto& index : table_->selectionModel()->selectedRows())
            if (index.row() >= 0 && index.row() < usersModel_->rowCount()) selection_.insert(usersModel_->row(index.row()).id);
        sync();
    });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // Unlike the create item it keeps users whose key is live; users without an account never get one.
        if (const auto users = codingBudgetUsers(*users_, rowsConcerned(index)); !users.empty()) openBudgetSheet(users);
    });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& point) {
        // popup() returns at once instead of blocking; contextMenuFor() has arranged for the menu
        // to delete itself when it closes.
        if (auto* menu = contextMenuFor(table_->indexAt(point))) menu->popup(table_->viewport()->mapToGlobal(point));
    });
    // The switch only asks; the service changes when the backend answers.
    connect(switch_, &QCheckBox::clicked, this, [this] {
        const bool enable = !recordEnabled(integration_);
        // The click has already flipped the box, so it is put back to the state the record gives.
        // setChecked() does not emit clicked, so this cannot start the handler again.
        switch_->setChecked(!enable);
        confirmSwitch(enable);
    });
    connect(saveSchools_, &QPushButton::clicked, this, &CodingApiScreen::saveSchoolAccess);
    connect(saveModels_, &QPushButton::clicked, this, &CodingApiScreen::saveModelAccess);
    // Makes a handler that keeps a reference to one of the screen's sets, so a tick changes the
    // set directly and saving needs no pass over the list. The reference holds because the set is
    // a member of the object the connection is bound to.
    const auto toggled = [](std::set<std::string>& allowed) {
        return [&allowed](QListWidgetItem* item) {
            const auto id = item->data(Qt::UserRole).toString().toStdString();
            if (item->checkState() == Qt::Checked)
                allowed.insert(id);
            else
                allowed.erase(id);
        };
    };
    connect(schools_, &QListWidget::itemChanged, this, toggled(allowedSchools_));
    // Unlike the schools, the models need sync() after each tick: saving is off while no model is
    // allowed, whereas an empty choice of schools may be saved.
    connect(models_, &QListWidget::itemChanged, this, [this, toggle = toggled(allowedModels_)](QListWidgetItem* item) {
        toggle(item);
        sync();
    });
    // activated also fires when the period already shown is chosen again, so picking it once more
    // loads the report afresh.
    connect(period_, &QComboBox::activated, this, [this](int index) {
        reportDays_ = period_->itemData(index).toInt();
        loadReport();
    });
    // Connected after the tabs were added, because adding the first tab already changes the
    // current one and would run showSegment() too early. The constructor calls it by hand below
    // instead.
    connect(tabs_, &QTabBar::currentChanged, this, [this] {
        showSegment();
        if (tab() == "rapportage") loadReport();
    });
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, &CodingApiScreen::reload);
    // A changed list of schools needs only new rows; the ticks come from allowedSchools_, so
    // choices not saved yet survive this.
    connect(&model_, &NativeAdminModel::schoolsChanged, this, &CodingApiScreen::fillAccess);
    showSegment();
    reload();
}

// Keeps the text for an empty table as large as the visible area. The event is passed on to the
// base class, so the table still handles its own resize.
bool CodingApiScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_->viewport() && event->type() == QEvent::Resize) emptyUsers_->setGeometry(table_->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

// Without a current tab the staff segment is assumed, so callers get a usable segment value in any
// case.
std::string CodingApiScreen::tab() const
{
    const int index = tabs_->currentIndex();
    return index < 0 ? std::string("medewerker") : tabs_->tabData(index).toString().toStdString();
}

// A value without a tab, such as the pupils outside the school edition, changes nothing. Otherwise
// the tab bar's signal shows the page, as with a click.
void CodingApiScreen::selectTab(const std::string& value)
{
    for (int index = 0; index < tabs_->count(); ++index)
        if (tabs_->tabData(index).toString().toStdString() == value) tabs_->setCurrentIndex(index);
}

// Any value but the two named ones leads to the people page. That page is refilled at each change
// because staff and pupils share one table; the access lists are filled by loads and the report by
// loadReport().
void CodingApiScreen::showSegment()
{
    const auto value = tab();
    pages_->setCurrentIndex(value == "beheer" ? 1 : value == "rapportage" ? 2 : 0);
    if (value == "medewerker" || value == "leerling") fillTable();
}

// Asks for the base address again instead of reading the label, which shows a dash when there is
// none; a dash must not end up on the clipboard as an address.
void CodingApiScreen::copyEndpoint()
{
    const auto base = functionsBaseURL();
    if (base.empty()) return;
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(qtext(codingEndpoint(base)));
}

void CodingApiScreen::confirmSwitch(bool enable)
{
    const auto title = text(enable ? "ADMIN.CODEREN.ENABLE_CONFIRM_TITLE" : "ADMIN.CODEREN.DISABLE_CONFIRM_TITLE");
    // The title in the box as well as in its frame: not every window manager shows a dialog's title.
    QMessageBox question(QMessageBox::Question, title, title, QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("codingSwitchConfirm"));
    if (enable) {
        const NativeBrand brand(static_cast<NativeBrand::Case>(model_.services().edition.value()));
        question.setInformativeText(qtext(enableConfirmMessage(l10n_, std::string(brand.productName()), brand.supportEmail(), brand.supportPhone())));
    } else {
        question.setInformativeText(text("ADMIN.CODEREN.DISABLE_CONFIRM_MESSAGE"));
    }
    // The button's role follows the direction: switching the service off is marked as destructive,
    // so the platform can style and place it as such.
    auto* yes = question.addButton(text(enable ? "ADMIN.CODEREN.ENABLE_CONFIRM_ACCEPT" : "ADMIN.CODEREN.DISABLE_SERVICE"),
                                   enable ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("codingSwitchAccept"));
    question.addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // Blocks in a local event loop until the box closes, which is why the box can live on the
    // stack.
    question.exec();
    // The pressed button itself is compared, so Cancel and Escape both leave the service as it is.
    if (question.clickedButton() == yes) applyServiceSwitch(enable);
}

QString CodingApiScreen::text(std::string_view key) const { return qtext(l10n_.text(key)); }

// Read afresh by sync() for the switch and the keys button, so these follow a change of role; the
// tabs were fixed when the screen was built.
bool CodingApiScreen::manages() const { return model_.hasRole("badmin") || model_.hasRole("super"); }

void CodingApiScreen::reload() { reloadScreen(false); }

bool CodingApiScreen::showsProgressOnly() const { return content_->currentIndex() == 0; }

// Loads the management record and, while the service is on, the people with their keys. The flag
// afterAction keeps the message of the action that asked for the reload; a reload by the user or
// by a change of school clears it.
void CodingApiScreen::reloadScreen(bool afterAction)
{
    // Only the newest load writes: a late answer for an earlier school or tenant is dropped.
    const auto generation = ++loadGeneration_;
    loading_ = true;
    // A counter and not a flag, because several loads can overlap, for example when the school
    // changes twice in quick succession. The screen is idle again only at zero.
    ++busy_;
    if (!afterAction) {
        failure_.reset();
        notice_.reset();
    }
    sync();
    const auto translate = [this](std::string_view key) { return l10n_.text(key); };
    // The account scope, the chosen school and the edition are taken here on the calling thread.
    // The background part works from these captures, so a later change of school cannot mix two
    // schools in one load.
    inBackground([guard = QPointer<CodingApiScreen>(this), generation, work = AccountWorkScope::of(model_, translate),
                  selection = OrganisationSelection::of(model_), edition = model_.services().edition] {
        auto management = loadCodingManagement(*work.scope);
        std::optional<AdminResult<std::vector<CodingUser>>> users;
        // The directory needs the keys loaded just before. With the service off it is not asked
        // for, and the empty optional tells the later step that there is neither a list nor an
        // error.
        if (management && recordEnabled(management->integration))
            users = loadCodingDirectory(work, selection, edition, management->keys);
        onMainThread(guard, [generation, management = std::move(management), users = std::move(users)](CodingApiScreen& screen) {
            // Counted down before the generation is compared, since an overtaken load raised the
            // counter just like the newest one.
            screen.busy_ = std::max(0, screen.busy_ - 1);
            if (generation != screen.loadGeneration_) return;
            screen.loading_ = false;
            if (!management) {
                // A failed management load leaves the record, the keys and the ticks as they were,
                // so the screen keeps showing the last known state beside the message.
                screen.failure_ = adminErrorMessage(management.error());
            } else {
                screen.integration_ = management->integration;
                screen.keys_ = management->keys;
                // Both sets are rebuilt from the record, so ticks that were not saved are lost in
                // a full reload.
                screen.allowedSchools_.clear();
                screen.allowedModels_.clear();
                // Tells a missing list from an empty one: no record, no such field or a value that
                // is no list gives nothing, while an empty list is returned as such. The
                // difference matters for the models below.
                const auto list = [&](const char* key) -> std::optional<std::vector<std::string>> {
                    if (!screen.integration_) return std::nullopt;
                    const auto found = screen.integration_->find(key);
                    if (found == screen.integration_->end() || !found->second.arrayValue()) return std::nullopt;
                    std::vector<std::string> texts;
                    for (const auto& entry : *found->second.arrayValue()) {
                        // One entry that is no text discards the whole list. A partly read list
                        // would look complete and could be saved back without the entries that
                        // were left out.
                        if (!entry.stringValue()) return std::nullopt;
                        texts.push_back(*entry.stringValue());
                    }
                    return texts;
                };
                // Without a list no school is ticked, whereas a missing list of models ticks every
                // OpenAI model of the catalogue. An empty list of models stays empty and keeps its
                // save button off.
                if (auto schools = list("allowedSchoolIds")) screen.allowedSchools_.insert(schools->begin(), schools->end());
                if (auto models = list("allowedModelIds"))
                    screen.allowedModels_.insert(models->begin(), models->end());
                else
                    for (const auto& entry : ModelCatalog::shared().models(std::nullopt, DesktopCore::JSONValue(DesktopCore::JSONValue::Object{})))
                        if (entry.provider == "OpenAI") screen.allowedModels_.insert(entry.identifier);
                // Two layers are checked: the optional says whether people were asked for, the
                // result inside whether that worked. On failure the earlier list stays in the
                // table.
                if (users && !*users)
                    screen.failure_ = adminErrorMessage(users->error());
                else if (users)
                    screen.users_ = std::make_shared<const std::vector<CodingUser>>(std::move(**users));
            }
            // Runs after failures too, so the lists and the visible state agree with the members
            // whatever the outcome. fillAccess() has to come after the sets are filled, as it
            // takes its ticks from them.
            screen.fillTable();
            screen.fillAccess();
            screen.sync();
            Q_EMIT screen.loaded();
        });
    });
}

// Runs work in the background and gets back either an error or a function that applies the result
// on the main thread. Only that returned function may touch the screen, which it receives as its
// argument; work itself has to live on its captures.
void CodingApiScreen::runBusy(std::function<AdminResult<std::function<void(CodingApiScreen&)>>()> work, bool reloadAfter)
{
    // The screen is disabled while busy, so a second action cannot be asked for meanwhile.
    if (busy_ > 0) return;
    ++busy_;
    failure_.reset();
    notice_.reset();
    sync();
    // The guarded pointer lets the screen be destroyed while the call is under way, since the
    // background part does not reach for the screen itself.
    inBackground([guard = QPointer<CodingApiScreen>(this), work = std::move(work), reloadAfter] {
        auto outcome = work();
        onMainThread(guard, [outcome = std::move(outcome), reloadAfter](CodingApiScreen& screen) {
            screen.busy_ = std::max(0, screen.busy_ - 1);
            if (!outcome)
                screen.failure_ = adminErrorMessage(outcome.error());
            else
                (*outcome)(screen);
            screen.sync();
            // Emitted after the result has been applied and before the reload starts, so a
            // listener sees the action's own message. The reload follows a failed action as well,
            // because part of a bulk call may have taken effect.
            Q_EMIT screen.actionFinished();
            // The action's notice or error stays through the reload that follows it.
            if (reloadAfter) screen.reloadScreen(true);
        });
    });
}

// The title, the start values and later the call all depend on how many people are chosen: one
// with a live key has the budget edited, any other choice asks for new keys.
CodingBudgetSheet* CodingApiScreen::openBudgetSheet(const std::vector<CodingUser>& users)
{
    const bool edit = users.size() == 1 && users.front().hasLiveKey();
    // Several people have no common start values, so the sheet opens with its defaults. A single
    // person's record is used even when the key is revoked, which offers the earlier amounts for
    // the new key.
    const auto key = users.size() == 1 ? users.front().key : std::nullopt;
    auto* sheet = new CodingBudgetSheet(l10n_.text(edit ? "ADMIN.CODEREN.EDIT_BUDGET" : "ADMIN.CODEREN.CREATE_KEY"), key, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The people are captured by value, so a reload while the sheet is open does not change whom
    // the budget is for.
    connect(sheet, &QDialog::accepted, this, [this, sheet, users] {
        if (auto change = sheet->change()) applyBudget(users, *change);
    });
    sheet->open();
    return sheet;
}

// One call covers new keys, a changed budget and bulk creation; performKeyAction() reports which
// it was by the fields it fills. Bulk results are looked at first, then a single new key, and an
// outcome with neither is a plain save.
void CodingApiScreen::applyBudget(const std::vector<CodingUser>& users, const CodingRecord& change)
{
    runBusy(
        [scope = model_.scope(), users, change, saved = l10n_.text("ADMIN.CODEREN.SAVED")]()
            -> AdminResult<std::function<void(CodingApiScreen&)>> {
            auto outcome = performKeyAction(*scope, users, change);
            if (!outcome) return std::unexpected(outcome.error());
            // The error has already been returned above, so the result can be moved into the
            // function that shows it. The translated text comes along because it was fetched
            // before the background work began.
            return [outcome = std::move(*outcome), saved](CodingApiScreen& screen) {
                if (outcome.bulkResults) {
                    auto* sheet = new CodingBulkResultsSheet(*outcome.bulkResults, screen.l10n_, &screen);
                    sheet->setAttribute(Qt::WA_DeleteOnClose);
                    sheet->open();
                } else if (outcome.newKey) {
                    // Shown once: the key lives only in this dialog and the clipboard it is copied to.
                    const auto message = outcome.newKeyName.value_or(std::string()) + "\n" + *outcome.newKey + "\n\n" +
                                         screen.l10n_.text("ADMIN.CODEREN.NEW_KEY_DESCRIPTION");
                    auto* box = new QMessageBox(QMessageBox::Information, screen.text("ADMIN.CODEREN.NEW_KEY_TITLE"), qtext(message),
                                                QMessageBox::NoButton, &screen);
                    box->setObjectName(QStringLiteral("codingNewKey"));
                    box->setAttribute(Qt::WA_DeleteOnClose);
                    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
                    // Copying closes the alert too; closing it without copying loses the key for good.
                    auto* copy = box->addButton(screen.text("ADMIN.CODEREN.COPY_KEY"), QMessageBox::ActionRole);
                    copy->setObjectName(QStringLiteral("codingCopyNewKey"));
                    // QMessageBox connects its buttons to close the box by itself. That connection
                    // is cut so that the handler below alone decides the order: copy first, then
                    // close.
                    copy->disconnect();
                    connect(copy, &QPushButton::clicked, box, [box, key = *outcome.newKey] {
                        copySecret(key);
                        box->done(QMessageBox::Accepted);
                    });
                    box->setEscapeButton(box->addButton(screen.text("COMMON.CLOSE"), QMessageBox::RejectRole));
                    box->open();
                } else {
                    screen.notice_ = saved;
                }
            };
        },
        true);
}

// A row inside the selection stands for the whole selection, hidden people included; a row outside
// it stands for itself. With a and b selected, a click on a concerns both, a click on c only c,
// and the selection stays as it was.
std::set<std::string> CodingApiScreen::rowsConcerned(const QModelIndex& index) const
{
    // An invalid index, as from a click below the last row, concerns nobody. The row is compared
    // with the current count before it is used to reach into the model.
    if (!index.isValid() || index.row() >= usersModel_->rowCount()) return {};
    const auto& id = usersModel_->row(index.row()).id;
    return selection_.contains(id) ? selection_ : std::set<std::string>{id};
}

void CodingApiScreen::fillKeyMenu(QMenu& menu, const std::set<std::string>& ids)
{
    // The keys button reuses one menu, so the actions of its last opening are removed first, along
    // with the people their handlers hold.
    menu.clear();
    for (auto& item : codingKeyMenu(*users_, ids)) {
        using Action = CodingKeyMenuItem::Action;
        const bool revoking = item.action == Action::revoke;
        if (revoking) menu.addSeparator();
        // The dots mark the items that open a sheet for input; revoking asks a question but takes
        // no input, so it has none.
        auto* action = menu.addAction(text(item.labelKey) + (revoking ? QString() : QStringLiteral("\u2026")));
        action->setObjectName(QString::fromLatin1(item.action == Action::create ? "codingKeyCreate" : revoking ? "codingKeyRevoke" : "codingKeyBudget"));
        if (revoking) action->setIcon(symbolIcon("trash", style()));
        // The people are moved out of the item into the handler, so this has to stay the last use
        // of the item. They are fixed when the menu is filled and do not follow a selection made
        // later.
        connect(action, &QAction::triggered, this, [this, revoking, users = std::move(item.users)] {
            if (revoking) askRevoke(users);
            else openBudgetSheet(users);
        });
    }
}

// Gives back a filled menu that deletes itself once closed, or null when the click concerns
// nobody, work is running or no item applies. A caller that gets a menu has to show it, since
// closing is what frees it.
QMenu* CodingApiScreen::contextMenuFor(const QModelIndex& index)
{
    const auto ids = rowsConcerned(index);
    if (ids.empty() || busy_ > 0) return nullptr;
    auto* menu = new QMenu(table_);
    menu->setObjectName(QStringLiteral("codingRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillKeyMenu(*menu, ids);
    // A menu without items shows nothing.
    if (menu->actions().isEmpty()) {
        // Deleting on close works only for a menu that was open, so this one has to be deleted by
        // hand.
        delete menu;
        return nullptr;
    }
    return menu;
}

void CodingApiScreen::askRevoke(const std::vector<CodingUser>& users)
{
    if (users.empty()) return;
    // One person is named, more are counted; the title is the bulk one either way.
    const auto message = users.size() == 1
                             ? l10n_.text("ADMIN.CODEREN.REVOKE_CONFIRM_MESSAGE", {{"name", users.front().name}})
                             : l10n_.text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_MESSAGE",
                                          {{"count", std::to_string(users.size())}, {"title", l10n_.text("ADMIN.CODEREN.USERS_TITLE")}});
    auto* question = new QMessageBox(QMessageBox::Warning, text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_TITLE"), qtext(message), QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("codingRevokeConfirm"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    auto* yes = question->addButton(text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_ACTION"), QMessageBox::DestructiveRole);
    // Naming the escape button makes Escape and the window's close control count as Cancel, which
    // the handler below ignores.
    question->setEscapeButton(question->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole));
    // Compares the clicked button and not a result code, so only the confirming button starts the
    // revocation. The box is opened without blocking, hence the people are captured by value.
    connect(question, &QMessageBox::buttonClicked, this, [this, yes, users](QAbstractButton* clicked) {
        if (clicked == yes) revoke(users);
    });
    question->open();
}

// The outcome is a count per result rather than an error, so this action always ends in a notice,
// even when every single call failed; the error count in the text then says so.
void CodingApiScreen::revoke(const std::vector<CodingUser>& users)
{
    runBusy(
        [scope = model_.scope(), users]() -> AdminResult<std::function<void(CodingApiScreen&)>> {
            const auto counts = revokeCodingKeys(*scope, users);
            return [counts](CodingApiScreen& screen) {
                screen.notice_ = screen.l10n_.text("ADMIN.CODEREN.BULK_REVOKE_RESULT", {{"revoked", std::to_string(counts.revoked)},
                                                                                        {"errors", std::to_string(counts.errors)}});
            };
        },
        true);
}

// Sends the wish to the backend and takes over the record it returns; the switch moves when sync()
// reads that record. The reload afterwards fetches the people, who are not loaded while the
// service is off.
void CodingApiScreen::applyServiceSwitch(bool enabled)
{
    runBusy(
        [scope = model_.scope(), enabled]() -> AdminResult<std::function<void(CodingApiScreen&)>> {
            const auto tenant = scope->context.tenant.tenant;
            auto reply = callCodingFunction(*scope, "setCoderenApiEnabled",
                                            {{"tenantId", AnyValue(tenant)}, {"enabled", AnyValue(enabled)}, {"env", AnyValue("production")}});
            if (!reply) return std::unexpected(reply.error());
            return [reply = std::move(*reply), tenant, enabled](CodingApiScreen& screen) {
                const auto found = reply.find("integratie");
                // A reply without a usable record is replaced by a minimal one with the new state,
                // so sync() shows the right page at once. The reload then brings the full record.
                screen.integration_ = found != reply.end() && found->second.mapValue()
                                          ? *found->second.mapValue()
                                          : CodingRecord{{"tenantId", AnyValue(tenant)}, {"enabled", AnyValue(enabled)}};
                screen.notice_ = screen.l10n_.text("ADMIN.CODEREN.SAVED");
            };
        },
        true);
}

void CodingApiScreen::saveSchoolAccess() { saveAllowed(allowedSchools_, "setCoderenAllowedSchools", "allowedSchoolIds"); }

void CodingApiScreen::saveModelAccess() { saveAllowed(allowedModels_, "setCoderenAllowedModels", "allowedModelIds"); }

// The whole of `allowed` goes to `function` under `key`: ids without a row on screen are sent again.
void CodingApiScreen::saveAllowed(const std::set<std::string>& allowed, const char* function, const char* key)
{
    // The set is copied, so the call sends the choice as it was when Save was pressed. The two
    // names are kept as bare pointers until the background work runs, so callers have to pass
    // string literals or other text that lasts as long.
    runBusy(
        [scope = model_.scope(), chosen = allowed, function, key]() -> AdminResult<std::function<void(CodingApiScreen&)>> {
            AnyValue::Array ids;
            for (const auto& id : chosen) ids.emplace_back(id);
            auto reply = callCodingFunction(*scope, function,
                                            {{"tenantId", AnyValue(scope->context.tenant.tenant)},
                                             {key, AnyValue(std::move(ids))},
                                             {"env", AnyValue("production")}});
            if (!reply) return std::unexpected(reply.error());
            return [reply = std::move(*reply)](CodingApiScreen& screen) {
                // A reply without the record leaves the known one in place. No reload follows, so
                // the ticks stay as the user set them.
                if (const auto found = reply.find("integratie"); found != reply.end() && found->second.mapValue())
                    screen.integration_ = *found->second.mapValue();
                screen.notice_ = screen.l10n_.text("ADMIN.CODEREN.SAVED");
            };
        },
        false);
}

// Loads usage for the chosen school and period. Unlike an action it may start while other work
// runs, which is why it has its own generation counter and raises busy_ itself.
void CodingApiScreen::loadReport()
{
    // A newer period overtakes the load under way: only the newest report is shown.
    const auto generation = ++reportGeneration_;
    ++busy_;
    failure_.reset();
    notice_.reset();
    sync();
    inBackground([guard = QPointer<CodingApiScreen>(this), generation, scope = model_.scope(), school = model_.schoolID(),
                  days = reportDays_] {
        auto report = loadCodingReport(*scope, school, days, std::chrono::system_clock::now());
        onMainThread(guard, [generation, report = std::move(report)](CodingApiScreen& screen) {
            screen.busy_ = std::max(0, screen.busy_ - 1);
            if (generation != screen.reportGeneration_) {
                // Even an answer that is thrown away lowers the counter, so the state has to be
                // derived again: this may have been the last work under way, and the screen is
                // then enabled here.
                screen.sync();
                return;
            }
            if (!report)
                screen.failure_ = adminErrorMessage(report.error());
            else
                screen.report_ = *report;
            // After a failure the earlier report is drawn again, because report_ changes only on
            // success; the message bar tells that the newest load did not work.
            screen.fillReport();
            screen.sync();
            Q_EMIT screen.reportLoaded();
        });
    });
}

std::vector<CodingUser> CodingApiScreen::shownUsers() const { return usersModel_->rows(); }

// Walks the loaded list and not the set, so the people come in list order, and an id that no
// longer belongs to anyone is passed over.
std::vector<CodingUser> CodingApiScreen::selectedUsers() const
{
    std::vector<CodingUser> chosen;
    for (const auto& user : *users_)
        if (selection_.contains(user.id)) chosen.push_back(user);
    return chosen;
}

// Replaces the whole selection, hidden people included. showSelection() keeps the table's signal
// quiet, so sync() is called here for the keys button.
void CodingApiScreen::selectUsers(const std::vector<std::string>& ids)
{
    selection_ = std::set<std::string>(ids.begin(), ids.end());
    showSelection();
    sync();
}

// The table marks the selected rows it shows; the others stay selected out of sight.
void CodingApiScreen::showSelection()
{
    // With signals on, clearing the marks would run the handler for selection changes, which would
    // remove every shown id from selection_ before the rows could be marked from it.
    const QSignalBlocker blocker(table_->selectionModel());
    table_->clearSelection();
    if (!selection_.empty())
        selectRowsWhere(*table_->selectionModel(), [this](int row) { return selection_.contains(usersModel_->row(row).id); });
    // The view did not hear of the change while the signals were blocked, so it is asked to
    // repaint by hand.
    table_->viewport()->update();
}

void setUpCodingUsersTable(QTableView& view, CodingUsersModel& model)
{
    // The model comes first: it gives the view its selection model and its header the columns, on
    // which the delegate, the column widths and the sorting below build.
    view.setModel(&model);
    // setItemDelegateForColumn() does not take ownership, so the view is passed as parent to
    // delete the delegate. Column 4 is the budget column in data() and ranks().
    view.setItemDelegateForColumn(4, new CodingBudgetDelegate(&view));
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.verticalHeader()->hide();
    // Fitted to the first rows' texts only: measuring every cell of a large list would cost what the model saves.
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    FittedColumns::install(view, {{100, 150}, {120, 180}, {80, 100}, {80, 120}, {150, 190}});
    view.setSortingEnabled(true);
    // Sets the first order and the header's arrow together: names, ascending.
    view.sortByColumn(0, Qt::AscendingOrder);
}

CodingUsersModel::CodingUsersModel(const L10n& l10n, QObject* parent) : QAbstractTableModel(parent), l10n_(l10n) {}

// Shows the people of one type that match the query. The list is shared and not copied; order_
// holds the positions in it that are on screen, so a new search only rebuilds these positions.
void CodingUsersModel::setRows(std::shared_ptr<const std::vector<CodingUser>> users, const QString& query, const std::string& type)
{
    beginResetModel();
    pupils_ = type == "leerling";
    // The texts searched are made once per list, not once per keystroke.
    if (users.get() != users_.get() || names_.size() != users->size()) {
        users_ = std::move(users);
        names_.clear();
        emails_.clear();
        search_ = FoldedSearch(3);
        // Marks the ranks of every column as outdated, since they were made for positions in the
        // previous list.
        ranked_ = {};
        for (const auto& user : *users_) {
            names_.push_back(qtext(user.name));
            emails_.push_back(qtext(user.email));
            // All rows of the list are added, whatever their type, so position i in the search
            // equals position i in users_. The type is sorted out afterwards, which lets staff and
            // pupils share one search index.
            search_.addRow({names_.back(), emails_.back(), qtext(user.groupName.value_or(std::string()))});
        }
    }
    order_.clear();
    for (const auto i : search_.matching(query))
        if ((*users_)[i].type == type) order_.push_back(i);
    endResetModel();
    // The matches arrive in the search's order, so the last chosen column and direction are
    // applied again; otherwise typing in the search field would undo the user's sorting.
    sort(sortColumn_, sortOrder_);
}

// Copies the people in the order shown, so the result stays valid after the next search or sort.
std::vector<CodingUser> CodingUsersModel::rows() const
{
    std::vector<CodingUser> shown;
    shown.reserve(order_.size());
    for (const auto position : order_) shown.push_back((*users_)[position]);
    return shown;
}

// Looks through the shown rows only: someone hidden by the search or by the segment gives -1, just
// like an unknown id.
int CodingUsersModel::rowOf(const std::string& id) const
{
    for (std::size_t row = 0; row < order_.size(); ++row)
        if ((*users_)[order_[row]].id == id) return static_cast<int>(row);
    return -1;
}

// A flat table has no children, so any valid parent has no rows; Qt's item views expect this from
// a table model.
int CodingUsersModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(order_.size()); }
int CodingUsersModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

// The third heading depends on the segment: pupils are told apart by their group, staff by their
// school. data() makes the same choice for the cells.
QVariant CodingUsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5) return {};
    const char* keys[] = {"ADMIN.NAME", "ADMIN.EMAIL", pupils_ ? "ADMIN.GROUP" : "ADMIN.SCHOOL", "ADMIN.CODEREN.API_KEY",
                          "ADMIN.CODEREN.BUDGET_USD"};
    return qtext(l10n_.text(keys[section]));
}

QVariant CodingUsersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(order_.size())) return {};
    const auto& user = row(index.row());
    // The key column goes by this cell kind, the budget column by the live key itself. A person
    // with a live key but no account therefore reads as having no account while the amounts are
    // still shown.
    const auto cell = codingKeyCell(user);
    if (role == Qt::UserRole) return qtext(user.id);
    if (role == Qt::ToolTipRole) {
        if (index.column() == 3 && cell == CodingKeyCell::live) return qtext(l10n_.text(budgetAlertKey(user)));
        // The delegate takes a valid tooltip in this column as the sign to draw the renewal symbol
        // and keep room for it. Any other tooltip added to the budget column would make the symbol
        // appear.
        if (index.column() == 4 && user.hasLiveKey() && codingAutoRenew(user)) return qtext(l10n_.text("ADMIN.CODEREN.AUTO_RENEW_SHORT"));
        return {};
    }
    // A live key is any that is not revoked, so a status other than "active" gets the pause symbol
    // instead of disappearing.
    if (role == Qt::DecorationRole && index.column() == 3 && cell == CodingKeyCell::live)
        return symbolIcon(user.keyStatus() == "active" ? "key.fill" : "pause.circle");
    if (role == Qt::ForegroundRole && (index.column() == 2 || (index.column() == 3 && cell != CodingKeyCell::live)))
        return QGuiApplication::palette().brush(QPalette::PlaceholderText);
    // This role and the two after it are for the delegate, which gets raw cents instead of reading
    // amounts back from formatted text. They ignore the column.
    if (role == CodingBudgetDelegate::SpentRole) return static_cast<qlonglong>(user.spentCents());
    if (role == CodingBudgetDelegate::BudgetRole) return static_cast<qlonglong>(user.budgetCents());
    if (role == CodingBudgetDelegate::LiveRole) return user.hasLiveKey();
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    // The row leads through order_ to the position in the list, and names_ and emails_ are kept
    // parallel to it. Taking the row directly would show another person's name as soon as anything
    // is filtered or sorted.
    case 0: return names_[order_[static_cast<std::size_t>(index.row())]];
    case 1: return emails_[order_[static_cast<std::size_t>(index.row())]];
    case 2:
        if (!pupils_) return qtext(user.schoolName);
        return user.groupName ? qtext(*user.groupName) : qtext(l10n_.text("ADMIN.CODEREN.NO_GROUP"));
    case 3:
        switch (cell) {
        case CodingKeyCell::noAccount: return qtext(l10n_.text("ADMIN.NO_ACCOUNT"));
        case CodingKeyCell::live: return qtext(user.activeKeyPrefix());
        case CodingKeyCell::noKey: return qtext(l10n_.text("ADMIN.CODEREN.NO_KEY"));
        }
        return {};
    case 4:
        return user.hasLiveKey() ? formatCents(user.spentCents(), l10n_) + QStringLiteral(" / ") + formatCents(user.budgetCents(), l10n_)
                                 : QString();
    default: return {};
    }
}

// Orders the shown positions by ranks made once per column, so a search or a change of direction
// compares numbers and not texts. The column and direction are kept for setRows().
void CodingUsersModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    const auto& ranked = ranks(column);
    RowPositions positions(order_.begin(), order_.end());
    Q_EMIT layoutAboutToBeChanged();
    const auto sorted = byRank(positions, ranked, order == Qt::AscendingOrder);
    order_.assign(sorted.begin(), sorted.end());
    Q_EMIT layoutChanged();
}

// Gives each position of the whole list, shown or not, its rank for a column. As the ranks do not
// depend on the search, they stay valid until the list or the locale changes.
const std::vector<std::uint32_t>& CodingUsersModel::ranks(int column)
{
    // A column out of range is moved to the nearest one: -1, with which Qt says that no column is
    // chosen, sorts by name.
    const auto slot = static_cast<std::size_t>(std::clamp(column, 0, 4));
    // Collation depends on the language, so ranks made under another locale would leave the texts
    // in the wrong order.
    if (rankedLocale_ != QLocale().name()) {
        ranked_ = {};
        rankedLocale_ = QLocale().name();
    }
    auto& made = ranks_[slot];
    if (ranked_[slot]) return made;
    // Amounts are ranked as numbers of cents. As formatted text, $10.00 would come before $9.00.
    if (slot == 4) {
        std::vector<std::int64_t> spent;
        spent.reserve(users_->size());
        for (const auto& user : *users_) spent.push_back(user.spentCents());
        made = ranksOf(spent);
    } else {
        QCollator collator;
        // Digits inside a text compare by value, so "Group 2" comes before "Group 10".
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Collation keys once per row and list, not once per keystroke.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(users_->size());
        for (std::size_t position = 0; position < users_->size(); ++position) {
            const auto& user = (*users_)[position];
            keys.push_back(collator.sortKey(slot == 1   ? emails_[position]
                                            : slot == 2 ? qtext(codingGroupSortKey(user))
                                            : slot == 3 ? qtext(user.activeKeyPrefix())
                                                        : names_[position]));
        }
        made = ranksOf(keys, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
    }
    ranked_[slot] = true;
    return made;
}

// Draws the cell in three parts: the style's background, then for a live key a small bar with the
// amounts beside it, and the renewal symbol at the right edge when it applies.
void CodingBudgetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // The style draws background, selection and focus without the text; the amounts follow below
    // in their own place and would otherwise appear twice.
    base.text.clear();
    const auto* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
    // For a person without a live key the empty background is the whole cell.
    if (!index.data(LiveRole).toBool()) return;
    const auto spent = index.data(SpentRole).toLongLong();
    const auto budget = index.data(BudgetRole).toLongLong();
    QStyleOptionProgressBar bar;
    // 60 wide and 10 high, 4 from the left edge and centred on the row. The text's offset below
    // and the width in sizeHint() repeat these numbers, so they have to change together.
    bar.rect = QRect(option.rect.left() + 4, option.rect.center().y() - 5, 60, 10);
    bar.minimum = 0;
    // The maximum is at least 1, because Qt draws a bar whose minimum and maximum are both 0 as a
    // busy indicator. The upper limit keeps a very large budget within int.
    bar.maximum = static_cast<int>(std::clamp<qlonglong>(std::max<qlonglong>(budget, 1), 1, std::numeric_limits<int>::max()));
    // Spending beyond the budget fills the bar and no more: 700 of 500 cents becomes 500 of 500.
    // The colour still sees the real amounts and turns red.
    bar.progress = static_cast<int>(std::clamp<qlonglong>(spent, 0, bar.maximum));
    bar.state = option.state | QStyle::State_Horizontal;
    bar.palette = option.palette;
    // Uses the amounts before clamping. With a budget of 500 cents, 420 spent is 84 % and orange,
    // 300 keeps the normal highlight colour.
    const auto tint = budgetTint(spent, budget);
    bar.palette.setColor(QPalette::Highlight, tint == BudgetTint::red      ? QColor(0xc6, 0x28, 0x28)
                                              : tint == BudgetTint::orange ? QColor(0xef, 0x6c, 0x00)
                                                                           : option.palette.color(QPalette::Highlight));
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    // The amounts, in the callout size, stand 6 points from the bar and from the renewal symbol, never under it.
    const bool reload = index.data(Qt::ToolTipRole).isValid();
    // The text starts 70 from the left, which is 4, 60 for the bar and 6 of gap. On the right it
    // leaves 24 for the symbol and its gaps, or 4 without one.
    const auto textRect = option.rect.adjusted(4 + 60 + 6, 0, reload ? -(4 + 14 + 6) : -4, 0);
    auto callout = option.font;
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    // The view uses the same painter for other cells, so the font and pen set here have to be
    // undone afterwards.
    painter->save();
    painter->setFont(callout);
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading,
                      QFontMetrics(callout).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
    painter->restore();
    if (reload) {
        const auto icon = symbolIcon("arrow.clockwise");
        icon.paint(painter, QRect(option.rect.right() - 4 - 14, option.rect.center().y() - 7, 14, 14));
    }
}

QSize CodingBudgetDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The bar and its gaps on the left, the renewal symbol (when shown) on the right, as paint() lays them out.
    auto size = QStyledItemDelegate::sizeHint(option, index);
    // The same test as in paint(). The cell needs 94 more than its text with the symbol and 74
    // without it, so the column fits what is actually drawn.
    const bool reload = index.data(Qt::ToolTipRole).isValid();
    size.setWidth(size.width() + 4 + 60 + 6 + (reload ? 4 + 14 + 6 : 4));
    return size;
}

void CodingApiScreen::fillTable()
{
    // On the management and report segments the staff type is used; the table is not visible
    // there, but loads fill it all the same.
    const auto type = tab() == "leerling" ? std::string("leerling") : std::string("medewerker");
    usersModel_->setRows(users_, search_->text().trimmed(), type);
    // Resetting the model has cleared the table's marks without a signal, so selection_ is intact
    // and the marks are set again from it.
    showSelection();
    sync();
}

void CodingApiScreen::fillAccess()
{
    {
        // Each item belongs to the list as soon as it is made, so storing its id would already
        // report a change while it is still unticked. The handler would then erase that id from
        // allowedSchools_ just before the tick is read from it.
        const QSignalBlocker blocker(schools_);
        schools_->clear();
        noSchools_->setVisible(model_.schools().empty());
        // The list and the text for no schools swap places, so exactly one of them is visible.
        schools_->setVisible(!model_.schools().empty());
        for (const auto& school : model_.schools()) {
            auto* item = new QListWidgetItem(qtext(school.name), schools_);
            item->setData(Qt::UserRole, qtext(school.id));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(allowedSchools_.contains(school.id) ? Qt::Checked : Qt::Unchecked);
        }
    }
    // The same protection as for the schools, here for allowedModels_; it lasts until the end of
    // the function.
    const QSignalBlocker blocker(models_);
    models_->clear();
    std::vector<DesktopModel> catalogue;
    for (auto& entry : ModelCatalog::shared().models(std::nullopt, DesktopCore::JSONValue(DesktopCore::JSONValue::Object{})))
        if (entry.provider == "OpenAI") catalogue.push_back(std::move(entry));
    // Allowed models the catalogue no longer lists stay visible so they can be taken away.
    for (const auto& row : codingModelRows(catalogue, allowedModels_)) {
        QString label = qtext(row.label);
        if (row.price)
            label += QLatin1Char('\n') + qtext(l10n_.text("ADMIN.CODEREN.MODEL_PRICE", {{"input", row.price->first}, {"output", row.price->second}}));
        auto* item = new QListWidgetItem(label, models_);
        item->setData(Qt::UserRole, qtext(row.identifier));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The tick comes from the set and not from the former row, so refilling the list for
        // another reason keeps choices that were not saved yet.
        item->setCheckState(allowedModels_.contains(row.identifier) ? Qt::Checked : Qt::Unchecked);
    }
}

// Used for the total and for each person. Missing or non-numeric fields count as 0, so 12
// requests, no token count and 125 cents read as 12, 0 and $1.25 in English. Counts follow the
// system's locale, the amount the interface language.
QString CodingApiScreen::usageSummary(const CodingRecord& entry) const
{
    const QLocale system;
    return system.toString(static_cast<qlonglong>(codingNumber(entry, "requests").value_or(0))) + QLatin1Char(' ') +
           text("ADMIN.CODEREN.REQUESTS") + QStringLiteral(" \u00B7 ") +
           system.toString(static_cast<qlonglong>(codingNumber(entry, "weightedTokens").value_or(0))) + QLatin1Char(' ') +
           text("ADMIN.CODEREN.WEIGHTED_TOKENS") + QStringLiteral(" \u00B7 ") + formatCents(codingNumber(entry, "costCents").value_or(0), l10n_);
}

// Rebuilds the report from report_, which may still be absent. The total and the list of people
// are read separately, so one can be shown without the other.
void CodingApiScreen::fillReport()
{
    reportList_->clear();
    const auto record = [&](const char* key) -> std::optional<CodingRecord> {
        if (!report_) return std::nullopt;
        const auto found = report_->find(key);
        return found != report_->end() && found->second.mapValue() ? std::optional<CodingRecord>(*found->second.mapValue()) : std::nullopt;
    };
    const auto total = record("total");
    total_->setVisible(total.has_value());
    if (total) total_->setText(text("ADMIN.CODEREN.REPORT_TOTAL") + QStringLiteral(": ") + usageSummary(*total));
    int rows = 0;
    if (report_)
        if (const auto found = report_->find("users"); found != report_->end() && found->second.arrayValue())
            for (const auto& entry : *found->second.arrayValue()) {
                const auto* user = entry.mapValue();
                // An entry that is no record is left out and not counted, so a list of nothing but
                // such entries shows the text for an empty report.
                if (!user) continue;
                const auto actor = reportActorLabel(*user);
                auto* row = new QWidget(reportList_);
                row->setObjectName(QStringLiteral("codingReportRow"));
                auto* rowLayout = new QHBoxLayout(row);
                rowLayout->setContentsMargins(6, 4, 6, 4);
                auto* names = new QVBoxLayout;
                names->setSpacing(0);
                auto* name = new QLabel(qtext(actor.name), row);
                name->setObjectName(QStringLiteral("codingReportName"));
                names->addWidget(name);
                auto* second = hint(qtext(actor.detail), row);
                second->setObjectName(QStringLiteral("codingReportDetail"));
                names->addWidget(second);
                rowLayout->addLayout(names);
                rowLayout->addStretch();
                auto* summary = hint(usageSummary(*user), row);
                summary->setObjectName(QStringLiteral("codingReportSummary"));
                // A wrapping label would give a smaller width and break the figures over several
                // lines beside the name.
                summary->setWordWrap(false);
                rowLayout->addWidget(summary);
                auto* item = new QListWidgetItem(reportList_);
                item->setSizeHint(row->sizeHint());
                reportList_->setItemWidget(item, row);
                ++rows;
            }
    reportList_->setVisible(rows > 0);
    emptyReport_->setVisible(rows == 0);
}

// Derives the whole visible state from the members, without loading or changing any data, so it
// can be called after any change and any number of times. Code that changes busy_, a message, the
// record or the selection calls it afterwards.
void CodingApiScreen::sync()
{
    const bool enabled = recordEnabled(integration_);
    const bool manager = manages();
    // A failure goes before a notice when both are set. With neither, the old text stays in the
    // label, but the row is hidden.
    if (failure_) {
        message_->setText(qtext(*failure_));
        message_->setStyleSheet(QStringLiteral("color: #c62828;"));
        showSymbol(messageIcon_, "exclamationmark.triangle.fill", 16);
    } else if (notice_) {
        message_->setText(qtext(*notice_));
        message_->setStyleSheet(QStringLiteral("color: #2e7d32;"));
        showSymbol(messageIcon_, "checkmark.circle.fill", 16);
    }
    messageRow_->setVisible(failure_ || notice_);
    {
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(enabled);
    }
    switch_->setVisible(manager);
    const auto project = integration_ ? recordTextAt(*integration_, "openAiProjectId") : nullptr;
    const auto provisioning = integration_ ? recordTextAt(*integration_, "provisioningStatus") : nullptr;
    // The states the backend writes read as words; any other is shown as it stands.
    const auto provisioningText = [this](const std::string& state) {
        return state == "ready"      ? text("ADMIN.CODEREN.PROVISIONING_READY")
               : state == "disabled" ? text("ADMIN.CODEREN.PROVISIONING_DISABLED")
                                     : qtext(state);
    };
    provisioning_->setText(provisioning ? provisioningText(*provisioning) : QStringLiteral("\u2014"));
    project_->setText(project ? qtext(*project) : text("ADMIN.CODEREN.OPENAI_PROJECT_PENDING"));
    endpointRow_->setVisible(enabled);
    copyEndpoint_->setEnabled(!functionsBaseURL().empty());
    // A load without an integration record yet (the first, or one after a failed first) shows only its
    // progress; later ones keep the content, disabled until they end.
    content_->setCurrentIndex(loading_ && !integration_ ? 0 : enabled ? 2 : 1);
    const bool idle = busy_ == 0;
    // Disabling content_ reaches everything inside it: lists, search, save buttons and the keys
    // button. Those can therefore be enabled below by their own rules without looking at busy_
    // again.
    for (auto* part : std::initializer_list<QWidget*>{switch_, refresh_, content_}) part->setEnabled(idle);
    const bool usersTab = tab() == "medewerker" || tab() == "leerling";
    keysButton_->setVisible(enabled && usersTab);
    // Hidden people count here as well, so the button can be on while no row on screen is marked.
    keysButton_->setEnabled(manager && !selection_.empty());
    saveModels_->setEnabled(!allowedModels_.empty());
    // Set here as well as on resize, so the text has its place before the first resize event
    // arrives.
    emptyUsers_->setGeometry(table_->viewport()->rect());
    emptyUsers_->setVisible(usersModel_->rowCount() == 0);
}

void registerCodingApi(AdminConsoleDestination& console)
{
    // The screen is made when the console asks for it and belongs to the given parent. It keeps
    // references to the admin model and the texts, so both have to outlive it.
    console.registerScreen(AdminRoute::coderen, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new CodingApiScreen(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
