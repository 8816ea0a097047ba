// The coding API screen: its tabs, reloading, and filling the table, access and report from the service.

#include "Korvane/Admin/CodingApi/AdminCoderenView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/CodingApi/CodingAmounts.h"
#include "Korvane/Admin/CodingApi/CodingApiService.h"
#include "Korvane/Admin/CodingApi/CodingUsersTable.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include "DesktopCore/JSONValue.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include "CodingApiText.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// A list of the scrolling management form shows all its rows: the form, not the list, scrolls.
void fitToRows(QListWidget& list)
{
    // The frame counts at top and bottom: a frame of 1 and three rows of 24 make 2 + 72 = 74. An
    // empty list shrinks to its frame.
    int height = 2 * list.frameWidth();
    for (int row = 0; row < list.count(); ++row)
        height += list.sizeHintForRow(row);
    list.setFixedHeight(height);
}

} // namespace

// Builds each page once, connects the signals and then starts the first load; later changes only
// refill or show and hide what is made here. Loads and actions write the fields, such as
// integration_, users_, selection_ and the allowed sets, and fillTable(), fillAccess(),
// fillReport() and sync() bring the widgets in line with them. The order in which pages are added
// matters: sync() and showSegment() choose them by index.
AdminCoderenView::AdminCoderenView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), model_(workspace.admin()), l10n_(l10n)
{
    setObjectName(QStringLiteral("codingApiScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar: search, the keys menu and refresh. The search stays on every segment; it narrows only
    // the users table.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 8, 16, 8);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("codingSearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    toolbar->addWidget(search_, 1);
    keysButton_ = new QToolButton(this);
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
    toolbar->addWidget(keysButton_);
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise"), text("COMMON.REFRESH"), this);
    refresh_->setToolTip(text("COMMON.REFRESH"));
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    toolbar->addWidget(refresh_);
    layout->addLayout(toolbar);

    // The message bar: the last failure or notice, until closed.
    messageBar_ = new ConsoleMessageBar(QStringLiteral("codingMessage"), text("COMMON.CLOSE"), this);
    layout->addWidget(messageBar_);
    // Closing clears both fields, because sync() rebuilds the bar from them and would otherwise
    // bring the message back.
    connect(messageBar_->closeButton(), &QToolButton::clicked, this, [this] {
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
    symbol->setObjectName(QStringLiteral("codingServiceSymbol"));
    showSymbol(symbol, "terminal", 28, QPalette::Highlight);
    head->addWidget(symbol, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(headline(text("ADMIN.CODEREN.SERVICE_TITLE"), service));
    titles->addWidget(hint(text("ADMIN.CODEREN.SERVICE_SUBTITLE"), service));
    endpointRow_ = new QWidget(service);
    auto* endpointLayout = new QHBoxLayout(endpointRow_);
    endpointLayout->setContentsMargins(0, 0, 0, 0);
    endpointLayout->setSpacing(6);
    auto* endpointHint = hint(text("ADMIN.CODEREN.ENDPOINT_HINT") + QLatin1Char(':'), endpointRow_);
    endpointHint->setObjectName(QStringLiteral("codingEndpointHint"));
    // The hint keeps its full width beside a long address; the address gives way (the copy button
    // and the tooltip still hold all of it).
    endpointHint->setWordWrap(false);
    endpointHint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    endpointLayout->addWidget(endpointHint, 0, Qt::AlignVCenter);
    // The embedded engine serves no addresses: then there is nothing to hand to a tool.
    const auto base = functionsBaseURL();
    endpoint_ = new QLabel(base.empty() ? QStringLiteral("—") : qt(codingEndpoint(base)), endpointRow_);
    endpoint_->setObjectName(QStringLiteral("codingEndpoint"));
    endpoint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    endpoint_->setFont(monospacedFont());
    endpoint_->setToolTip(endpoint_->text());
    endpoint_->setMinimumWidth(std::min(endpoint_->sizeHint().width(), endpoint_->fontMetrics().horizontalAdvance(QStringLiteral("https://"))));
    endpointLayout->addWidget(endpoint_, 0, Qt::AlignVCenter);
    copyEndpoint_ = new QToolButton(endpointRow_);
    copyEndpoint_->setObjectName(QStringLiteral("codingCopyEndpoint"));
    copyEndpoint_->setAutoRaise(true);
    copyEndpoint_->setIcon(symbolIcon("doc.on.doc"));
    copyEndpoint_->setToolTip(text("ADMIN.CODEREN.COPY_KEY"));
    copyEndpoint_->setAccessibleName(text("ADMIN.CODEREN.COPY_KEY"));
    endpointLayout->addWidget(copyEndpoint_, 0, Qt::AlignVCenter);
    endpointLayout->addStretch();
    titles->addWidget(endpointRow_);
    head->addLayout(titles, 1);
    switch_ = new QCheckBox(text("ADMIN.CODEREN.ENABLE_SERVICE"), service);
    switch_->setObjectName(QStringLiteral("codingSwitch"));
    head->addWidget(switch_, 0, Qt::AlignTop);
    layout->addWidget(service);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    content_ = new QStackedWidget(this);
    layout->addWidget(content_, 1);
    auto* progress = loadingBar(content_);
    auto* progressPage = new QWidget(content_);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    // Index 0 of content_: sync() picks it during a first load, and showsProgressOnly() tests for
    // it.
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
    // Index 1 of content_, chosen by sync() while the service is off.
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
    for (const auto& segment : codingSegments(model_.services().edition, canManage())) {
        const int index = tabs_->addTab(text(segment.titleKey));
        // The tab carries the segment's untranslated value. tab() and selectTab() compare that
        // value, so the title can change with the language.
        tabs_->setTabData(index, qt(segment.value));
    }
    pages_ = new QStackedWidget(segmentsPage);
    segmentsLayout->addWidget(pages_, 1);
    // Index 2 of content_, chosen by sync() while the service is on.
    content_->addWidget(segmentsPage);

    // People and their keys (the staff and pupil segments share it).
    auto* usersTab = new QWidget(pages_);
    auto* usersLayout = new QVBoxLayout(usersTab);
    // The table is the segment's content edge to edge: its columns need the room a margin would take.
    usersLayout->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableView(usersTab);
    table_->setObjectName(QStringLiteral("codingUsers"));
    usersModel_ = new CodingUsersModel(l10n_, table_);
    setUpCodingUsersTable(*table_, *usersModel_);
    usersLayout->addWidget(table_, 1);
    // Lies over the table's viewport as a plain child without a layout, so nobody sizes it
    // automatically: eventFilter() does so on each resize and sync() on each update.
    emptyUsers_ = new QWidget(table_->viewport());
    emptyUsers_->setObjectName(QStringLiteral("codingNoUsers"));
    // Presses pass through to the viewport below, so the table still gets clicks and menu requests
    // while the notice covers it.
    emptyUsers_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* emptyLayout = new QVBoxLayout(emptyUsers_);
    emptyLayout->addStretch();
    auto* emptySymbol = new QLabel(emptyUsers_);
    showSymbol(emptySymbol, "person.2", 40);
    emptySymbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptySymbol);
    auto* emptyTitle = headline(text("ADMIN.CODEREN.NO_USERS"), emptyUsers_);
    emptyTitle->setObjectName(QStringLiteral("codingNoUsersTitle"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addStretch();
    // Both need the filter: the viewport receives the mouse presses and resizes, the table itself
    // the key presses.
    table_->viewport()->installEventFilter(this);
    table_->installEventFilter(this);
    // Index 0 of pages_; the management form becomes 1 and the report 2, the numbers showSegment()
    // uses.
    pages_->addWidget(usersTab);

    // Which schools and models may use the service, and what provisioning says: one grouped form, its
    // sections stacked, each a header over its framed rows with its footer below.
    auto* accessTab = new QScrollArea(pages_);
    accessTab->setObjectName(QStringLiteral("codingManagement"));
    accessTab->setWidgetResizable(true);
    accessTab->setFrameShape(QFrame::NoFrame);
    accessTab->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(accessTab);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(16, 8, 16, 16);
    // Adds a header and an empty frame to the form and returns the frame for its rows. The name
    // identifies the frame, and with "Title" added the header.
    const auto section = [&](const QString& title, const char* name) {
        auto* header = new QLabel(title, form);
        header->setObjectName(QString::fromLatin1(name) + QStringLiteral("Title"));
        header->setWordWrap(true);
        formLayout->addWidget(header);
        auto* box = new QGroupBox(form);
        box->setObjectName(QString::fromLatin1(name));
        formLayout->addWidget(box);
        return box;
    };
    // Fills a frame with a checkable list above its Save button. The list and button arguments are
    // references to the member pointers, which are set here; the returned layout lets the caller
    // add rows.
    const auto toggles = [&](QGroupBox* box, QListWidget*& list, QPushButton*& save, const char* saveKey) {
        auto* rows = new QVBoxLayout(box);
        list = new QListWidget(box);
        // The form scrolls as a whole: the list is as tall as its rows and draws on the section's ground.
        list->setFrameShape(QFrame::NoFrame);
        list->viewport()->setAutoFillBackground(false);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        rows->addWidget(list);
        save = new QPushButton(text(saveKey), box);
        rows->addWidget(save, 0, Qt::AlignLeading);
        return rows;
    };
    const auto access = codingAccessTexts(model_.services().edition);
    auto* schoolRows = toggles(section(text(access.title), "codingSchoolAccess"), schools_, saveSchools_,
                               "ADMIN.CODEREN.SAVE_SCHOOL_ACCESS");
    noSchools_ = hint(text(access.empty), form);
    noSchools_->setObjectName(QStringLiteral("codingNoSchools"));
    // Position 1 lies between the list at 0 and the Save button, so the notice stands where the
    // rows would be when there are no schools.
    schoolRows->insertWidget(1, noSchools_);
    formLayout->addWidget(hint(text(access.footer), form));
    formLayout->addSpacing(12);
    toggles(section(text("ADMIN.CODEREN.MODEL_ACCESS_TITLE"), "codingModelAccess"), models_, saveModels_,
            "ADMIN.CODEREN.SAVE_MODEL_ACCESS");
    formLayout->addWidget(hint(text("ADMIN.CODEREN.MODEL_ACCESS_SUBTITLE"), form));
    formLayout->addSpacing(12);
    auto* facts = new QFormLayout(section(text("ADMIN.CODEREN.PROJECT_SETTINGS"), "codingProjectSettings"));
    provisioning_ = new QLabel(form);
    provisioning_->setObjectName(QStringLiteral("codingProvisioning"));
    project_ = new QLabel(form);
    project_->setObjectName(QStringLiteral("codingProject"));
    project_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addRow(text("ADMIN.CODEREN.PROVISIONING_STATUS"), provisioning_);
    facts->addRow(text("ADMIN.CODEREN.OPENAI_PROJECT"), project_);
    formLayout->addStretch(1);
    accessTab->setWidget(form);
    pages_->addWidget(accessTab);

    // Usage over a period.
    auto* reportTab = new QWidget(pages_);
    auto* reportLayout = new QVBoxLayout(reportTab);
    reportLayout->setContentsMargins(16, 16, 16, 16);
    reportLayout->setSpacing(12);
    auto* reportHead = new QHBoxLayout;
    reportHead->addWidget(headline(text("ADMIN.CODEREN.REPORTS_TITLE"), reportTab));
    reportHead->addStretch();
    period_ = new QTabBar(reportTab);
    period_->setObjectName(QStringLiteral("codingPeriod"));
    period_->setExpanding(false);
    period_->setAccessibleName(text("ADMIN.CODEREN.REPORT_PERIOD"));
    period_->setToolTip(text("ADMIN.CODEREN.REPORT_PERIOD"));
    // Each tab keeps its number of days as data, which the currentChanged handler reads. The first
    // tab added becomes current at once, but that handler is connected further down, so building
    // the bar loads no report.
    for (const auto& [key, days] : {std::pair{"ADMIN.CODEREN.PERIOD_7", 7}, {"ADMIN.CODEREN.PERIOD_30", 30}, {"ADMIN.CODEREN.PERIOD_90", 90}})
        period_->setTabData(period_->addTab(text(key)), days);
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
    reportLayout->addStretch(0);
    pages_->addWidget(reportTab);

    connect(refresh_, &QPushButton::clicked, this, &AdminCoderenView::reload);
    connect(copyEndpoint_, &QToolButton::clicked, this, &AdminCoderenView::copyEndpoint);
    connect(search_, &QLineEdit::textChanged, this, &AdminCoderenView::fillTable);
    // selection_ holds user ids and outlives the rows on display. With a, b and c selected and
    // only a and b shown, picking just b removes a and b and then adds b, which leaves b and c.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Rows the segment or the search hides keep their place in the selection.
        std::set<std::string> shown;
        for (int row = 0; row < usersModel_->rowCount(); ++row) shown.insert(usersModel_->row(row).id);
        std::erase_if(selection_, [&](const std::string& id) { return shown.contains(id); });
        for (const auto& index : table_->selectionModel()->selectedRows())
            if (index.row() >= 0 && index.row() < usersModel_->rowCount()) selection_.insert(usersModel_->row(index.row()).id);
        sync();
    });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // Unlike the create item it keeps users whose key is live; users without an account never get one.
        if (const auto users = codingBudgetUsers(*users_, rowsConcerned(index)); !users.empty()) openBudgetSheet(users);
    });
    // Without this policy the table would not emit customContextMenuRequested.
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& point) {
        // The point is in viewport coordinates, which both indexAt and the mapping expect. Below
        // the last row the index is invalid, and a null menu shows nothing.
        if (auto* menu = contextMenuFor(table_->indexAt(point))) menu->popup(table_->viewport()->mapToGlobal(point));
    });
    // The switch only asks; the service changes when the backend answers.
    connect(switch_, &QCheckBox::clicked, this, [this] {
        // The wish comes from the record, not from the box, which the click has already flipped.
        // While the service is on, enable is false and the box is set back to checked until the
        // answer is in.
        const bool enable = !recordEnabled(integration_);
        switch_->setChecked(!enable);
        if (enable) confirmEnable();
        else confirmDisable();
    });
    connect(saveSchools_, &QPushButton::clicked, this, &AdminCoderenView::saveSchoolAccess);
    connect(saveModels_, &QPushButton::clicked, this, &AdminCoderenView::saveModelAccess);
    // Makes a handler that keeps one allowed set equal to the ticks. It holds a reference to the
    // member set, so it is fit only for connections that end with this screen.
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
    // The model list also calls sync(), because its Save button depends on whether any model is
    // left.
    connect(models_, &QListWidget::itemChanged, this, [this, toggle = toggled(allowedModels_)](QListWidgetItem* item) {
        toggle(item);
        sync();
    });
    // A tab bar reports index -1 when it has no current tab; there are no days to read then.
    connect(period_, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0) return;
        reportDays_ = period_->tabData(index).toInt();
        loadReport();
    });
    // The page is switched first, then the report is fetched, and only on entering its own
    // segment.
    connect(tabs_, &QTabBar::currentChanged, this, [this] {
        showSegment();
        if (tab() == "rapportage") loadReport();
    });
    // Another school means other data and so a full load, while a changed list of schools only
    // needs its rows drawn again.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, &AdminCoderenView::reload);
    connect(&model_, &NativeAdminModel::schoolsChanged, this, &AdminCoderenView::fillAccess);
    // The tabs were added before their signal was connected, so the first segment has to be shown
    // by hand. reload() comes last, when all the widgets it fills exist.
    showSegment();
    reload();
}

// Watches the table and its viewport without swallowing anything: each event goes on to the base
// class. It sizes the empty notice and notes which unselected row a press landed on.
bool AdminCoderenView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == table_->viewport()) emptyUsers_->setGeometry(table_->viewport()->rect());
    // Seen before the table handles the press, which selects the row before its menu or double-click asks.
    if (event->type() == QEvent::MouseButtonPress && watched == table_->viewport()) {
        const auto index = table_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Cleared first, so a press on a selected row or on blank space leaves no id behind from
        // an earlier press.
        pressedOutsideSelection_.reset();
        // The row's state has to be read here: once the table has handled the press the row is in
        // selection_, and nothing tells it apart from one that was selected before.
        if (index.isValid() && index.row() < usersModel_->rowCount())
            if (const auto& id = usersModel_->row(index.row()).id; !selection_.contains(id))
                pressedOutsideSelection_ = id;
    }
    // Keyboard use ends the press, so the noted row must not colour what is asked from the keys.
    if (event->type() == QEvent::KeyPress && watched == table_) pressedOutsideSelection_.reset();
    return QWidget::eventFilter(watched, event);
}

// The value of the current segment. Without a current tab it falls back to the staff segment.
std::string AdminCoderenView::tab() const
{
    const int index = tabs_->currentIndex();
    return index < 0 ? std::string("medewerker") : tabs_->tabData(index).toString().toStdString();
}

// A value with no matching tab changes nothing. A match goes through currentChanged, so the page
// and the report follow as after a click; the tab that is already current emits nothing.
void AdminCoderenView::selectTab(const std::string& value)
{
    for (int index = 0; index < tabs_->count(); ++index)
        if (tabs_->tabData(index).toString().toStdString() == value) tabs_->setCurrentIndex(index);
}

void AdminCoderenView::showSegment()
{
    const auto value = tab();
    // Both people segments, and any value not named here, lead to page 0; they share one table
    // that fillTable() filters.
    pages_->setCurrentIndex(value == "beheer" ? 1 : value == "rapportage" ? 2 : 0);
    // The toolbar follows the segment too: the keys menu belongs to the users segments only.
    if (value == "medewerker" || value == "leerling")
        fillTable();
    else
        sync();
}

void AdminCoderenView::copyEndpoint()
{
    const auto base = functionsBaseURL();
    if (base.empty()) return;
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(qt(codingEndpoint(base)));
}

// Joins three translated paragraphs with blank lines between them. Only the last takes the
// company, email and phone.
std::string enableConfirmMessage(const L10n& l10n, const std::string& company, const std::string& email, const std::string& phone)
{
    return l10n.text("ADMIN.CODEREN.ENABLE_CONFIRM_SUBSCRIPTION_COSTS") + "\n\n" + l10n.text("ADMIN.CODEREN.ENABLE_CONFIRM_API_MARKUP") +
           "\n\n" + l10n.text("ADMIN.CODEREN.ENABLE_CONFIRM_CONTACT", {{"company", company}, {"email", email}, {"phone", phone}});
}


void AdminCoderenView::confirmEnable()
{
    // The edition's value is cast straight to the brand's enumeration, so the two must number
    // their cases alike; a case added to one needs the same number in the other.
    const NativeBrand brand(static_cast<NativeBrand::Case>(model_.services().edition.value()));
    askServiceSwitch(true, qt(enableConfirmMessage(l10n_, std::string(brand.productName()), brand.supportEmail(), brand.supportPhone())),
                     text("ADMIN.CODEREN.ENABLE_CONFIRM_ACCEPT"), QMessageBox::AcceptRole);
}

void AdminCoderenView::confirmDisable()
{
    askServiceSwitch(false, text("ADMIN.CODEREN.DISABLE_CONFIRM_MESSAGE"), text("ADMIN.CODEREN.DISABLE_SERVICE"), QMessageBox::DestructiveRole);
}

// Asks before either switch of the service and waits in exec() for the answer. The role lets the
// platform place and style the accepting button, which is how disabling gets a destructive one.
void AdminCoderenView::askServiceSwitch(bool enable, const QString& message, const QString& accept, QMessageBox::ButtonRole role)
{
    const auto title = text(enable ? "ADMIN.CODEREN.ENABLE_CONFIRM_TITLE" : "ADMIN.CODEREN.DISABLE_CONFIRM_TITLE");
    // The title in the box as well as in its frame: not every window manager shows a dialog's title.
    QMessageBox question(QMessageBox::Question, title, title, QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("codingSwitchConfirm"));
    question.setInformativeText(message);
    auto* yes = question.addButton(accept, role);
    yes->setObjectName(QStringLiteral("codingSwitchAccept"));
    question.addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    question.exec();
    // Only the accepting button goes on; Cancel and Escape leave the service and the switch as
    // they were.
    if (question.clickedButton() == yes) applyServiceSwitch(enable);
}

QString AdminCoderenView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Either claim is enough. The answer decides whether the switch shows, which sync() checks again
// each time, and which segments exist, which is settled once in the constructor.
bool AdminCoderenView::canManage() const
{
    return workspace_.audience().claim("badmin") || workspace_.audience().claim("super");
}

// The catalogue for this user's claims, narrowed to entries whose provider is exactly "OpenAI". It
// supplies the rows of the model list and the default when the service has no list of its own.
std::vector<DesktopModel> AdminCoderenView::openAIModels() const
{
    auto models = ModelCatalog::shared().models(std::nullopt, DesktopCore::JSONValue::fromAny(AnyValue(workspace_.context().claims)));
    std::erase_if(models, [](const DesktopModel& model) { return model.provider != "OpenAI"; });
    return models;
}

// A load that was asked for rather than one that follows an action, so an earlier message is
// cleared.
void AdminCoderenView::reload() { reloadScreen(false); }

bool AdminCoderenView::showsProgressOnly() const { return content_->currentIndex() == 0; }

// Fetches the management record and users in the background and applies them on the main thread.
// With afterAction set, the message of the action just finished is kept; otherwise both messages
// are cleared at the start.
void AdminCoderenView::reloadScreen(bool afterAction)
{
    // Only the newest load writes: a late answer for an earlier school or tenant is dropped.
    const auto generation = ++loadGeneration_;
    loading_ = true;
    // A count and not a flag, because loads and actions can overlap: with two under way it stands
    // at 2, and the screen becomes usable only when both have answered.
    ++busy_;
    if (!afterAction) {
        failure_.reset();
        notice_.reset();
    }
    sync();
    const auto translate = [this](std::string_view key) { return l10n_.text(key); };
    // The account scope, the selection and the edition are gathered here, before the work leaves
    // this thread, so the worker needs nothing from the screen.
    inBackground([guard = QPointer<AdminCoderenView>(this), generation, work = AccountWorkScope::of(model_, translate),
                  selection = OrganisationSelection::of(model_), edition = model_.services().edition] {
        auto update = loadManagement(work, selection, edition);
        onMainThread(guard, [generation, update = std::move(update)](AdminCoderenView& screen) {
            // Lowered before the generation is compared. A dropped load must give back its count
            // as well, or the screen would stay disabled for good.
            screen.busy_ = std::max(0, screen.busy_ - 1);
            if (generation != screen.loadGeneration_) return;
            screen.loading_ = false;
            // A failure is noted but the fills below still run, since the update may have written
            // the management record before the users failed.
            if (auto loaded = update(screen); !loaded) screen.failure_ = userMessage(loaded.error());
            screen.fillTable();
            screen.fillAccess();
            screen.sync();
            // Emitted last, with the widgets already filled, and only for the newest load.
            Q_EMIT screen.loaded();
        });
    });
}

// Runs on the worker and touches no widget. It returns a function that holds the fetched data and
// writes it to the screen when reloadScreen() calls it on the main thread; that function reports a
// failure as its own result.
std::function<AdminResult<void>(AdminCoderenView&)>
AdminCoderenView::loadManagement(const AccountWorkScope& work, const OrganisationSelection& selection,
                                 DesktopBrand edition)
{
    auto reply = callBackendFunction(*work.scope, "getCoderenApiBeheer",
                                     {{"tenantId", AnyValue(work.scope->context.tenant.tenant)}});
    // When the first request fails, the update writes nothing, so the screen keeps the records it
    // had.
    if (!reply)
        return [error = reply.error()](AdminCoderenView&) -> AdminResult<void> { return std::unexpected(error); };
    auto management = codingManagement(*reply);
    // Empty means the service is off and the users were not asked for; otherwise it holds either
    // the users or the error of fetching them.
    std::optional<AdminResult<std::vector<AdminCoderenUser>>> users;
    if (recordEnabled(management.integration)) users = loadUsers(work, selection, edition, management.keys);
    return
        [management = std::move(management), users = std::move(users)](AdminCoderenView& screen) -> AdminResult<void> {
            screen.integration_ = management.integration;
            screen.keys_ = management.keys;
            screen.allowedSchools_.clear();
            screen.allowedModels_.clear();
            // Gives nothing both when there is no integration record and when the record has no
            // such list, so the two cases are treated alike below.
            const auto allowed = [&](const char* key) {
                return screen.integration_ ? codingTexts(*screen.integration_, key) : std::nullopt;
            };
            // Without a list no school is ticked, unlike the models below, which then are all
            // ticked.
            if (auto schools = allowed("allowedSchoolIds"))
                screen.allowedSchools_.insert(schools->begin(), schools->end());
            // Without a list of its own the service offers every OpenAI model; an empty list offers none.
            if (auto models = allowed("allowedModelIds"))
                screen.allowedModels_.insert(models->begin(), models->end());
            else
                for (const auto& entry : screen.openAIModels())
                    screen.allowedModels_.insert(entry.identifier);
            // The users are left as they were while the service is off.
            if (!users) return {};
            // The record, keys and allowed sets are already in place here, so a failure of the
            // users alone leaves those new and the earlier users standing.
            if (!*users) return std::unexpected(users->error());
            // The list is shared and immutable: a reload swaps the pointer and never alters a list
            // that someone still holds.
            screen.users_ = std::make_shared<const std::vector<AdminCoderenUser>>(std::move(**users));
            return {};
        };
}

// Runs an action in the background and applies its outcome on the main thread. The work returns
// either an error, which becomes failure_, or an update that is called with the screen and may set
// a notice.
void AdminCoderenView::runBusy(std::function<AdminResult<ScreenUpdate>()> work, bool reloadAfter)
{
    // The screen is disabled while busy, so a second action cannot be asked for meanwhile; an action
    // confirmed while a load runs still runs.
    ++busy_;
    failure_.reset();
    notice_.reset();
    sync();
    inBackground([guard = QPointer<AdminCoderenView>(this), work = std::move(work), reloadAfter] {
        auto outcome = work();
        onMainThread(guard, [outcome = std::move(outcome), reloadAfter](AdminCoderenView& screen) {
            screen.busy_ = std::max(0, screen.busy_ - 1);
            if (!outcome)
                screen.failure_ = userMessage(outcome.error());
            else
                (*outcome)(screen);
            screen.sync();
            Q_EMIT screen.actionFinished();
            // The action's notice or error stays through the reload that follows it.
            if (reloadAfter) screen.reloadScreen(true);
        });
    });
}

// Refills the table from users_ for the current segment and search text. It also runs while the
// management or report segment is open, and then prepares the staff rows.
void AdminCoderenView::fillTable()
{
    const auto type = tab() == "leerling" ? std::string("leerling") : std::string("medewerker");
    usersModel_->setRows(users_, search_->text(), type);
    // Has to come after setRows, since the selection can only be shown on rows that are already
    // there.
    showSelection();
    sync();
}

// Redraws both checklists from the allowed sets, which it leaves unchanged. Ticks that were
// changed but not yet saved survive a redraw, because they are already in those sets.
void AdminCoderenView::fillAccess()
{
    {
        // Without the blocker, setData on a new row would reach the itemChanged handler while the
        // row is still unticked. The handler would erase the id, and the row would then be drawn
        // unticked. The same holds for the models below.
        const QSignalBlocker blocker(schools_);
        schools_->clear();
        // Either the notice or the list is visible, never both.
        noSchools_->setVisible(model_.schools().empty());
        schools_->setVisible(!model_.schools().empty());
        for (const auto& school : model_.schools()) {
            auto* item = new QListWidgetItem(qt(school.name), schools_);
            // The id travels with the row, because the handler has to find the set entry and names
            // need not be unique.
            item->setData(Qt::UserRole, qt(school.id));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(allowedSchools_.contains(school.id) ? Qt::Checked : Qt::Unchecked);
        }
        fitToRows(*schools_);
    }
    const QSignalBlocker blocker(models_);
    models_->clear();
    const auto catalogue = openAIModels();
    // Allowed models the catalogue no longer lists stay visible so they can be taken away.
    for (const auto& row : codingModelRows(catalogue, allowedModels_)) {
        QString label = qt(row.label);
        // A known price goes on a second line of the same item; fitToRows() asks for each row's
        // own height, so mixed rows fit.
        if (row.price)
            label += QLatin1Char('\n') + qt(l10n_.text("ADMIN.CODEREN.MODEL_PRICE", {{"input", row.price->first}, {"output", row.price->second}}));
        auto* item = new QListWidgetItem(label, models_);
        item->setData(Qt::UserRole, qt(row.identifier));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(allowedModels_.contains(row.identifier) ? Qt::Checked : Qt::Unchecked);
    }
    fitToRows(*models_);
}

// One line with requests, weighted tokens and cost, used for the total and for each person. A
// missing number counts as 0. With 12 requests, 3400 weighted tokens and 250 cents in a US region,
// the counts read 12 and 3,400 and the amount is formatted from 250.
QString AdminCoderenView::usageSummary(const CodingRecord& entry) const
{
    // The counts follow the system's region; only the amount follows the interface language.
    const QLocale system = QLocale::system();
    return system.toString(static_cast<qlonglong>(codingNumber(entry, "requests").value_or(0))) + QLatin1Char(' ') +
           text("ADMIN.CODEREN.REQUESTS") + QStringLiteral(" \u00B7 ") +
           system.toString(static_cast<qlonglong>(codingNumber(entry, "weightedTokens").value_or(0))) + QLatin1Char(' ') +
           text("ADMIN.CODEREN.WEIGHTED_TOKENS") + QStringLiteral(" \u00B7 ") + formatCents(codingNumber(entry, "costCents").value_or(0), l10n_);
}

// Redraws the report from report_ and can also run without one: the total is hidden then and the
// notice for an empty report shows.
void AdminCoderenView::fillReport()
{
    reportList_->clear();
    // Gives nothing when there is no report, when the field is missing or when it is not a record,
    // so the caller needs one test for the three.
    const auto record = [&](const char* key) -> std::optional<CodingRecord> {
        if (!report_) return std::nullopt;
        const auto found = report_->find(key);
        return found != report_->end() && found->second.mapValue() ? std::optional<CodingRecord>(*found->second.mapValue()) : std::nullopt;
    };
    const auto total = record("total");
    total_->setVisible(total.has_value());
    if (total) total_->setText(text("ADMIN.CODEREN.REPORT_TOTAL") + QStringLiteral(": ") + usageSummary(*total));
    int rows = 0;
    const AnyValue::Array* users = nullptr;
    if (report_)
        if (const auto found = report_->find("users"); found != report_->end() && found->second.arrayValue()) users = found->second.arrayValue();
    // One entry that is not a record makes the whole list unreadable, as every list of these replies.
    if (users && !std::ranges::all_of(*users, [](const AnyValue& entry) { return entry.mapValue() != nullptr; })) users = nullptr;
    if (users)
        for (const auto& entry : *users) {
            const auto* user = entry.mapValue();
            const auto actor = reportActorLabel(*user);
            auto* row = new QWidget(reportList_);
            row->setObjectName(QStringLiteral("codingReportRow"));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(6, 4, 6, 4);
            auto* names = new QVBoxLayout;
            names->setSpacing(0);
            auto* name = new QLabel(qt(actor.name), row);
            name->setObjectName(QStringLiteral("codingReportName"));
            names->addWidget(name);
            auto* second = hint(qt(actor.detail), row);
            second->setObjectName(QStringLiteral("codingReportDetail"));
            names->addWidget(second);
            rowLayout->addLayout(names);
            rowLayout->addStretch();
            auto* summary = hint(usageSummary(*user), row);
            summary->setObjectName(QStringLiteral("codingReportSummary"));
            summary->setWordWrap(false);
            // Qt offers no tabular figures: a fixed-pitch face keeps the counts of the rows aligned.
            summary->setFont(monospacedFont(summary->font()));
            rowLayout->addWidget(summary);
            auto* item = new QListWidgetItem(reportList_);
            // The item takes its height from this hint, which is read after the labels are in and
            // the summary has its final font.
            item->setSizeHint(row->sizeHint());
            reportList_->setItemWidget(item, row);
            ++rows;
        }
    // The count of rows decides, so either the list or the notice is shown, also when an
    // unreadable list was set aside above.
    reportList_->setVisible(rows > 0);
    emptyReport_->setVisible(rows == 0);
}

// Brings the widgets in line with the fields and changes none of those fields, so it can follow
// any change. Code that alters integration_, busy_, selection_, a message or the allowed models
// has to call it, directly or through a fill.
void AdminCoderenView::sync()
{
    const bool enabled = recordEnabled(integration_);
    const bool manager = canManage();
    // A failure takes precedence over a notice when both are set.
    messageBar_->setMessage(failure_ ? Appearance::Tone::error : Appearance::Tone::success, failure_ ? failure_ : notice_);
    {
        // Keeps the programmatic change from being signalled as if someone had toggled the switch.
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(enabled);
    }
    switch_->setVisible(manager);
    const auto project = integration_ ? recordTextAt(*integration_, "openAiProjectId") : nullptr;
    const auto provisioning = integration_ ? recordTextAt(*integration_, "provisioningStatus") : nullptr;
    // The backend's own word for the state, untranslated.
    provisioning_->setText(provisioning ? qt(*provisioning) : QStringLiteral("\u2014"));
    project_->setText(project ? qt(*project) : text("ADMIN.CODEREN.OPENAI_PROJECT_PENDING"));
    endpointRow_->setVisible(enabled);
    copyEndpoint_->setEnabled(!functionsBaseURL().empty());
    // A load without an integration record yet (the first, or one after a failed first) shows only its
    // progress; later ones keep the content, disabled until they end.
    content_->setCurrentIndex(loading_ && !integration_ ? 0 : enabled ? 2 : 1);
    const bool idle = busy_ == 0;
    // The whole screen, the message bar's close button and the copy button included; the dialogs and
    // sheets it has open are windows of their own and stay usable.
    for (auto* part : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!part->isWindow()) part->setEnabled(idle);
    const bool usersTab = tab() == "medewerker" || tab() == "leerling";
    keysButton_->setVisible(enabled && usersTab);
    // Set after the loop above, which has just enabled each direct child including this button; in
    // the other order an empty selection would leave it enabled.
    keysButton_->setEnabled(idle && !selection_.empty());
    // An empty choice of models cannot be saved. The button lies deeper than the direct children
    // handled above, so that loop does not overwrite this.
    saveModels_->setEnabled(!allowedModels_.empty());
    emptyUsers_->setGeometry(table_->viewport()->rect());
    // Follows the filtered rows, so the notice also appears when a search matches nobody.
    emptyUsers_->setVisible(usersModel_->filteredUsers().empty());
}

// Ties the screen to its route in the console. Each call of the factory makes a new screen owned
// by the given parent; the workspace and translations are passed by reference and must outlive it.
void registerCodingApi(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::coderen, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminCoderenView(in.workspace, in.l10n, parent);
    });
}

} // namespace Korvane::Admin
