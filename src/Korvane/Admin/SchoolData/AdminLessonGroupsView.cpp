// How the console's lesson groups screen is built, loads the groups and shows their login codes.

#include "Korvane/Admin/SchoolData/AdminLessonGroupsView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/SchoolData/AdminDuoImportView.h"
#include "Korvane/Admin/SchoolData/LessonGroupStore.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Records/NameCollator.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// The widgets are built before any model or store signal is connected, and load() comes last,
// because fillTable() and updateState() use them without null checks. The workspace, texts and
// code store are kept as references and must outlive this view.
AdminLessonGroupsView::AdminLessonGroupsView(AdminWorkspace& workspace, L10n& l10n, LoginCodeStore& codes, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), codes_(codes)
{
    setObjectName(QStringLiteral("adminLessonGroups"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(qt(l10n_.text("SHARED.NAVIGATION.INLOGCODES")), this);
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    layout->addWidget(title);
    auto* toolbar = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("lessonGroupsSearch"));
    search_->setPlaceholderText(qt(l10n_.text("COMMON.SEARCH")));
    search_->setClearButtonEnabled(true);
    // Searching filters the rows already loaded and sends no request.
    connect(search_, &QLineEdit::textChanged, this, &AdminLessonGroupsView::fillTable);
    add_ = new QPushButton(symbolIcon("plus", style()), qt(l10n_.text("BEWERK_LESGROEP_DIALOG.TITLE_NEW")), this);
    add_->setObjectName(QStringLiteral("lessonGroupsAdd"));
    add_->setAccessibleName(add_->text());
    connect(add_, &QPushButton::clicked, this, &AdminLessonGroupsView::addGroup);
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise", style()), qt(l10n_.text("COMMON.REFRESH")), this);
    refresh_->setObjectName(QStringLiteral("lessonGroupsRefresh"));
    connect(refresh_, &QPushButton::clicked, this, &AdminLessonGroupsView::load);
    toolbar->addWidget(search_, 1);
    toolbar->addWidget(add_);
    toolbar->addWidget(refresh_);
    layout->addLayout(toolbar);
    auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(reload, &QShortcut::activated, this, &AdminLessonGroupsView::load);

    // The failure text is itself a button: clicking the message tries the load again.
    failureButton_ = new QPushButton(this);
    failureButton_->setObjectName(QStringLiteral("lessonGroupsFailure"));
    failureButton_->setFlat(true);
    failureButton_->setStyleSheet(QStringLiteral("text-align: left;"));
    Appearance::showInTone(failureButton_, Appearance::Tone::error);
    connect(failureButton_, &QPushButton::clicked, this, &AdminLessonGroupsView::load);
    layout->addWidget(failureButton_);
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("lessonGroupsNotice"));
    notice_->setTextFormat(Qt::PlainText);
    layout->addWidget(notice_);

    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("lessonGroupsTable"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setHorizontalHeaderLabels({qt(l10n_.text("ADMIN.NAME")), qt(l10n_.text("ADMIN.SCHOOL_YEAR")),
                                       qt(l10n_.text("LESGROEPEN.TABLE.ACCESS_CODE"))});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->setColumnWidth(1, 130);
    table_->setColumnWidth(2, 150);
    // The row is resolved by the id kept in its first cell, not by its number: with a search
    // active, table row 0 may be the fourth entry of rows_.
    connect(table_, &QTableWidget::cellActivated, this, [this](int row, int) {
        const auto id = table_->item(row, 0)->data(Qt::UserRole).toString().toStdString();
        for (const auto& entry : rows_)
            if (entry.id == id) return open(entry);
    });
    // Where a double click also activates the cell, the signal arrives twice; open() ignores the
    // second because editor_ is already set.
    connect(table_, &QTableWidget::cellDoubleClicked, table_, &QTableWidget::cellActivated);
    connect(table_, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const auto* item = table_->itemAt(point);
        if (!item) return;
        // The code is copied into the action as text, so a table refill while the menu is open
        // cannot pull the cell away from under it.
        const auto code = table_->item(item->row(), 2)->text();
        if (code.isEmpty()) return;
        // popup() returns at once, so the menu has to delete itself when it closes.
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(qt(l10n_.text("LESGROEPEN.ACTIONS.COPY_ACCESS_CODE")), this,
                        [code] { QApplication::clipboard()->setText(code); });
        menu->popup(table_->viewport()->mapToGlobal(point));
    });
    progress_ = loadingBar(this, QStringLiteral("lessonGroupsProgress"));
    layout->addWidget(progress_);
    layout->addWidget(table_, 1);
    empty_ = new QLabel(qt(l10n_.text("LESGROEPEN.LOADING.NO_LOGIN_CODES")), this);
    empty_->setObjectName(QStringLiteral("lessonGroupsEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);

    auto& admin = model();
    connect(&admin, &NativeAdminModel::busyChanged, this, &AdminLessonGroupsView::updateState);
    connect(&admin, &NativeAdminModel::noticeChanged, this, &AdminLessonGroupsView::updateState);
    // A load for the former school may still be running. Clearing loading_ lets load() start
    // despite it, and the higher generation_ then makes the older answer count as stale when it
    // arrives.
    connect(&admin, &NativeAdminModel::schoolIDChanged, this, [this] {
        // Another school: its own list, never the rows of the one chosen before.
        rows_.clear();
        loading_ = false;
        load();
    });
    connect(&codes_, &LoginCodeStore::codesChanged, this, &AdminLessonGroupsView::fillTable);
    load();
}

NativeAdminModel& AdminLessonGroupsView::model() const { return workspace_.admin(); }

// Reads the groups in the background, then asks the code store for their login codes, and only
// then ends loading and emits loaded(). A call during a load or while the model is busy is
// dropped, not queued. Without a chosen school the list is emptied and loaded() is emitted before
// the call returns.
void AdminLessonGroupsView::load()
{
    if (loading_ || model().busy()) return;
    const int generation = ++generation_;
    if (model().schoolID().empty()) {
        rows_.clear();
        failure_.reset();
        fillTable();
        Q_EMIT loaded();
        return;
    }
    loading_ = true;
    failure_.reset();
    fillTable();
    inBackground([scope = model().scope(), selection = OrganisationSelection::of(model()), generation,
                  guard = QPointer<AdminLessonGroupsView>(this)] {
        auto records = loadLessonGroups(*scope, selection);
        onMainThread(guard, [records = std::move(records), generation, scope](AdminLessonGroupsView& view) {
            // Only the newest load may write to the view. If load 4 is running and a change of
            // school starts load 5, the result of 4 ends here and leaves loading_ to load 5.
            if (generation != view.generation_) return;
            // A failed read leaves the earlier rows in place and sets failure_, so the table and
            // the message are shown together.
            if (records) view.rows_ = *records;
            else view.failure_ = userMessage(records.error());
            // The codes of the rows shown, also of rows kept after a failed load.
            view.codes_.load(lessonGroupCodeIDs(view.rows_),
                             lessonGroupCodeFetch(scope),
                             [guard = QPointer<AdminLessonGroupsView>(&view), generation] {
                                 // The check is repeated because the school can change, or the
                                 // view can close, while the codes are being fetched.
                                 if (!guard || generation != guard->generation_) return;
                                 guard->loading_ = false;
                                 guard->fillTable();
                                 Q_EMIT guard->loaded();
                             });
        });
    });
}

// Rebuilds the table from rows_, the search text and the codes the store holds now. It runs again
// whenever the codes change, so a new code appears without reading the groups again.
void AdminLessonGroupsView::fillTable()
{
    table_->setRowCount(0);
    const auto query = search_->text().toStdString();
    const auto mono = monospacedFont();
    for (const auto& group : rows_) {
        if (!lessonGroupMatchesSearch(group, query)) continue;
        const int row = table_->rowCount();
        table_->insertRow(row);
        auto* name = new QTableWidgetItem(qt(recordName(group.data, group.id)));
        // The id travels with the name cell, where the cellActivated handler looks it up.
        name->setData(Qt::UserRole, qt(group.id));
        // A group the user may not change is listed but does not open.
        const bool changeable = allows("update", &group.data);
        const auto* year = recordTextAt(group.data, "schooljaar");
        // The cell stays empty for a group that does not show its code, and the context menu
        // relies on that: without text it offers nothing to copy.
        auto* code = new QTableWidgetItem(lessonGroupShowsLoginCode(group.data) ? qt(codes_.code(group.id)) : QString());
        code->setFont(mono);
        // The code cell stays enabled even in a group the user may not change, so the code can
        // still be selected and copied. Activating that cell does reach open(), which checks the
        // right itself.
        code->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto* yearItem = new QTableWidgetItem(year ? qt(*year) : QString());
        if (!changeable)
            for (auto* item : {name, yearItem}) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        table_->setItem(row, 0, name);
        table_->setItem(row, 1, yearItem);
        table_->setItem(row, 2, code);
    }
    updateState();
}

void AdminLessonGroupsView::updateState()
{
    const bool busy = model().busy();
    // addGroup() relies on this state as its own check, so a condition left out here would also be
    // missing there.
    add_->setEnabled(!loading_ && !busy && !model().schoolID().empty() && allows("create"));
    refresh_->setEnabled(!loading_ && !busy);
    table_->setEnabled(!loading_ && !busy);
    failureButton_->setVisible(failure_.has_value());
    failureButton_->setText(failure_ ? qt(*failure_) : QString());
    failureButton_->setEnabled(!loading_ && !busy);
    const auto& notice = model().notice();
    notice_->setVisible(notice.has_value());
    notice_->setText(notice ? qt(*notice) : QString());
    progress_->setVisible(loading_);
    // Looks at the loaded rows, not the filtered ones: a search without matches gives an empty
    // table but not this text. After a failure the error stands alone.
    empty_->setVisible(!loading_ && !failure_ && rows_.empty());
}

void AdminLessonGroupsView::addGroup()
{
    // Callable from outside as well as by the button, so the button's enabled state decides here
    // too.
    if (!add_->isEnabled()) return;
    // A new group is a fresh random id with an empty record; open() recognises it by that empty
    // record.
    open({QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(), {}});
}

bool AdminLessonGroupsView::allows(std::string_view action, const Record* group) const
{
    return lessonGroupAllows(model().ownLessonMode(), model().session().permissions, model().uid(), action, group);
}

// Opens the sheet for a new or an existing group, one at a time. The call does nothing when a
// sheet is already open, a load is running, the model is busy or the right is missing.
void AdminLessonGroupsView::open(const AdminManagedRecord& group)
{
    if (editor_ || loading_ || model().busy()) return;
    // Empty data means the group does not exist yet, so the right asked for is "create", without a
    // record to judge; otherwise it is "update" on this very group.
    if (!allows(group.data.empty() ? "create" : "update", group.data.empty() ? nullptr : &group.data)) return;
    // The number of loaded groups is passed as the next order: with 4 groups, orders 0 to 3 would
    // be taken and the new one is offered 4. It counts all rows, whatever the search shows.
    editor_ = new AdminLessonGroupEditor(model(), group, static_cast<std::int64_t>(rows_.size()), l10n_, this);
    // Deleting the sheet on close also resets editor_, a QPointer, to null, which is what lets
    // open() work again.
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // Saved, deleted or closed: the list is read again.
    connect(editor_, &QDialog::finished, this, [this] { load(); });
    // Returns at once and blocks only the parent window, so the rest of the handling hangs on
    // finished().
    editor_->open();
}

// The scope is held weakly because the shared store can keep this function longer than the console
// exists; a strong pointer would keep the scope alive with it.
LoginCodeStore::Fetch lessonGroupCodeFetch(std::weak_ptr<const AdminScope> scope)
{
    // The store keeps the last fetch for its refreshes; once the console's scope is gone it asks nothing.
    return [scope = std::move(scope)](const std::vector<std::string>& ids)
               -> std::expected<AnyValue::Map, CloudBackend::BackendError> {
        // The lock holds the scope for the whole call, so its services cannot disappear halfway.
        const auto live = scope.lock();
        if (!live) return AnyValue::Map{};
        AnyValue::Array list;
        for (const auto& id : ids) list.emplace_back(id);
        auto reply = BackendCallable(live->services.functions, "getLesgroepInlogcodes")
                         .call(AnyValue::map({{"lesgroepIds", AnyValue(std::move(list))}}));
        if (!reply) return std::unexpected(reply.error());
        // A reply that is not a map counts as no codes, not as an error; only a failed call is
        // reported as one.
        return reply->mapValue() ? *reply->mapValue() : AnyValue::Map{};
    };
}

void registerSchoolDataScreens(AdminConsoleDestination& console)
{
    // Each call makes a new view owned by the given parent, while all of them use the one shared
    // code store.
    console.registerScreen(AdminRoute::lesgroepen, [](const AdminScreenInputs& inputs, QWidget* parent) -> QWidget* {
        return new AdminLessonGroupsView(inputs.workspace, inputs.l10n, LoginCodeStore::shared(), parent);
    });
    registerRegisterImportScreen(console);
}

} // namespace Korvane::Admin
