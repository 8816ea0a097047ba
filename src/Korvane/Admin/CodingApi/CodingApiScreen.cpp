#include "Korvane/Admin/CodingApi/CodingApiScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/CodingApi/CodingApiService.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Records/GroupRecords.h"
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
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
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

QDateTime qtime(AdminDate moment)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

AdminDate adminTime(const QDateTime& moment) { return AdminDate(std::chrono::milliseconds(moment.toMSecsSinceEpoch())); }

QDoubleSpinBox* dollarField(double value, QWidget* parent)
{
    auto* field = new QDoubleSpinBox(parent);
    field->setDecimals(2);
    field->setRange(-1'000'000.0, 1'000'000.0);
    field->setSingleStep(1.0);
    field->setValue(value);
    return field;
}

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
    return formatCents(cents, l10n.language() ? l10n.language()->resolveInitialCode() : std::string("en"));
}

QString formatCents(std::int64_t cents, const std::string& code)
{
    // One formatter per language: making one costs more than a whole table row.
    static std::string formatterCode;
    static std::unique_ptr<icu::NumberFormat> format;
    if (!format || code != formatterCode) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::NumberFormat::createCurrencyInstance(icu::Locale(code.c_str()), status));
        if (U_SUCCESS(status) && format) format->setCurrency(u"USD", status);
        if (U_FAILURE(status)) format.reset();
        formatterCode = code;
    }
    if (!format) return QStringLiteral("$%1").arg(static_cast<double>(cents) / 100.0, 0, 'f', 2);
    icu::UnicodeString text;
    format->format(static_cast<double>(cents) / 100.0, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

void copySecret(const std::string& secret)
{
    auto* data = new QMimeData;
    data->setText(qtext(secret));
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
}

CodingBudgetSheet::CodingBudgetSheet(const std::string& title, const std::optional<CodingRecord>& key, L10n& l10n, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("codingBudgetSheet"));
    setModal(true);
    setWindowTitle(qtext(title));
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
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (change()) accept();
    });
    for (auto* field : {budget_, renewAmount_, renewLimit_}) connect(field, &QDoubleSpinBox::valueChanged, this, &CodingBudgetSheet::sync);
    for (auto* box : {renew_, window_}) connect(box, &QCheckBox::toggled, this, &CodingBudgetSheet::sync);
    for (auto* field : {from_, until_}) connect(field, &QDateTimeEdit::dateTimeChanged, this, &CodingBudgetSheet::sync);
    sync();
}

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
    windowError_->setVisible(until_->dateTime() <= from_->dateTime());
    save_->setEnabled(budgetSaveAllowed(draft()));
    adjustSize();
}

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
        auto* detail = new QLabel(qtext(l10n.text(bulkStatusKey(result))) + QStringLiteral(" \u00B7 ") +
                                      qtext(key.empty() ? codingText(result, "reason") : key),
                                  row);
        detail->setFont(mono);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(detail);
        auto* item = new QListWidgetItem(list_);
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

void CodingBulkResultsSheet::copy() { copySecret(bulkResultLines(results_)); }

CodingApiScreen::CodingApiScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("codingApiScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("codingMessage"));
    message_->setWordWrap(true);
    layout->addWidget(message_);

    // The service: its state, what provisioning says, and the address tools use.
    auto* service = new QFrame(this);
    service->setFrameShape(QFrame::StyledPanel);
    auto* serviceLayout = new QVBoxLayout(service);
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(headline(text("ADMIN.CODEREN.SERVICE_TITLE"), service));
    titles->addWidget(hint(text("ADMIN.CODEREN.SERVICE_SUBTITLE"), service));
    head->addLayout(titles, 1);
    status_ = new QLabel(service);
    status_->setObjectName(QStringLiteral("codingStatus"));
    head->addWidget(status_);
    switch_ = new QPushButton(service);
    switch_->setObjectName(QStringLiteral("codingSwitch"));
    head->addWidget(switch_);
    refresh_ = new QPushButton(text("COMMON.REFRESH"), service);
    refresh_->setShortcut(QKeySequence::Refresh);
    head->addWidget(refresh_);
    serviceLayout->addLayout(head);
    auto* facts = new QFormLayout;
    provisioning_ = new QLabel(service);
    project_ = new QLabel(service);
    project_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addRow(text("ADMIN.CODEREN.PROVISIONING_STATUS"), provisioning_);
    facts->addRow(text("ADMIN.CODEREN.OPENAI_PROJECT"), project_);
    auto* endpointRow = new QHBoxLayout;
    // The embedded engine serves no addresses: then there is nothing to hand to a tool.
    const auto base = functionsBaseURL();
    endpoint_ = new QLabel(base.empty() ? QStringLiteral("—") : qtext(codingEndpoint(base)), service);
    endpoint_->setObjectName(QStringLiteral("codingEndpoint"));
    endpoint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    endpoint_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    copyEndpoint_ = new QPushButton(text("ADMIN.CODEREN.COPY_ENDPOINT"), service);
    endpointRow->addWidget(endpoint_, 1);
    endpointRow->addWidget(copyEndpoint_);
    facts->addRow(text("ADMIN.CODEREN.ENDPOINT_HINT"), endpointRow);
    serviceLayout->addLayout(facts);
    layout->addWidget(service);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("codingTabs"));
    // People and their keys.
    auto* usersTab = new QWidget(tabs_);
    auto* usersLayout = new QVBoxLayout(usersTab);
    auto* bar = new QHBoxLayout;
    search_ = new QLineEdit(usersTab);
    search_->setObjectName(QStringLiteral("codingSearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    bar->addWidget(search_, 1);
    keyButton_ = new QPushButton(text("ADMIN.CODEREN.CREATE_KEY"), usersTab);
    keyButton_->setObjectName(QStringLiteral("codingKeyButton"));
    revokeButton_ = new QPushButton(text("ADMIN.CODEREN.REVOKE_KEY"), usersTab);
    revokeButton_->setObjectName(QStringLiteral("codingRevokeButton"));
    bar->addWidget(keyButton_);
    bar->addWidget(revokeButton_);
    usersLayout->addLayout(bar);
    table_ = new QTableView(usersTab);
    table_->setObjectName(QStringLiteral("codingUsers"));
    usersModel_ = new CodingUsersModel(l10n_, table_);
    table_->setModel(usersModel_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    // Fixed widths: measuring every cell of a large list would cost what the model saves.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (const auto& [column, width] : {std::pair{1, 90}, {2, 140}, {3, 85}, {4, 85}}) table_->setColumnWidth(column, width);
    table_->setSortingEnabled(true);
    table_->sortByColumn(0, Qt::AscendingOrder);
    usersLayout->addWidget(table_, 1);
    emptyUsers_ = hint(text("ADMIN.CODEREN.NO_USERS"), usersTab);
    emptyUsers_->setAlignment(Qt::AlignCenter);
    usersLayout->addWidget(emptyUsers_);
    tabs_->addTab(usersTab, text("ADMIN.CODEREN.USERS_TITLE"));

    // Which schools and models may use the service.
    auto* accessTab = new QWidget(tabs_);
    auto* accessLayout = new QHBoxLayout(accessTab);
    const auto column = [&](const char* title, QListWidget*& list, QPushButton*& save, const char* saveKey) {
        auto* box = new QVBoxLayout;
        box->addWidget(headline(text(title), accessTab));
        list = new QListWidget(accessTab);
        box->addWidget(list, 1);
        save = new QPushButton(text(saveKey), accessTab);
        box->addWidget(save, 0, Qt::AlignTrailing);
        accessLayout->addLayout(box, 1);
        return box;
    };
    const auto access = codingAccessTexts(model_.services().edition);
    auto* schoolColumn = column(access.title, schools_, saveSchools_, "ADMIN.CODEREN.SAVE_SCHOOL_ACCESS");
    noSchools_ = hint(text(access.empty), accessTab);
    noSchools_->setObjectName(QStringLiteral("codingNoSchools"));
    schoolColumn->insertWidget(2, noSchools_);
    schoolColumn->addWidget(hint(text(access.footer), accessTab));
    column("ADMIN.CODEREN.MODEL_ACCESS_TITLE", models_, saveModels_, "ADMIN.CODEREN.SAVE_MODEL_ACCESS");
    tabs_->addTab(accessTab, text("ADMIN.CODEREN.MANAGEMENT"));

    // Usage over a period.
    auto* reportTab = new QWidget(tabs_);
    auto* reportLayout = new QVBoxLayout(reportTab);
    auto* reportHead = new QHBoxLayout;
    reportHead->addWidget(headline(text("ADMIN.CODEREN.REPORTS_TITLE"), reportTab));
    reportHead->addStretch();
    reportHead->addWidget(new QLabel(text("ADMIN.CODEREN.REPORT_PERIOD"), reportTab));
    period_ = new QComboBox(reportTab);
    period_->setObjectName(QStringLiteral("codingPeriod"));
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
    tabs_->addTab(reportTab, text("ADMIN.CODEREN.REPORTS"));
    layout->addWidget(tabs_, 1);

    connect(refresh_, &QPushButton::clicked, this, &CodingApiScreen::reload);
    connect(copyEndpoint_, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(endpoint_->text()); });
    connect(search_, &QLineEdit::textChanged, this, &CodingApiScreen::fillTable);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CodingApiScreen::sync);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) openBudgetSheet({usersModel_->row(index.row())});
    });
    connect(keyButton_, &QPushButton::clicked, this, [this] {
        if (const auto chosen = selectedUsers(); !chosen.empty()) openBudgetSheet(chosen);
    });
    connect(revokeButton_, &QPushButton::clicked, this, [this] {
        const auto chosen = selectedUsers();
        if (chosen.empty()) return;
        QMessageBox question(QMessageBox::Warning, text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_TITLE"),
                             qtext(l10n_.text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_MESSAGE", {{"count", std::to_string(chosen.size())}})),
                             QMessageBox::NoButton, this);
        auto* yes = question.addButton(text("ADMIN.CODEREN.REVOKE_KEY"), QMessageBox::DestructiveRole);
        question.addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
        question.exec();
        if (question.clickedButton() == yes) revoke(chosen);
    });
    connect(switch_, &QPushButton::clicked, this, [this] {
        const bool enable = !recordEnabled(integration_);
        QMessageBox question(QMessageBox::Question,
                             text(enable ? "ADMIN.CODEREN.ENABLE_CONFIRM_TITLE" : "ADMIN.CODEREN.DISABLE_CONFIRM_TITLE"),
                             text(enable ? "ADMIN.CODEREN.ENABLE_CONFIRM_SUBSCRIPTION_COSTS" : "ADMIN.CODEREN.DISABLE_CONFIRM_MESSAGE"),
                             QMessageBox::NoButton, this);
        auto* yes = question.addButton(text(enable ? "ADMIN.CODEREN.ENABLE_SERVICE" : "ADMIN.CODEREN.DISABLE_SERVICE"),
                                       enable ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole);
        question.addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
        question.exec();
        if (question.clickedButton() == yes) setServiceEnabled(enable);
    });
    connect(saveSchools_, &QPushButton::clicked, this, &CodingApiScreen::saveSchools);
    connect(saveModels_, &QPushButton::clicked, this, &CodingApiScreen::saveModels);
    connect(period_, &QComboBox::activated, this, [this](int index) {
        reportDays_ = period_->itemData(index).toInt();
        loadReport();
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 2) loadReport();
    });
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, &CodingApiScreen::reload);
    connect(&model_, &NativeAdminModel::schoolsChanged, this, &CodingApiScreen::fillAccess);
    reload();
}

QString CodingApiScreen::text(std::string_view key) const { return qtext(l10n_.text(key)); }

bool CodingApiScreen::manages() const { return model_.hasRole("badmin") || model_.hasRole("super"); }

void CodingApiScreen::reload()
{
    // Only the newest load writes: a late answer for an earlier school or tenant is dropped.
    const auto generation = ++loadGeneration_;
    loading_ = true;
    failure_.reset();
    sync();
    const auto translate = [this](std::string_view key) { return l10n_.text(key); };
    inBackground([guard = QPointer<CodingApiScreen>(this), generation, work = AccountWorkScope::of(model_, translate),
                  selection = OrganisationSelection::of(model_), edition = model_.services().edition] {
        auto management = loadCodingManagement(*work.scope);
        std::optional<AdminResult<std::vector<CodingUser>>> users;
        if (management && recordEnabled(management->integration))
            users = loadCodingDirectory(work, selection, edition, management->keys);
        onMainThread(guard, [generation, management = std::move(management), users = std::move(users)](CodingApiScreen& screen) {
            if (generation != screen.loadGeneration_) return;
            screen.loading_ = false;
            if (!management) {
                screen.failure_ = adminErrorMessage(management.error());
            } else {
                screen.integration_ = management->integration;
                screen.keys_ = management->keys;
                screen.allowedSchools_.clear();
                screen.allowedModels_.clear();
                const auto list = [&](const char* key) -> std::optional<std::vector<std::string>> {
                    if (!screen.integration_) return std::nullopt;
                    const auto found = screen.integration_->find(key);
                    if (found == screen.integration_->end() || !found->second.arrayValue()) return std::nullopt;
                    std::vector<std::string> texts;
                    for (const auto& entry : *found->second.arrayValue()) {
                        if (!entry.stringValue()) return std::nullopt;
                        texts.push_back(*entry.stringValue());
                    }
                    return texts;
                };
                if (auto schools = list("allowedSchoolIds")) screen.allowedSchools_.insert(schools->begin(), schools->end());
                if (auto models = list("allowedModelIds"))
                    screen.allowedModels_.insert(models->begin(), models->end());
                else
                    for (const auto& entry : ModelCatalog::shared().models(std::nullopt, DesktopCore::JSONValue(DesktopCore::JSONValue::Object{})))
                        if (entry.provider == "OpenAI") screen.allowedModels_.insert(entry.identifier);
                if (users && !*users)
                    screen.failure_ = adminErrorMessage(users->error());
                else if (users)
                    screen.users_ = std::make_shared<const std::vector<CodingUser>>(std::move(**users));
            }
            screen.fillTable();
            screen.fillAccess();
            screen.sync();
            Q_EMIT screen.loaded();
        });
    });
}

void CodingApiScreen::runBusy(std::function<AdminResult<std::function<void(CodingApiScreen&)>>()> work, bool reloadAfter)
{
    if (busy_) return;
    busy_ = true;
    failure_.reset();
    notice_.reset();
    sync();
    inBackground([guard = QPointer<CodingApiScreen>(this), work = std::move(work), reloadAfter] {
        auto outcome = work();
        onMainThread(guard, [outcome = std::move(outcome), reloadAfter](CodingApiScreen& screen) {
            screen.busy_ = false;
            if (!outcome)
                screen.failure_ = adminErrorMessage(outcome.error());
            else
                (*outcome)(screen);
            screen.sync();
            Q_EMIT screen.actionFinished();
            if (reloadAfter) {
                // The action's message stays through the reload that follows it.
                const auto failure = screen.failure_;
                screen.reload();
                screen.failure_ = failure;
                screen.sync();
            }
        });
    });
}

CodingBudgetSheet* CodingApiScreen::openBudgetSheet(const std::vector<CodingUser>& users)
{
    const bool edit = users.size() == 1 && users.front().hasLiveKey();
    const auto key = users.size() == 1 ? users.front().key : std::nullopt;
    auto* sheet = new CodingBudgetSheet(l10n_.text(edit ? "ADMIN.CODEREN.EDIT_BUDGET" : "ADMIN.CODEREN.CREATE_KEY"), key, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::accepted, this, [this, sheet, users] {
        if (auto change = sheet->change()) applyBudget(users, *change);
    });
    sheet->open();
    return sheet;
}

void CodingApiScreen::applyBudget(const std::vector<CodingUser>& users, const CodingRecord& change)
{
    runBusy(
        [scope = model_.scope(), users, change, saved = l10n_.text("ADMIN.CODEREN.SAVED")]()
            -> AdminResult<std::function<void(CodingApiScreen&)>> {
            auto outcome = performKeyAction(*scope, users, change);
            if (!outcome) return std::unexpected(outcome.error());
            return [outcome = std::move(*outcome), saved](CodingApiScreen& screen) {
                if (outcome.bulkResults) {
                    auto* sheet = new CodingBulkResultsSheet(*outcome.bulkResults, screen.l10n_, &screen);
                    sheet->setAttribute(Qt::WA_DeleteOnClose);
                    sheet->open();
                } else if (outcome.newKey) {
                    // Shown once: the key lives only in this dialog and the clipboard it is copied to.
                    auto* box = new QMessageBox(QMessageBox::Information, screen.text("ADMIN.CODEREN.NEW_KEY_TITLE"),
                                                qtext(screen.l10n_.text("ADMIN.CODEREN.NEW_KEY_DESCRIPTION",
                                                                        {{"name", outcome.newKeyName.value_or(std::string())}})),
                                                QMessageBox::NoButton, &screen);
                    box->setObjectName(QStringLiteral("codingNewKey"));
                    box->setAttribute(Qt::WA_DeleteOnClose);
                    box->setInformativeText(qtext(*outcome.newKey));
                    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
                    auto* copy = box->addButton(screen.text("ADMIN.CODEREN.COPY_KEY"), QMessageBox::ActionRole);
                    copy->disconnect();
                    connect(copy, &QPushButton::clicked, box, [key = *outcome.newKey] { copySecret(key); });
                    box->addButton(screen.text("COMMON.CLOSE"), QMessageBox::AcceptRole);
                    box->open();
                } else {
                    screen.notice_ = saved;
                }
            };
        },
        true);
}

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

void CodingApiScreen::setServiceEnabled(bool enabled)
{
    runBusy(
        [scope = model_.scope(), enabled]() -> AdminResult<std::function<void(CodingApiScreen&)>> {
            const auto tenant = scope->context.tenant.tenant;
            auto reply = callCodingFunction(*scope, "setCoderenApiEnabled",
                                            {{"tenantId", AnyValue(tenant)}, {"enabled", AnyValue(enabled)}, {"env", AnyValue("production")}});
            if (!reply) return std::unexpected(reply.error());
            return [reply = std::move(*reply), tenant, enabled](CodingApiScreen& screen) {
                const auto found = reply.find("integratie");
                screen.integration_ = found != reply.end() && found->second.mapValue()
                                          ? *found->second.mapValue()
                                          : CodingRecord{{"tenantId", AnyValue(tenant)}, {"enabled", AnyValue(enabled)}};
                screen.notice_ = screen.l10n_.text("ADMIN.CODEREN.SAVED");
            };
        },
        true);
}

void CodingApiScreen::saveSchools() { saveAllowed(schools_, allowedSchools_, "setCoderenAllowedSchools", "allowedSchoolIds"); }

void CodingApiScreen::saveModels() { saveAllowed(models_, allowedModels_, "setCoderenAllowedModels", "allowedModelIds"); }

// The ticked rows of `list` become `allowed` and go to `function` under `key`.
void CodingApiScreen::saveAllowed(QListWidget* list, std::set<std::string>& allowed, const char* function, const char* key)
{
    std::set<std::string> chosen;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->checkState() == Qt::Checked) chosen.insert(list->item(row)->data(Qt::UserRole).toString().toStdString());
    allowed = chosen;
    runBusy(
        [scope = model_.scope(), chosen, function, key]() -> AdminResult<std::function<void(CodingApiScreen&)>> {
            AnyValue::Array ids;
            for (const auto& id : chosen) ids.emplace_back(id);
            auto reply = callCodingFunction(*scope, function,
                                            {{"tenantId", AnyValue(scope->context.tenant.tenant)},
                                             {key, AnyValue(std::move(ids))},
                                             {"env", AnyValue("production")}});
            if (!reply) return std::unexpected(reply.error());
            return [reply = std::move(*reply)](CodingApiScreen& screen) {
                if (const auto found = reply.find("integratie"); found != reply.end() && found->second.mapValue())
                    screen.integration_ = *found->second.mapValue();
                screen.notice_ = screen.l10n_.text("ADMIN.CODEREN.SAVED");
            };
        },
        false);
}

void CodingApiScreen::loadReport()
{
    runBusy(
        [scope = model_.scope(), school = model_.schoolID(), days = reportDays_]() -> AdminResult<std::function<void(CodingApiScreen&)>> {
            auto report = loadCodingReport(*scope, school, days, std::chrono::system_clock::now());
            if (!report) return std::unexpected(report.error());
            return [report = std::move(*report)](CodingApiScreen& screen) {
                screen.report_ = report;
                screen.fillReport();
            };
        },
        false);
}

std::vector<CodingUser> CodingApiScreen::shownUsers() const { return usersModel_->rows(); }

std::vector<CodingUser> CodingApiScreen::selectedUsers() const
{
    std::set<int> rows;
    for (const auto& index : table_->selectionModel()->selectedRows()) rows.insert(index.row());
    std::vector<CodingUser> chosen;
    for (int row : rows)
        if (row >= 0 && row < usersModel_->rowCount()) chosen.push_back(usersModel_->row(row));
    return chosen;
}

void CodingApiScreen::selectUsers(const std::vector<std::string>& ids)
{
    table_->clearSelection();
    for (const auto& id : ids)
        if (const int row = usersModel_->rowOf(id); row >= 0)
            table_->selectionModel()->select(usersModel_->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

CodingUsersModel::CodingUsersModel(const L10n& l10n, QObject* parent) : QAbstractTableModel(parent), l10n_(l10n) {}

void CodingUsersModel::setRows(std::shared_ptr<const std::vector<CodingUser>> users, const QString& query)
{
    beginResetModel();
    // The texts searched are made once per list, not once per keystroke.
    if (users.get() != users_.get() || names_.size() != users->size()) {
        users_ = std::move(users);
        names_.clear();
        emails_.clear();
        for (const auto& user : *users_) {
            names_.push_back(qtext(user.name));
            emails_.push_back(qtext(user.email));
        }
    }
    order_.clear();
    for (std::size_t i = 0; i < users_->size(); ++i)
        if (query.isEmpty() || names_[i].contains(query, Qt::CaseInsensitive) || emails_[i].contains(query, Qt::CaseInsensitive))
            order_.push_back(i);
    endResetModel();
    sort(sortColumn_, sortOrder_);
}

std::vector<CodingUser> CodingUsersModel::rows() const
{
    std::vector<CodingUser> shown;
    shown.reserve(order_.size());
    for (const auto position : order_) shown.push_back((*users_)[position]);
    return shown;
}

int CodingUsersModel::rowOf(const std::string& id) const
{
    for (std::size_t row = 0; row < order_.size(); ++row)
        if ((*users_)[order_[row]].id == id) return static_cast<int>(row);
    return -1;
}

int CodingUsersModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(order_.size()); }
int CodingUsersModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant CodingUsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* keys[] = {"ADMIN.NAME", "ADMIN.GROUP", "ADMIN.CODEREN.API_KEY", "ADMIN.CODEREN.BUDGET", "ADMIN.CODEREN.SPENT"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5) return {};
    return qtext(l10n_.text(keys[section]));
}

QVariant CodingUsersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(order_.size())) return {};
    const auto& user = row(index.row());
    if (role == Qt::UserRole) return qtext(user.id);
    if (role == Qt::ToolTipRole) {
        if (index.column() == 0) return qtext(user.email);
        if (index.column() == 2) return qtext(l10n_.text(budgetAlertKey(user)));
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case 0: return (user.type == "leerling" ? QStringLiteral("🎓 ") : QString()) + qtext(user.name);
    case 1: return user.groupName ? qtext(*user.groupName) : user.type == "leerling" ? qtext(l10n_.text("ADMIN.CODEREN.NO_GROUP")) : QString();
    case 2: {
        if (!user.key) return qtext(l10n_.text("ADMIN.CODEREN.NO_KEY"));
        const auto status = user.keyStatus();
        if (status == "revoked") return QStringLiteral("✕ ") + qtext(codingText(*user.key, "keyPrefix"));
        return (status == "active" ? QStringLiteral("● ") : QStringLiteral("⏸ ")) + qtext(user.activeKeyPrefix()) + QStringLiteral("…");
    }
    case 3: return user.key ? formatCents(user.budgetCents(), l10n_) : QString();
    case 4: return user.key ? formatCents(user.spentCents(), l10n_) : QString();
    default: return {};
    }
}

void CodingUsersModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    QCollator collator;
    const auto text = [&](std::size_t position) -> QString {
        const auto& user = (*users_)[position];
        switch (column) {
        case 1: return qtext(user.groupName.value_or(std::string()));
        case 2: return qtext(user.keyStatus() + user.activeKeyPrefix());
        default: return names_[position];
        }
    };
    // Collation keys once per row, not once per comparison.
    std::vector<QCollatorSortKey> keys;
    const bool byText = column < 3;
    if (byText) {
        keys.reserve(users_->size());
        for (std::size_t position = 0; position < users_->size(); ++position) keys.push_back(collator.sortKey(text(position)));
    }
    const auto compare = [&](std::size_t a, std::size_t b) -> int {
        if (byText) return keys[a].compare(keys[b]);
        const auto left = column == 3 ? (*users_)[a].budgetCents() : (*users_)[a].spentCents();
        const auto right = column == 3 ? (*users_)[b].budgetCents() : (*users_)[b].spentCents();
        return left < right ? -1 : left > right;
    };
    Q_EMIT layoutAboutToBeChanged();
    std::ranges::stable_sort(order_, [&](std::size_t a, std::size_t b) {
        const int result = compare(a, b);
        return order == Qt::AscendingOrder ? result < 0 : result > 0;
    });
    Q_EMIT layoutChanged();
}

void CodingApiScreen::fillTable()
{
    // A reload keeps the rows the administrator had selected.
    std::vector<std::string> selected;
    for (const auto& user : selectedUsers()) selected.push_back(user.id);
    usersModel_->setRows(users_, search_->text().trimmed());
    if (!selected.empty()) selectUsers(selected);
    sync();
}

void CodingApiScreen::fillAccess()
{
    schools_->clear();
    noSchools_->setVisible(model_.schools().empty());
    schools_->setVisible(!model_.schools().empty());
    for (const auto& school : model_.schools()) {
        auto* item = new QListWidgetItem(qtext(school.name), schools_);
        item->setData(Qt::UserRole, qtext(school.id));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(allowedSchools_.contains(school.id) ? Qt::Checked : Qt::Unchecked);
    }
    models_->clear();
    std::set<std::string> listed;
    for (const auto& entry : ModelCatalog::shared().models(std::nullopt, DesktopCore::JSONValue(DesktopCore::JSONValue::Object{}))) {
        if (entry.provider != "OpenAI" || !listed.insert(entry.identifier).second) continue;
        auto* item = new QListWidgetItem(qtext(entry.label.empty() ? entry.identifier : entry.label), models_);
        item->setData(Qt::UserRole, qtext(entry.identifier));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(allowedModels_.contains(entry.identifier) ? Qt::Checked : Qt::Unchecked);
    }
    // Allowed models the catalogue no longer lists stay visible so they can be taken away.
    for (const auto& id : allowedModels_)
        if (!listed.contains(id)) {
            auto* item = new QListWidgetItem(qtext(id), models_);
            item->setData(Qt::UserRole, qtext(id));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
}

void CodingApiScreen::fillReport()
{
    reportList_->clear();
    const auto summary = [&](const CodingRecord& entry) {
        const QLocale system;
        return system.toString(static_cast<qlonglong>(codingNumber(entry, "requests").value_or(0))) + QLatin1Char(' ') +
               text("ADMIN.CODEREN.REQUESTS") + QStringLiteral(" \u00B7 ") +
               system.toString(static_cast<qlonglong>(codingNumber(entry, "weightedTokens").value_or(0))) + QLatin1Char(' ') +
               text("ADMIN.CODEREN.WEIGHTED_TOKENS") + QStringLiteral(" \u00B7 ") +
               formatCents(codingNumber(entry, "costCents").value_or(0), l10n_);
    };
    const auto record = [&](const char* key) -> std::optional<CodingRecord> {
        if (!report_) return std::nullopt;
        const auto found = report_->find(key);
        return found != report_->end() && found->second.mapValue() ? std::optional<CodingRecord>(*found->second.mapValue()) : std::nullopt;
    };
    const auto total = record("total");
    total_->setVisible(total.has_value());
    if (total) total_->setText(text("ADMIN.CODEREN.REPORT_TOTAL") + QStringLiteral(": ") + summary(*total));
    int rows = 0;
    if (report_)
        if (const auto found = report_->find("users"); found != report_->end() && found->second.arrayValue())
            for (const auto& entry : *found->second.arrayValue()) {
                const auto* user = entry.mapValue();
                if (!user) continue;
                auto name = codingText(*user, "actorName");
                if (name.empty()) name = codingText(*user, "naam");
                QStringList second;
                for (const char* key : {"schoolName", "groepName"})
                    if (const auto* value = recordTextAt(*user, key)) second << qtext(*value);
                auto* item = new QListWidgetItem(qtext(name) + QStringLiteral("  —  ") + summary(*user) +
                                                     (second.isEmpty() ? QString() : QStringLiteral("\n") + second.join(QStringLiteral(" \u00B7 "))),
                                                 reportList_);
                Q_UNUSED(item);
                ++rows;
            }
    reportList_->setVisible(rows > 0);
    emptyReport_->setVisible(rows == 0);
}

void CodingApiScreen::sync()
{
    const bool enabled = recordEnabled(integration_);
    const bool manager = manages();
    if (failure_) {
        message_->setText(qtext(*failure_));
        message_->setStyleSheet(QStringLiteral("color: #c62828;"));
    } else if (notice_) {
        message_->setText(qtext(*notice_));
        message_->setStyleSheet(QStringLiteral("color: #2e7d32;"));
    }
    message_->setVisible(failure_ || notice_);
    status_->setText(enabled ? QStringLiteral("● ") + text("ADMIN.CODEREN.ENABLED") : QStringLiteral("○ ") + text("ADMIN.CODEREN.DISABLED"));
    switch_->setText(text(enabled ? "ADMIN.CODEREN.DISABLE_SERVICE" : "ADMIN.CODEREN.ENABLE_SERVICE"));
    switch_->setVisible(manager);
    switch_->setEnabled(!busy_ && !loading_);
    const auto provisioning = integration_ ? codingText(*integration_, "provisioningStatus") : std::string();
    provisioning_->setText(provisioning.empty() ? QStringLiteral("—") : qtext(provisioning));
    const auto project = integration_ ? codingText(*integration_, "openAiProjectId") : std::string();
    project_->setText(project.empty() ? text("ADMIN.CODEREN.OPENAI_PROJECT_PENDING") : qtext(project));
    endpoint_->setVisible(manager);
    copyEndpoint_->setVisible(manager);
    copyEndpoint_->setEnabled(endpoint_->text() != QStringLiteral("—"));
    tabs_->setVisible(enabled);
    tabs_->setTabEnabled(1, manager);
    const auto chosen = selectedUsers();
    const bool edit = chosen.size() == 1 && chosen.front().hasLiveKey();
    keyButton_->setText(text(chosen.size() > 1 ? "ADMIN.CODEREN.BULK_CREATE_KEYS" : edit ? "ADMIN.CODEREN.EDIT_BUDGET" : "ADMIN.CODEREN.CREATE_KEY"));
    revokeButton_->setText(text(chosen.size() > 1 ? "ADMIN.CODEREN.BULK_REVOKE_KEYS" : "ADMIN.CODEREN.REVOKE_KEY"));
    keyButton_->setEnabled(manager && !busy_ && !chosen.empty());
    revokeButton_->setEnabled(manager && !busy_ && std::ranges::any_of(chosen, [](const CodingUser& user) { return user.hasLiveKey(); }));
    saveSchools_->setEnabled(manager && !busy_);
    saveModels_->setEnabled(manager && !busy_);
    refresh_->setEnabled(!loading_);
    emptyUsers_->setVisible(usersModel_->rowCount() == 0 && !loading_);
}

void registerCodingApi(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::coderen, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new CodingApiScreen(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
