// How the console's invoice processing screen is built, loads its lists and opens its sheets.

#include "Korvane/Admin/Invoices/AdminInvoiceProcessingView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Invoices/AdminInvoiceAdministrationEditor.h"
#include "Korvane/Admin/Invoices/InvoiceLabels.h"
#include "Korvane/Admin/Invoices/AdminInvoiceWorkDetail.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Builds a screen with two tabs, administrations and work items, and fills them from backend calls
// made on background threads. A full load asks for the bootstrap first and the administrations
// second; work items have their own request, started by the work tab, the state filter or a detail
// sheet that changed an item. Answers come back to the main thread, are checked against a
// generation counter, kept in members and written to the tables. sync() then derives what is
// visible and enabled from those members, so it has to run after each change to them.
QLabel* secondary(const QString& text, QWidget* parent, double scale = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    // Setting a size stops the label from following its parent's font size, so this happens just
    // when a scale is asked for. With 0.85 a 10 point font becomes 8.5 points.
    if (scale != 1.0) {
        auto font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    return label;
}

// The flags leave out ItemIsEditable, so the cell can be selected but not typed into. The dim
// colour is read from the application palette when the item is made; a later palette change shows
// once the table is filled again.
QTableWidgetItem* cell(const QString& text, bool dim = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (dim) item->setForeground(QPalette().brush(QPalette::PlaceholderText));
    return item;
}

// The subject over the sender, the sender smaller and dimmed; clicks go to the row beneath.
QWidget* subjectCell(const std::string& subject, const std::string& sender, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(4, 2, 4, 2);
    lines->setSpacing(0);
    auto* first = new QLabel(qt(subject), box);
    first->setObjectName(QStringLiteral("invoiceSubject"));
    lines->addWidget(first);
    auto* second = secondary(qt(sender), box, 0.85);
    second->setObjectName(QStringLiteral("invoiceSender"));
    // secondary() turns wrapping on; it goes off again here so a long sender stays on one line and
    // does not make the row taller.
    second->setWordWrap(false);
    lines->addWidget(second);
    return box;
}

} // namespace

// Builds all widgets first, connects signals second and loads last. sync() dereferences nearly
// every widget member without a null check, so it must not run before the last of them exists.
AdminInvoiceProcessingView::AdminInvoiceProcessingView(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("invoiceScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    failureBar_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("invoiceFailure"), this);
    failureBar_->setContentsMargins(12, 6, 12, 6);
    failureBar_->setAutoFillBackground(true);
    failureBar_->setBackgroundRole(QPalette::AlternateBase);
    layout->addWidget(failureBar_);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 10, 16, 0);
    // The console's header already names the screen: the toolbar holds only its two actions.
    toolbar->addStretch(1);
    new_ = new QPushButton(symbolIcon("plus", style()), text("INVOICE.NEW"), this);
    new_->setObjectName(QStringLiteral("invoiceNew"));
    new_->setToolTip(text("INVOICE.NEW"));
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise", style()), text("INVOICE.WORK_REFRESH"), this);
    refresh_->setToolTip(text("INVOICE.WORK_REFRESH"));
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    toolbar->addWidget(new_);
    toolbar->addWidget(refresh_);
    layout->addLayout(toolbar);

    // The first load's progress stands centred over the tabs and their empty tables.
    auto* stack = new QWidget(this);
    auto* stacked = new QGridLayout(stack);
    stacked->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(stack);
    placeholder_ = new QWidget(pages_);
    placeholder_->setObjectName(QStringLiteral("invoiceDisabled"));
    auto* empty = new QVBoxLayout(placeholder_);
    empty->addStretch();
    auto* symbol = new QLabel(placeholder_);
    symbol->setPixmap(symbolIcon("doc.text.viewfinder", style()).pixmap(48, 48));
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto* emptyTitle = headline(text("INVOICE.TITLE"), placeholder_);
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    auto* emptyText = secondary(text("INVOICE.DISABLED"), placeholder_);
    emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyText);
    empty->addStretch();
    pages_->addWidget(placeholder_);

    content_ = new QWidget(pages_);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(10, 10, 10, 10);
    tabs_ = new QTabWidget(content_);
    tabs_->setObjectName(QStringLiteral("invoiceTabs"));
    tabs_->setDocumentMode(true);

    // This tab must stay the first one added: sync() shows the button for a new administration at
    // tab index 0, and the tab handler loads work items at index 1.
    administrationsTable_ = new QTableWidget(0, 4, tabs_);
    administrationsTable_->setObjectName(QStringLiteral("invoiceAdministrations"));
    administrationsTable_->setHorizontalHeaderLabels(
        {text("INVOICE.name"), text("INVOICE.mailboxId"), text("INVOICE.destination"), text("INVOICE.ACTIVE")});
    administrationsTable_->setSelectionMode(QAbstractItemView::NoSelection);
    administrationsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    administrationsTable_->verticalHeader()->hide();
    administrationsTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    administrationsTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tabs_->addTab(administrationsTable_, text("INVOICE.ADMINISTRATIONS"));

    auto* workTab = new QWidget(tabs_);
    auto* workLayout = new QVBoxLayout(workTab);
    workLayout->setContentsMargins(0, 8, 0, 0);
    workLayout->setSpacing(8);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(12, 0, 12, 0);
    filterRow->addWidget(new QLabel(text("INVOICE.WORK_STATUS"), workTab));
    stateFilter_ = new QComboBox(workTab);
    stateFilter_->setObjectName(QStringLiteral("invoiceState"));
    stateFilter_->setMaximumWidth(320);
    // The visible text is translated, while the raw state travels along as item data and is what
    // the request later sends. The empty state stands for no filter and has its own label, since
    // there is no state name to append to the key prefix.
    for (const auto& state : invoiceWorkStates())
        stateFilter_->addItem(state.empty() ? text("INVOICE.WORK_ALL") : text("INVOICE.WORK_STATE_" + state), qt(state));
    filterRow->addWidget(stateFilter_);
    filterRow->addSpacing(12);
    auto* help = secondary(text("INVOICE.WORK_HELP"), workTab, 0.85);
    help->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    filterRow->addWidget(help, 1);
    workLayout->addLayout(filterRow);
    auto* workStack = new QWidget(workTab);
    auto* overlay = new QGridLayout(workStack);
    overlay->setContentsMargins(0, 0, 0, 0);
    workTable_ = new QTableWidget(0, 4, workStack);
    workTable_->setObjectName(QStringLiteral("invoiceWork"));
    workTable_->setHorizontalHeaderLabels({text("INVOICE.WORK_SUBJECT"), text("INVOICE.ADMINISTRATIONS"),
                                           text("INVOICE.WORK_STATUS"), text("INVOICE.WORK_DELIVERY")});
    workTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    workTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    workTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    workTable_->setWordWrap(true);
    workTable_->verticalHeader()->hide();
    workTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    workTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (const int column : {1, 2, 3}) workTable_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    overlay->addWidget(workTable_, 0, 0);
    // The label shares the table's grid cell and is created after it, so it is drawn on top. Being
    // transparent to the mouse, it leaves clicks and scrolling to the table below.
    emptyWork_ = secondary(text("INVOICE.WORK_EMPTY"), workStack);
    emptyWork_->setAlignment(Qt::AlignCenter);
    emptyWork_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->addWidget(emptyWork_, 0, 0, Qt::AlignCenter);
    workLayout->addWidget(workStack, 1);
    tabs_->addTab(workTab, text("INVOICE.WORK_TITLE"));
    contentLayout->addWidget(tabs_);
    pages_->addWidget(content_);
    stacked->addWidget(pages_, 0, 0);
    progress_ = loadingBar(stack, QStringLiteral("invoiceProgress"));
    // The bar is a sibling of the pages, not a child, so it stays enabled while sync() disables
    // the pages during a load.
    stacked->addWidget(progress_, 0, 0, Qt::AlignCenter);
    layout->addWidget(stack, 1);

    connect(refresh_, &QPushButton::clicked, this, &AdminInvoiceProcessingView::load);
    connect(new_, &QPushButton::clicked, this, &AdminInvoiceProcessingView::openEditor);
    // Work items are fetched each time their tab is opened, not with the full load. sync() runs
    // for either tab because the button for a new administration depends on the current index.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1) loadWork();
        sync();
    });
    // Connected after the combo box was filled: adding the first item to an empty box moves its
    // index from -1 to 0, which would otherwise start a request in the middle of construction.
    connect(stateFilter_, &QComboBox::currentIndexChanged, this, [this](int index) {
        state_ = stateFilter_->itemData(index).toString().toStdString();
        loadWork();
    });
    // The set is rebuilt from the rows now in the table, so a selection made by the user drops ids
    // that a reload had kept for rows no longer listed. The id is read from column 0, where
    // fillWork() stores it. During a refill the handler stands aside, because the table's own
    // changes are not the user's choice.
    connect(workTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (fillingWork_) return;
        workSelection_.clear();
        for (const auto& index : workTable_->selectionModel()->selectedRows())
            if (auto* item = workTable_->item(index.row(), 0)) workSelection_.insert(item->data(Qt::UserRole).toString().toStdString());
    });
    // The index is checked for validity and nothing more; which item opens follows from the stored
    // selection. With rows 2 and 5 both selected, the sheet shows row 2.
    connect(workTable_, &QTableWidget::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) openSelection();
    });
    fillAdministrations();
    fillWork();
    sync();
    load();
}

QString AdminInvoiceProcessingView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Starts a full load in two steps, bootstrap and then administrations, and stays busy until
// finishLoad(). The work items are not fetched here. This is also the one place that clears the
// failure message, so a message from a work request stays until the next full load.
void AdminInvoiceProcessingView::load()
{
    busy_ = true;
    failure_.reset();
    sync();
    const auto generation = ++loadGeneration_;
    // The job gets the scope by value and reads no member of the screen, which belongs to the main
    // thread. The translations are held by reference and must outlive the request. The QPointer
    // turns null if the screen is destroyed in the meantime.
    inBackground([guard = QPointer<AdminInvoiceProcessingView>(this), scope = model_.scope(), generation, &l10n = l10n_] {
        std::optional<InvoiceBootstrap> boot;
        std::optional<std::string> failure;
        if (auto reply = callInvoiceProcessing(*scope, "bootstrap"))
            boot = readInvoiceBootstrap(*reply);
        else
            failure = invoiceErrorText(reply.error(), l10n);
        onMainThread(guard, [generation, boot = std::move(boot), failure = std::move(failure)](AdminInvoiceProcessingView& screen) {
            if (!screen.loadStillCurrent(generation)) return;
            // From here on, answers of older loads count as overtaken, including the
            // administrations step of a load whose own bootstrap had been accepted earlier.
            screen.appliedLoad_ = generation;
            if (boot) {
                // Stored at once: the first load's progress goes when the bootstrap answers.
                screen.environment_ = boot->environment;
                screen.capabilities_ = boot->capabilities;
            } else if (!screen.environment_) {
                // A first load that fails shows the switched-off placeholder under its failure.
                screen.environment_ = InvoiceRecord{};
            }
            // When a later bootstrap fails, the environment and capabilities of the last good one
            // stay in place, so the lists remain on screen below the message.
            if (failure) screen.failure_ = failure;
            // The second step needs the feature on and the read right. sync() runs before it so
            // that the progress bar goes and the right page appears, while busy_ stays set. Each
            // other outcome ends the load right below.
            if (boot && screen.switchedOn() && screen.capabilities_.read) {
                screen.sync();
                screen.loadAdministrations(generation);
                return;
            }
            screen.finishLoad();
        });
    });
}

// Compares with the newest load that has answered, not the newest started. If loads 1 and 2 run
// and 2 answers first, appliedLoad_ is 2 and the answer of 1 is dropped, as 1 >= 2 is false. If 1
// answers first, 1 >= 0 holds and it is shown until 2 replaces it.
bool AdminInvoiceProcessingView::loadStillCurrent(std::uint64_t generation)
{
    // Overlapping loads: the first to finish clears the busy state, but one overtaken by a newer
    // load's answer changes nothing else.
    if (generation >= appliedLoad_) return true;
    finishLoad();
    return false;
}

// Uses the generation of the load that called it instead of drawing a new one, so both steps are
// judged as one load. On failure the earlier administrations stay and are shown again together
// with the message.
void AdminInvoiceProcessingView::loadAdministrations(std::uint64_t generation)
{
    inBackground([guard = QPointer<AdminInvoiceProcessingView>(this), scope = model_.scope(), generation, &l10n = l10n_] {
        std::optional<std::vector<InvoiceRecord>> administrations;
        std::optional<std::string> failure;
        if (auto list = callInvoiceProcessing(*scope, "administrations"))
            administrations = readInvoiceList(*list);
        else
            failure = invoiceErrorText(list.error(), l10n);
        onMainThread(guard, [generation, administrations = std::move(administrations),
                             failure = std::move(failure)](AdminInvoiceProcessingView& screen) {
            if (!screen.loadStillCurrent(generation)) return;
            if (administrations) screen.administrations_ = std::move(*administrations);
            if (failure) screen.failure_ = failure;
            screen.finishLoad();
        });
    });
}

// The common end of a load, whether it succeeded, failed or was overtaken. Two overlapping loads
// therefore emit loaded() twice, and the first of these can come before the newest answer.
void AdminInvoiceProcessingView::finishLoad()
{
    busy_ = false;
    fillAdministrations();
    sync();
    Q_EMIT loaded();
}

// Leaves busy_ alone, so the screen stays usable while the list is fetched. While switched off it
// returns without a request and without workLoaded().
void AdminInvoiceProcessingView::loadWork()
{
    if (!switchedOn()) return;
    // Only the newest filter's answer is shown: an older one arriving late would show the wrong state.
    const auto generation = ++workGeneration_;
    inBackground([guard = QPointer<AdminInvoiceProcessingView>(this), scope = model_.scope(), state = state_, generation, &l10n = l10n_] {
        auto reply = callInvoiceProcessing(*scope, "workItems", {{"state", AnyValue(state)}});
        std::optional<std::vector<InvoiceRecord>> work;
        std::optional<std::string> failure;
        if (reply)
            work = readInvoiceList(*reply);
        else
            failure = invoiceErrorText(reply.error(), l10n);
        onMainThread(guard, [generation, work = std::move(work), failure = std::move(failure)](AdminInvoiceProcessingView& screen) {
            // Stricter than the check for full loads: with requests 3 and 4 under way, the answer
            // to 3 is dropped even if it arrives first, and it emits no workLoaded().
            if (generation != screen.workGeneration_) return;
            if (work) {
                screen.work_ = std::move(*work);
                screen.fillWork();
            }
            if (failure) screen.failure_ = failure;
            screen.sync();
            Q_EMIT screen.workLoaded();
        });
    });
}

// Returns null when no listed item is selected, which can happen after a reload dropped the row
// while its id was kept. The sheet deletes itself on closing, so the returned pointer must not be
// kept beyond that.
AdminInvoiceWorkDetail* AdminInvoiceProcessingView::openSelection()
{
    const auto found = std::ranges::find_if(work_, [this](const auto& item) { return workSelection_.contains(AdminInvoiceWorkRow{item}.id()); });
    if (found == work_.end()) return nullptr;
    const auto& row = *found;
    // The callback holds a guarded pointer, because a decision sent from the sheet may be answered
    // after this screen is gone.
    auto* sheet = new AdminInvoiceWorkDetail(model_.scope(), AdminInvoiceWorkRow{row}, capabilities_.update,
                                             [guard = QPointer<AdminInvoiceProcessingView>(this)] {
                                                 if (guard) guard->loadWork();
                                             },
                                             l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

AdminInvoiceAdministrationEditor* AdminInvoiceProcessingView::openEditor()
{
    // Tests the same conditions that enable the button, since this method can also be called
    // directly.
    if (!switchedOn() || !capabilities_.create) return nullptr;
    auto* editor = new AdminInvoiceAdministrationEditor(model_.scope(),
                                                   [guard = QPointer<AdminInvoiceProcessingView>(this)] {
                                                       if (guard) guard->load();
                                                   },
                                                   l10n_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    editor->open();
    return editor;
}

void AdminInvoiceProcessingView::fillAdministrations()
{
    administrationsTable_->setRowCount(static_cast<int>(administrations_.size()));
    for (std::size_t index = 0; index < administrations_.size(); ++index) {
        const auto& record = administrations_[index];
        const int row = static_cast<int>(index);
        const auto active = record.find("active");
        // A missing field, or a value that does not read as true, shows as inactive.
        const bool on = active != record.end() && active->second.boolValue() == true;
        administrationsTable_->setItem(row, 0, cell(qt(invoiceText(record, "name"))));
        administrationsTable_->setItem(row, 1, cell(qt(invoiceText(record, "mailboxId")), true));
        administrationsTable_->setItem(row, 2, cell(qt(invoiceText(record, "destination")), true));
        administrationsTable_->setItem(row, 3, cell(text(on ? "INVOICE.ACTIVE" : "INVOICE.INACTIVE")));
    }
}

// Rebuilds each row from work_. Column 0 holds two things: an item carrying the id and the
// tooltip, and over it a widget that draws subject and sender.
void AdminInvoiceProcessingView::fillWork()
{
    // The selection is kept by id across a reload: rows may have moved, gone, or come back.
    fillingWork_ = true;
    // Without the flag set above, this call would reach the selection handler and empty
    // workSelection_, and the loop would find nothing to select again.
    workTable_->clearSelection();
    workTable_->setRowCount(static_cast<int>(work_.size()));
    for (std::size_t index = 0; index < work_.size(); ++index) {
        const auto& item = work_[index];
        const AdminInvoiceWorkRow work{item};
        const int row = static_cast<int>(index);
        auto* subject = cell({});
        subject->setData(Qt::UserRole, qt(work.id()));
        subject->setToolTip(qt(invoiceText(item, "subject")) + QLatin1Char('\n') + qt(invoiceText(item, "sender")));
        workTable_->setItem(row, 0, subject);
        workTable_->setCellWidget(row, 0, subjectCell(invoiceText(item, "subject"), invoiceText(item, "sender"), workTable_));
        workTable_->setItem(row, 1, cell(qt(work.administrationId())));
        workTable_->setItem(row, 2, cell(text("INVOICE.WORK_STATE_" + invoiceText(item, "state"))));
        workTable_->setItem(row, 3, cell(text("INVOICE.WORK_DELIVERY_" + invoiceText(item, "delivery"))));
        if (workSelection_.contains(work.id()))
            workTable_->selectionModel()->select(workTable_->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    fillingWork_ = false;
    // Row heights are worked out last, once each row has its content.
    workTable_->resizeRowsToContents();
}

// Changes widgets and no data, so it can be called repeatedly and from any state.
void AdminInvoiceProcessingView::sync()
{
    failureBar_->setMessage(failure_ ? qt(*failure_) : QString());
    // Before the first answer environment_ is empty and the tabs are shown; the placeholder needs
    // a known environment that is switched off.
    const bool off = environment_ && !switchedOn();
    pages_->setCurrentWidget(off ? placeholder_ : content_);
    new_->setVisible(tabs_->currentIndex() == 0);
    new_->setEnabled(switchedOn() && capabilities_.create);
    pages_->setEnabled(!busy_);
    // Narrows the value set two lines above, so the order matters: with the create right but a
    // load running, the button is first enabled and then disabled again.
    new_->setEnabled(!busy_ && new_->isEnabled());
    refresh_->setEnabled(!busy_);
    // An environment is stored after the first answer, even a failed one, so later refreshes run
    // without the bar.
    progress_->setVisible(busy_ && !environment_);
    emptyWork_->setVisible(work_.empty());
}

void registerInvoiceProcessing(AdminConsoleDestination& console)
{
    // The screen keeps references to the model and the translations handed in here, so both must
    // outlive it.
    console.registerScreen(AdminRoute::factuurverwerking, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminInvoiceProcessingView(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
