// The console's table of staff or pupils: its rows, filters, menus and the actions on chosen people.

#include "Korvane/Admin/People/AdminPeopleTable.h"

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/People/PeopleSelection.h"
#include "Korvane/Admin/People/RecordTableParts.h"
#include "Korvane/Admin/People/SheetParts.h"
#include "Korvane/Admin/SchoolData/NativeImportView.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/FittedColumns.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QDateTime>
#include <QMetaObject>
#include <QTime>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace Korvane::Admin {

namespace {

// Shows a school's staff or pupils, with the kind deciding the columns, filters and menu items.
// load reads the records in the background into rows_ and builds index_ over them; fillTable asks
// the index for the positions that pass filter, search and sort, and hands RecordRows the ids and
// a cell filler. Menu items carry ids, not positions; they act at once or go through a question or
// sheet first, and the record changes among them end in runAction, which reloads. Refreshes and
// confirmed actions are queued, so the dialog that asked can finish first. rows_ and index_ must
// change together.
struct PersonColumn {
    const char* titleKey;
    // Empty for a column that cannot be sorted; the header's click handler then puts the indicator
    // back.
    std::optional<PersonSortKey> key;
    ColumnRoom room;
};

// The one list of columns, in screen order, that titles, widths, header clicks and cells all index
// into. A column added here also needs its branch in fillTable, which sets data on the item that
// branch makes. Pupils get 8 columns and staff 9: pupils have a number and a group, staff a
// function, a teacher mark and an expiry date.
std::vector<PersonColumn> columnsOf(AdminPeopleTable::Kind kind)
{
    const bool pupils = kind == AdminPeopleTable::Kind::students;
    std::vector<PersonColumn> columns;
    if (pupils) columns.push_back({"ADMIN.STUDENT_NUMBER", PersonSortKey::studentNumber, {70, 80}});
    columns.push_back({"ADMIN.FIRST_NAME", PersonSortKey::firstName, {50, 80}});
    columns.push_back({"ADMIN.LAST_NAME", PersonSortKey::lastName, {60, 110}});
    columns.push_back({"ADMIN.EMAIL", PersonSortKey::email, {100, 170}});
    if (pupils) columns.push_back({"ADMIN.GROUP", PersonSortKey::group, {50, 80}});
    else columns.push_back({"ADMIN.FUNCTION", PersonSortKey::function, {50, 80}});
    if (!pupils) columns.push_back({"ADMIN.IS_TEACHER", PersonSortKey::teacher, {40, 50}});
    columns.push_back({"ADMIN.HAS_ACCOUNT", PersonSortKey::account, {40, 60}});
    columns.push_back({"ADMIN.STATUS", PersonSortKey::published, {50, 70}});
    columns.push_back({"ADMIN.ACCESS", std::nullopt, {70, 70}});
    if (!pupils) columns.push_back({"ADMIN.EXPIRES_ON", PersonSortKey::expiresOn, {70, 90}});
    return columns;
}

// Gives empty text both for an absent field and for one that holds another type, so a caller
// cannot tell the two apart.
std::string recordText(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found != data.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}

// An empty-state block: a symbol over a dimmed title, centred.
QWidget* emptyState(std::string_view symbol, const QString& title, const QString& name, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(name);
    auto* layout = new QVBoxLayout(block);
    auto* icon = new QLabel(block);
    icon->setAlignment(Qt::AlignCenter);
    showSymbol(icon, symbol, 40, QPalette::PlaceholderText);
    auto* text = new QLabel(title, block);
    text->setObjectName(name + QStringLiteral("Title"));
    text->setAlignment(Qt::AlignCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(icon);
    layout->addWidget(text);
    return block;
}

// A question over the table, gone when answered; `answered` learns whether the confirming button was pressed.
void ask(QMessageBox::Icon icon, const QString& title, const QString& message, const QString& confirmText,
         QMessageBox::ButtonRole role, const QString& name, L10n& l10n, QWidget* parent, std::function<void(bool)> answered)
{
    // open returns at once, so the question lives on the heap and deletes itself on closing. The
    // answer comes through finished, and anything but a press on the confirming button, closing
    // the window included, counts as no. With parent as the connection's context, the callback is
    // dropped once the table is destroyed.
    auto* question = new QMessageBox(icon, title, title, QMessageBox::Cancel, parent);
    question->setObjectName(name);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setInformativeText(message);
    auto* confirm = question->addButton(confirmText, role);
    question->button(QMessageBox::Cancel)->setText(qt(l10n.text("COMMON.CANCEL")));
    QObject::connect(question, &QDialog::finished, parent,
                     [question, confirm, answered = std::move(answered)] { answered(question->clickedButton() == confirm); });
    question->open();
}

} // namespace

// The order of building matters: toolbarContent comes first because connectRecordTable needs
// actions_ and each fill reads search_, and start comes last because load fills a table that must
// be complete by then.
AdminPeopleTable::AdminPeopleTable(AdminWorkspace& workspace, Kind kind, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), kind_(kind), l10n_(l10n)
{
    const bool pupils = kind_ == Kind::students;
    setObjectName(pupils ? QStringLiteral("adminStudentsTable") : QStringLiteral("adminEmployeesTable"));
    auto* layout = new QVBoxLayout(this);
    toolbarContent(*layout);

    message_ = new AdminMessageBar(model(), l10n_, this);
    layout->addWidget(message_);

    noSchool_ = emptyState("building.columns", qt(l10n_.text("ADMIN.NO_SCHOOL_SELECTED")), QStringLiteral("peopleNoSchool"), this);
    layout->addWidget(noSchool_, 1);

    const auto columns = columnsOf(kind_);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("peopleTableView"));
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QStringList titles;
    for (const auto& column : columns) titles << qt(l10n_.text(column.titleKey));
    setUpRecordTable(*table_, titles);
    auto* header = table_->horizontalHeader();
    std::vector<ColumnRoom> rooms;
    for (const auto& column : columns) rooms.push_back(column.room);
    FittedColumns::install(*table_, std::move(rooms));
    // Finds the last-name section by its key, since its place depends on the kind: section 2 for
    // pupils, after number and first name, and section 1 for staff. This sets the arrow only; the
    // order itself lives in sortOrder_.
    for (int column = 0; column < static_cast<int>(columns.size()); ++column)
        if (columns[static_cast<std::size_t>(column)].key == PersonSortKey::lastName) header->setSortIndicator(column, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        const auto keys = columnKeys();
        const auto key = keys.at(static_cast<std::size_t>(section));
        if (!key) {
            // The access column does not sort: the indicator stays where the sort is.
            for (int column = 0; column < static_cast<int>(keys.size()); ++column)
                if (keys[static_cast<std::size_t>(column)] == sortOrder_.front().key)
                    table_->horizontalHeader()->setSortIndicator(column, sortOrder_.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            return;
        }
        // The clicked column's order comes first; the earlier ones break its ties.
        const bool ascending = sortOrder_.front().key == *key ? !sortOrder_.front().ascending : true;
        // With last name ascending as the order, a click on email gives email, last name; a second
        // click turns email to descending; a click on last name then gives last name ascending,
        // email descending. Removing the old entry keeps a key from standing twice, and the insert
        // that follows keeps front valid for the next click.
        std::erase_if(sortOrder_, [&](const PersonSort& sort) { return sort.key == *key; });
        sortOrder_.insert(sortOrder_.begin(), PersonSort{*key, ascending, sortsAsLocalisedText(*key)});
        table_->horizontalHeader()->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        fillTable();
    });
    connectRecordTable(*table_, *actions_, *this,
                       {.menu = [this](const std::set<std::string>& ids) { return actionsMenu(ids, this); },
                        .remove = [this](const std::set<std::string>& ids) { deleteSelection(ids); },
                        .open = [this](const std::string& id) { openPerson(id); }});
    layout->addWidget(table_, 1);

    // The progress and the empty state sit centred over the table's rows.
    auto* overlay = new QVBoxLayout(table_->viewport());
    progress_ = new QProgressBar(table_->viewport());
    progress_->setObjectName(QStringLiteral("peopleProgress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    empty_ = pupils ? emptyState("graduationcap", qt(l10n_.text("ADMIN.NO_STUDENTS_AVAILABLE")), QStringLiteral("peopleEmpty"), table_->viewport())
                    : emptyState("person.text.rectangle", qt(l10n_.text("ADMIN.NO_EMPLOYEES_AVAILABLE")), QStringLiteral("peopleEmpty"), table_->viewport());
    // Progress bar and empty block share this layout between two stretches; fillTable never shows
    // both at once.
    overlay->addStretch();
    overlay->addWidget(progress_, 0, Qt::AlignCenter);
    overlay->addWidget(empty_);
    overlay->addStretch();

    auto& admin = model();
    // The table takes no input while the model is busy. fillTable sets the same state again, since
    // the model may already be busy when the table is filled.
    connect(&admin, &NativeAdminModel::busyChanged, this, [this] { table_->setEnabled(!model().busy()); });
    // Each load of a school first takes a search the console's global search left for this screen.
    const auto start = [this, route = pupils ? AdminRoute::leerlingen : AdminRoute::medewerkers] {
        // A waiting search goes into the field before the load, so the rows that arrive are
        // already narrowed by it. With none waiting the field keeps its text.
        if (auto pending = workspace_.takePendingSearch(route)) search_->setText(qt(*pending));
        load();
    };
    connect(&admin, &NativeAdminModel::schoolIDChanged, this, start);
    fillGroupFilter();
    updateMessages();
    // The signal tells only of later changes of school, so the first load is started by hand.
    start();
}

// The group filter (pupils only), the add button, the import button, the actions menu and the refresh button.
void AdminPeopleTable::toolbarContent(QVBoxLayout& layout)
{
    const bool pupils = kind_ == Kind::students;
    // Handed to addRecordToolbar for pupils only. A staff table never builds these widgets, which
    // is why later code tests groupFilter_ before using it.
    const auto groupFilter = [this]() -> std::vector<QWidget*> {
        // The picker's label and symbol, as a button that opens the picker; the picker shows the choice.
        const auto label = qt(l10n_.text("ADMIN.GROUP"));
        groupFilterLabel_ = new QPushButton(symbolIcon("person.3", style()), label, this);
        groupFilterLabel_->setObjectName(QStringLiteral("peopleGroupFilterLabel"));
        groupFilterLabel_->setFlat(true);
        groupFilterLabel_->setFocusPolicy(Qt::NoFocus);
        groupFilterLabel_->setToolTip(label);
        groupFilter_ = new QComboBox(this);
        groupFilter_->setObjectName(QStringLiteral("peopleGroupFilter"));
        groupFilter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        groupFilter_->setToolTip(qt(l10n_.text("ADMIN.GROUP")));
        groupFilter_->setAccessibleName(groupFilter_->toolTip());
        connect(groupFilter_, &QComboBox::currentIndexChanged, this, [this](int index) {
            // An index of -1 means that the picker shows no choice; the stored filter then stays
            // as it was.
            if (index < 0) return;
            // The filter is the group's id, held as item data, and not its name, so two groups of
            // the same name stay apart.
            groupFilterID_ = groupFilter_->itemData(index).toString().toStdString();
            fillTable();
        });
        connect(groupFilterLabel_, &QPushButton::clicked, groupFilter_, &QComboBox::showPopup);
        return {groupFilterLabel_, groupFilter_};
    };
    const auto bar = addRecordToolbar(layout, *this, QStringLiteral("people"),
                                      qt(l10n_.text(pupils ? "ADMIN.ADD_STUDENT" : "ADMIN.ADD_EMPLOYEE")),
                                      qt(l10n_.text(pupils ? "ADMIN.STUDENT_ACTIONS" : "ADMIN.EMPLOYEE_ACTIONS")), l10n_,
                                      pupils ? std::function<std::vector<QWidget*>()>(groupFilter) : nullptr);
    search_ = bar.search;
    add_ = bar.add;
    actions_ = bar.actions;
    import_ = bar.import;
    refresh_ = bar.refresh;
    actions_->setToolTip(actions_->text());
    connect(search_, &QLineEdit::textChanged, this, &AdminPeopleTable::fillTable);
    connect(add_, &QPushButton::clicked, this, &AdminPeopleTable::addPerson);
    auto* addShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
    connect(addShortcut, &QShortcut::activated, this, [this] {
        // The shortcut is separate from the button and fires whatever the button's state, so that
        // state is checked here.
        if (add_->isEnabled()) addPerson();
    });
    connect(import_, &QPushButton::clicked, this, [this] {
        // importing_ stays set until the sheet's closing callback, so a second press opens no
        // second sheet.
        if (importing_) return;
        importing_ = true;
        presentImport();
    });
    connect(refresh_, &QPushButton::clicked, this, &AdminPeopleTable::refresh);
    auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(reload, &QShortcut::activated, this, &AdminPeopleTable::refresh);
}

NativeAdminModel& AdminPeopleTable::model() const { return workspace_.admin(); }

// One entry per column in the order of columnsOf, so a header section number can be used as an
// index into it.
std::vector<std::optional<PersonSortKey>> AdminPeopleTable::columnKeys() const
{
    std::vector<std::optional<PersonSortKey>> keys;
    for (const auto& column : columnsOf(kind_)) keys.push_back(column.key);
    return keys;
}

std::set<std::string> AdminPeopleTable::selection() const { return selectedRecordIDs(*table_); }

// The queued call belongs to this object, so one still waiting when the table is destroyed is
// dropped. load may also be called directly, as runAction does once its action is over.
void AdminPeopleTable::refresh()
{
    // Queued, so the button, shortcut, editor or sheet that asked returns before the load begins.
    QMetaObject::invokeMethod(this, &AdminPeopleTable::load, Qt::QueuedConnection);
}

// Reads the people, and with them the groups for pupils or the departments for staff, away from
// the main thread. What the job needs is copied here first, and the result is put into the table
// back on the main thread. loaded is emitted after a failure too, but not for a load that a newer
// one has overtaken.
void AdminPeopleTable::load()
{
    const int generation = ++generation_;
    // Without a school there is nothing to read. The number raised above still matters: if it went
    // from 4 to 5, a load under way for the former school comes back with 4 and is thrown away.
    if (model().schoolID().empty()) {
        rows_.clear();
        // Rebuilt whenever the rows are replaced, since its positions point into rows_.
        index_ = PersonRowIndex(rows_);
        loading_ = false;
        fillTable();
        Q_EMIT loaded();
        return;
    }
    // Progress shows only when there are no rows to look at yet; a refresh leaves the present rows
    // on screen until the new ones arrive.
    loading_ = rows_.empty();
    fillTable();
    inBackground([scope = model().scope(), selection = OrganisationSelection::of(model()), generation,
                  collection = collection(), pupils = kind_ == Kind::students,
                  guard = QPointer<AdminPeopleTable>(this)] {
        auto records = loadCollection(*scope, collection, selection);
        std::optional<std::vector<AdminGroup>> groups;
        std::optional<std::vector<std::string>> departments;
        std::optional<std::string> failure;
        // When the people cannot be read, the second read is skipped. Groups and departments then
        // stay unset, which further down means that the table keeps the ones it has.
        if (!records) {
            failure = userMessage(records.error());
        } else if (pupils) {
            // Every group of the school, hidden ones too, in their stored order.
            if (auto loaded = loadGroups(*scope, selection, false)) groups = std::move(*loaded);
            else failure = userMessage(loaded.error());
        } else if (auto school = loadSchool(*scope, selection.schoolID, selection)) {
            // A school that cannot be read keeps the departments loaded before.
            departments = schoolDepartments(*school);
        }
        // Filled even when reading the groups failed, so the pupils still appear beside the
        // failure message.
        std::optional<std::vector<AdminManagedRecord>> people;
        if (records) people = std::move(*records);
        onMainThread(guard, [people = std::move(people), groups = std::move(groups), departments = std::move(departments),
                             failure = std::move(failure), generation](AdminPeopleTable& table) {
            // An older load (another school, an earlier refresh) never replaces a newer one.
            if (generation != table.generation_) return;
            table.loading_ = false;
            // Each part replaces the old one only if it was read; after a failed read of the
            // people the earlier rows stay on screen under the message.
            if (people) {
                table.rows_.clear();
                for (const auto& record : *people) table.rows_.push_back({record});
                table.index_ = PersonRowIndex(table.rows_);
            }
            if (groups) {
                table.groups_ = std::move(*groups);
                table.fillGroupFilter();
            }
            if (departments) table.departments_ = std::move(*departments);
            // Assigned even when there is no failure, so a load that succeeds clears the message
            // of an earlier one.
            table.failure_ = failure;
            table.updateMessages();
            table.fillTable();
            Q_EMIT table.loaded();
        });
    });
}

void AdminPeopleTable::fillGroupFilter()
{
    if (!groupFilter_) return;
    // Rebuilding would otherwise send currentIndexChanged: the first item added to the cleared
    // picker becomes the current one, and the handler would overwrite groupFilterID_ with the
    // all-groups choice before it is looked up below.
    const QSignalBlocker quiet(groupFilter_);
    groupFilter_->clear();
    groupFilter_->addItem(qt(l10n_.text("ADMIN.ALL_GROUPS")), QString());
    for (const auto& group : groups_) groupFilter_->addItem(qt(group.name), qt(group.id));
    // A filter on a group that is gone stays, and shows nobody, until it is changed; the picker then
    // shows no choice rather than an option the school does not have.
    groupFilter_->setCurrentIndex(groupFilter_->findData(qt(groupFilterID_)));
}

// Copies the rows in screen order; fillTable works with the positions instead and needs no copies.
std::vector<AdminPersonRow> AdminPeopleTable::visibleRows() const
{
    std::vector<AdminPersonRow> shown;
    for (const auto position : visiblePositions()) shown.push_back(rows_[position]);
    return shown;
}

// Group filter, search text and sort order are read at the moment of the call. The positions are
// good only until rows_ is replaced.
RowPositions AdminPeopleTable::visiblePositions() const
{
    return index_.visible(kind_, groupFilterID_, search_->text().toStdString(), sortOrder_);
}

void AdminPeopleTable::updateMessages() { message_->setExtra(failure_); }

// Brings the screen in line with the state at hand: the visible block, the rows that pass the
// filters and the buttons that can be used. It runs for a keystroke, a filter, a sort and both
// ends of a load, so it must cope with no rows and with a load still running, and it reads nothing
// from the server.
void AdminPeopleTable::fillTable()
{
    const bool noSchool = model().schoolID().empty() && !loading_;
    noSchool_->setVisible(noSchool);
    table_->setVisible(!noSchool);
    // Taken before the reset further down replaces the rows this selection belongs to.
    const auto previous = selection();
    const auto shown = visiblePositions();
    const auto columns = columnsOf(kind_);
    std::vector<std::string> ids;
    ids.reserve(shown.size());
    // Ids and positions run in step: entry 3 of ids is the person whose cells fill makes when
    // asked for row 3.
    for (const auto position : shown) ids.push_back(rows_[position].id());
    const auto secondary = palette().color(QPalette::PlaceholderText);
    const auto dpr = devicePixelRatioF();
    // Makes a cell with an icon and no text, so the meaning goes into the tooltip and the
    // accessible text as label, colon, yes or no. The no icon uses the secondary colour at about
    // half opacity, 128 of 255.
    const auto yesNo = [this, secondary, dpr](bool value, std::string_view labelKey) {
        auto* item = new QTableWidgetItem;
        item->setIcon(QIcon(value ? symbolPixmap("checkmark.circle.fill", 16, QColor(0x2e, 0x7d, 0x32), dpr)
                                  : symbolPixmap("circle", 16, QColor(secondary.red(), secondary.green(), secondary.blue(), 128), dpr)));
        const auto label = qt(l10n_.text(labelKey)) + QStringLiteral(": ") + qt(l10n_.text(value ? "COMMON.YES" : "COMMON.NO"));
        item->setToolTip(label);
        item->setData(Qt::AccessibleTextRole, label);
        return item;
    };
    // Captures the locals by value because it is moved into RecordRows, so a call after this
    // method has returned does not depend on them. rows_ and groups_ are read through the table at
    // the time of the call.
    auto fill = [this, shown, columns, secondary, dpr, yesNo](int index) {
        const auto position = shown[static_cast<std::size_t>(index)];
        // The positions belong to the rows of this fill; the check keeps a later call from reading
        // past the end of a shorter list.
        if (position >= rows_.size()) return;
        const auto& row = rows_[position];
        const auto& data = row.record.data;
        for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
            // The title key also decides the kind of cell, so a key changed in columnsOf must
            // change in the branches below too.
            const std::string_view key = columns[static_cast<std::size_t>(column)].titleKey;
            QTableWidgetItem* item = nullptr;
            if (key == "ADMIN.STUDENT_NUMBER") item = new QTableWidgetItem(qt(row.studentNumber()));
            else if (key == "ADMIN.FIRST_NAME") item = new QTableWidgetItem(qt(row.firstName()));
            else if (key == "ADMIN.LAST_NAME") item = new QTableWidgetItem(qt(row.lastName()));
            else if (key == "ADMIN.EMAIL") item = new QTableWidgetItem(qt(row.email()));
            else if (key == "ADMIN.FUNCTION") item = new QTableWidgetItem(qt(row.function()));
            else if (key == "ADMIN.GROUP") {
                // The loaded group's name; nothing for a group that is not loaded.
                const auto group = std::ranges::find_if(groups_, [&](const auto& entry) { return entry.id == row.groupID(); });
                item = new QTableWidgetItem(group != groups_.end() && !row.groupID().empty() ? qt(group->name) : QString());
            } else if (key == "ADMIN.IS_TEACHER") item = yesNo(recordBool(data, "isDocent"), key);
            else if (key == "ADMIN.HAS_ACCOUNT") item = yesNo(recordBool(data, "heeftAccount"), key);
            else if (key == "ADMIN.STATUS") {
                const bool published = row.publishedOrder() == 1;
                item = new QTableWidgetItem(qt(l10n_.text(published ? "ADMIN.VISIBLE" : "ADMIN.DRAFT")));
                if (!published) item->setForeground(secondary);
            } else if (key == "ADMIN.ACCESS") {
                item = new QTableWidgetItem;
                auto* cell = new QWidget;
                auto* icons = new QHBoxLayout(cell);
                icons->setContentsMargins(4, 0, 4, 0);
                icons->setSpacing(6);
                icons->setAlignment(Qt::AlignCenter);
                QStringList tips;
                for (const auto& [field, labelKey, symbol] :
                     {std::tuple{"spraakChatToegang", "ADMIN.SPEECH_CHAT", "waveform"},
                      std::tuple{"mcpToegang", "ADMIN.MCP", "point.3.connected.trianglepath.dotted"},
                      std::tuple{"documentenMakenToegang", "ADMIN.DOCUMENTS_CREATE", "doc.richtext"}}) {
                    // An absent field, or one that is not text, counts as standaard. That gets the
                    // dimmed colour, as does any value other than the two tested below.
                    const auto value = data.contains(field) && data.at(field).stringValue() ? recordText(data, field) : std::string("standaard");
                    const QColor colour = value == "toegestaan"       ? QColor(0x2e, 0x7d, 0x32)
                                          : value == "niet-toegestaan" ? QColor(0xc6, 0x28, 0x28)
                                                                       : QColor(secondary.red(), secondary.green(), secondary.blue(), 153);
                    auto* icon = new QLabel(cell);
                    icon->setPixmap(symbolPixmap(symbol, 14, colour, dpr));
                    const auto tip =
                        qt(l10n_.text(labelKey)) + QStringLiteral(": ") + qt(featureAccessLabel(value, l10n_));
                    icon->setToolTip(tip);
                    icon->setAccessibleName(tip);
                    icons->addWidget(icon);
                    tips << tip;
                }
                // The icons sit in a cell widget and the item has no text, so the three tips are
                // joined here for assistive tools.
                item->setData(Qt::AccessibleTextRole, tips.join(QStringLiteral(", ")));
                table_->setCellWidget(index, column, cell);
            } else if (key == "ADMIN.EXPIRES_ON") {
                const auto found = data.find("vervaltOp");
                const auto date = adminDate(found == data.end() ? nullptr : &found->second);
                item = new QTableWidgetItem(date ? shortDayText(*date) : QString());
                item->setForeground(secondary);
            }
            // Every cell carries the person's id, which stays right when sorting or filtering
            // moves the person to another row.
            item->setData(Qt::UserRole, qt(row.id()));
            table_->setItem(index, column, item);
        }
    };
    // A reload keeps every selected person who is still there.
    RecordRows::of(*table_).reset(std::move(ids), std::move(fill), previous);
    // The leading column stays in view when the columns are wider than the table.
    if (previous.empty()) table_->horizontalScrollBar()->setValue(table_->horizontalScrollBar()->minimum());
    table_->setEnabled(!model().busy());
    progress_->setVisible(loading_);
    // Also shown when people are loaded but the search or the group filter matches none of them.
    empty_->setVisible(!loading_ && shown.empty());
    // The selection is asked for again after the reset, since people who are gone or filtered out
    // no longer have a row.
    actions_->setEnabled(!selection().empty());
    // A new pupil needs a group to join.
    add_->setEnabled(!model().schoolID().empty() && (kind_ == Kind::employees || !groups_.empty()));
    import_->setEnabled(!model().schoolID().empty());
    // The group filter stands only once the school has groups to choose from.
    if (groupFilter_) {
        groupFilterLabel_->setVisible(!groups_.empty());
        groupFilter_->setVisible(!groups_.empty());
    }
}

// Looks the id up in all loaded rows, so a person hidden by the search can still be opened, while
// an id that is no longer loaded does nothing. The editing fields hold what the editor starts from
// and also bar a second editor.
void AdminPeopleTable::openPerson(const std::string& id)
{
    if (editingEmployee_ || editingStudent_) return;
    const auto found = std::ranges::find_if(rows_, [&](const auto& row) { return row.id() == id; });
    if (found == rows_.end()) return;
    if (kind_ == Kind::employees) editingEmployee_ = employeeOfRecord(found->record, model().schoolID());
    else editingStudent_ = studentOfRecord(found->record, model().schoolID());
    presentEditor();
}

void AdminPeopleTable::addPerson()
{
    // The button's state is tested as well, because it holds the rule that a school is chosen and,
    // for pupils, that there is a group to join.
    if (editingEmployee_ || editingStudent_ || !add_->isEnabled()) return;
    if (kind_ == Kind::employees) {
        AdminEmployee employee;
        employee.schoolID = model().schoolID();
        editingEmployee_ = std::move(employee);
    } else {
        // The filtered group, else the first loaded one. A filter left on a group that is gone (it stays
        // until changed) gives no group: a pupil saved into it would belong to no group at all.
        AdminStudent student;
        student.schoolID = model().schoolID();
        student.groupID = groupFilterID_;
        // With groups g1 and g2 loaded and the filter left on g7, the id is cleared here and the
        // next line picks g1; with the filter on g2, g2 is kept.
        if (std::ranges::none_of(groups_, [&](const auto& group) { return group.id == student.groupID; })) student.groupID.clear();
        if (student.groupID.empty() && !groups_.empty()) student.groupID = groups_.front().id;
        editingStudent_ = std::move(student);
    }
    presentEditor();
}

// Opens the editor for whichever of the two editing fields the caller has just set. saved reloads
// the table, while finished, which comes after cancelling too, clears the field so that another
// person can be opened.
void AdminPeopleTable::presentEditor()
{
    QDialog* editor = nullptr;
    if (editingEmployee_ && !employeeEditor_) {
        employeeEditor_ = new AdminEmployeeEditor(model(), *editingEmployee_, l10n_, this);
        connect(employeeEditor_, &AdminEmployeeEditor::saved, this, &AdminPeopleTable::refresh);
        connect(employeeEditor_, &QDialog::finished, this, [this] { editingEmployee_.reset(); });
        editor = employeeEditor_;
    } else if (editingStudent_ && !studentEditor_) {
        studentEditor_ = new AdminStudentEditor(model(), *editingStudent_, groups_, l10n_, this);
        connect(studentEditor_, &AdminStudentEditor::saved, this, &AdminPeopleTable::refresh);
        connect(studentEditor_, &QDialog::finished, this, [this] { editingStudent_.reset(); });
        editor = studentEditor_;
    }
    if (!editor) return;
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
}

void AdminPeopleTable::presentImport()
{
    // However the sheet closes, the table reloads once.
    openImportSheet(model(), collection(), l10n_, this, [guard = QPointer<AdminPeopleTable>(this)] {
        // The callback may come after the table is gone; then there is no flag to clear and
        // nothing to reload.
        if (!guard) return;
        guard->importing_ = false;
        guard->refresh();
    });
}

// Builds a new menu for a fixed set of people: each item holds its own copy of the ids, so a later
// change of selection does not alter whom it acts on. Status, features, mode, move, teacher
// status, main branch and expiry removal run at once. Welcome mail, deletion and school assignment
// ask first, and departments and expiry date open a sheet. An empty set gives an empty menu.
QMenu* AdminPeopleTable::actionsMenu(const std::set<std::string>& ids, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("personActionsMenu"));
    if (ids.empty()) return menu;
    const auto text = [this](std::string_view key) { return qt(l10n_.text(key)); };
    // Editing and mail history concern one person, so they are offered for a single id only; the
    // history also needs that person to be among the loaded rows.
    if (ids.size() == 1) {
        menu->addAction(text("COMMON.EDIT"), this, [this, id = *ids.begin()] { openPerson(id); });
        if (std::ranges::any_of(rows_, [&](const AdminPersonRow& row) { return row.id() == *ids.begin(); }))
            menu->addAction(text("ADMIN.VIEW_WELCOME_MAIL_HISTORY"), this, [this, id = *ids.begin()] { showWelcomeHistory(id); });
        menu->addSeparator();
    }
    menu->addAction(text("COMMON.SEND_WELCOME_MAIL"), this, [this, ids] { confirmWelcomeMail(ids); });
    auto* status = menu->addMenu(text("ADMIN.STATUS"));
    status->addAction(text("ADMIN.VISIBLE"), this, [this, ids] { runAction("publish", ids); });
    status->addAction(text("ADMIN.DRAFT"), this, [this, ids] { runAction("draft", ids); });
    auto* features = menu->addMenu(text("ADMIN.MANAGE_FEATURES"));
    for (const auto& [labelKey, field] : {std::pair{"ADMIN.SPEECH_CHAT", "spraakChatToegang"}, std::pair{"ADMIN.MCP", "mcpToegang"},
                                          std::pair{"ADMIN.DOCUMENTS_CREATE", "documentenMakenToegang"}}) {
        auto* feature = features->addMenu(text(labelKey));
        // The record's field name serves as the action and the choice as its value, for example
        // mcpToegang with toegestaan. Three features with three values each make nine items.
        for (const char* value : {"standaard", "toegestaan", "niet-toegestaan"})
            feature->addAction(qt(featureAccessLabel(value, l10n_)), this,
                               [this, ids, action = std::string(field), value = std::string(value)] {
                                   runAction(action, ids, value);
                               });
    }
    auto* mode = menu->addMenu(text("ADMIN.CHANGE_INTERFACE_MODE"));
    mode->addAction(text("ADMIN.INTERFACE_MODE_BASIC"), this, [this, ids] { runAction("interfaceMode", ids, "basic"); });
    mode->addAction(text("ADMIN.INTERFACE_MODE_ADVANCED"), this, [this, ids] { runAction("interfaceMode", ids, "advanced"); });
    if (kind_ == Kind::students) {
        auto* move = menu->addMenu(text("ADMIN.GROUP_MOVE.TITLE"));
        move->setObjectName(QStringLiteral("personMoveMenu"));
        for (const auto& group : groups_)
            move->addAction(plainMenuTitle(qt(group.name)), this,
                            [this, ids, id = group.id] { runAction("move", ids, id); });
    } else {
        auto* teacher = menu->addMenu(text("ADMIN.CHANGE_TEACHER_STATUS"));
        teacher->addAction(text("COMMON.YES"), this, [this, ids] { runAction("isDocent", ids, "true"); });
        teacher->addAction(text("COMMON.NO"), this, [this, ids] { runAction("isDocent", ids, "false"); });
        auto* branch = menu->addMenu(text("ADMIN.MAIN_BRANCH"));
        branch->setObjectName(QStringLiteral("personMainBranchMenu"));
        // Lists the chosen school as well, unlike the assignment menu below, which leaves it out.
        for (const auto& school : model().schools())
            branch->addAction(plainMenuTitle(qt(school.name)), this,
                              [this, ids, id = school.id] { runAction("hoofdvestiging", ids, id); });
        menu->addAction(text("ASSIGN_DEPARTMENTS.TITLE") + QChar(0x2026), this, [this, ids] { askDepartments(ids); });
        menu->addAction(text("ADMIN.SET_EXPIRY") + QChar(0x2026), this, [this, ids] { askExpiry(ids); });
        menu->addAction(text("ADMIN.REMOVE_EXPIRY"), this, [this, ids] { runAction("removeExpiry", ids); });
        // Needs one of the two roles and a second school to assign to: with schools A, B and C and
        // A chosen, the menu offers B and C, while with A alone it would be empty.
        if ((model().hasRole("super") || model().hasRole("badmin")) && model().schools().size() >= 2) {
            auto* assign = menu->addMenu(text("ADMIN.SCHOOL_ASSIGN.TITLE"));
            assign->setObjectName(QStringLiteral("personAssignMenu"));
            for (const auto& school : model().schools())
                if (school.id != model().schoolID())
                    assign->addAction(plainMenuTitle(qt(school.name)), this,
                                      [this, ids, id = school.id] { confirmSchoolAssignment(ids, id); });
        }
    }
    menu->addSeparator();
    menu->addAction(text("COMMON.DELETE"), this, [this, ids] { deleteSelection(ids); });
    return menu;
}

// An open question keeps the ids it was asked for. A second request is ignored until that question
// is answered, since only its answer clears pendingDelete_.
void AdminPeopleTable::deleteSelection(const std::set<std::string>& ids)
{
    if (ids.empty() || pendingDelete_) return;
    pendingDelete_ = ids;
    presentDeleteQuestion();
}

void AdminPeopleTable::presentDeleteQuestion()
{
    const bool pupils = kind_ == Kind::students;
    ask(QMessageBox::Warning, qt(l10n_.text(pupils ? "ADMIN.DELETE_STUDENTS_QUESTION" : "ADMIN.DELETE_EMPLOYEES_QUESTION")),
        qt(l10n_.text(pupils ? "ADMIN.DELETE_STUDENTS_MESSAGE" : "ADMIN.DELETE_EMPLOYEES_MESSAGE",
                      {{"count", std::to_string(pendingDelete_ ? pendingDelete_->size() : 0)}})),
        qt(l10n_.text("COMMON.DELETE")), QMessageBox::DestructiveRole, QStringLiteral("peopleDeleteQuestion"), l10n_, this,
        [this](bool confirmed) {
            // The ids are copied out before the pending set is cleared, and it is cleared for
            // either answer so that a later deletion can be asked. The action is queued, so the
            // question's finished signal has been dealt with before the model starts work.
            const auto ids = pendingDelete_.value_or(std::set<std::string>{});
            pendingDelete_.reset();
            if (confirmed)
                QMetaObject::invokeMethod(this, [this, ids] { runAction("delete", ids); }, Qt::QueuedConnection);
        });
}

// expiryFor_ fixes the people for as long as the sheet is open and bars a second sheet. Save
// reaches applyExpiry before finished, and applyExpiry takes the ids itself, so the reset on
// finished matters for a cancelled sheet.
void AdminPeopleTable::askExpiry(const std::set<std::string>& ids)
{
    if (ids.empty() || expiryFor_) return;
    expiryFor_ = ids;
    expirySheet_ = new AdminExpirySheet(names(*expiryFor_), l10n_, this);
    expirySheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(expirySheet_, &AdminExpirySheet::chosen, this, &AdminPeopleTable::applyExpiry);
    connect(expirySheet_, &QDialog::finished, this, [this] { expiryFor_.reset(); });
    expirySheet_->open();
}

void AdminPeopleTable::applyExpiry(QDate day)
{
    // The people the sheet was opened for, whatever the selection became meanwhile.
    const auto ids = expiryFor_.value_or(std::set<std::string>{});
    expiryFor_.reset();
    // Noon of the day chosen: no change of the clocks moves it to another day.
    const QDateTime noon(day, QTime(12, 0));
    // An hour's shift turns noon into 11:00 or 13:00 of the same day, while midnight could become
    // 23:00 of the day before. The day travels to runAction as text, like the values of the other
    // actions.
    const auto value = adminDayString(AdminDate(std::chrono::seconds(noon.toSecsSinceEpoch())));
    QMetaObject::invokeMethod(this, [this, ids, value] { runAction("vervaltOp", ids, value); }, Qt::QueuedConnection);
}

// The sheet offers the departments from the latest load that could read them and needs only the
// number of people for its message; who they are stays here in departmentsFor_ until Save or
// closing.
void AdminPeopleTable::askDepartments(const std::set<std::string>& ids)
{
    if (ids.empty() || departmentsSheet_) return;
    departmentsFor_ = ids;
    departmentsSheet_ = new AdminDepartmentsSheet(departments_, ids.size(), l10n_, this);
    departmentsSheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(departmentsSheet_, &AdminDepartmentsSheet::chosen, this, &AdminPeopleTable::applyDepartments);
    connect(departmentsSheet_, &QDialog::finished, this, [this] { departmentsFor_.reset(); });
    departmentsSheet_->open();
}

void AdminPeopleTable::applyDepartments(const std::vector<std::string>& names)
{
    if (!departmentsFor_) return;
    // Moving out of an optional leaves it holding a value, so the reset on the next line is what
    // makes a second call return early.
    const auto ids = std::move(*departmentsFor_);
    departmentsFor_.reset();
    // The joined text is the action's value; the names go along as chosen, since a name may hold a
    // comma and the joined text alone would split it into departments the school does not have.
    std::string joined;
    // The comma goes in from the second name on. The two names "Art" and "Music, Dance" join to
    // "Art,Music, Dance", which splits into three, while names still holds two.
    for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
    QMetaObject::invokeMethod(
        this, [this, ids, joined, names] { runAction("afdelingen", ids, joined, names); }, Qt::QueuedConnection);
}

// history_ keeps a copy of the row, so a reload that replaces rows_ does not disturb it, and while
// it is set no second history opens. An id that is no longer loaded opens nothing.
void AdminPeopleTable::showWelcomeHistory(const std::string& id)
{
    if (history_) return;
    const auto found = std::ranges::find_if(rows_, [&](const AdminPersonRow& row) { return row.id() == id; });
    if (found == rows_.end()) return;
    history_ = *found;
    historySheet_ = new AdminWelcomeHistory(model(), collection(), *history_, l10n_, this);
    historySheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(historySheet_, &QDialog::finished, this, [this] { history_.reset(); });
    historySheet_->open();
}

// Fixes the ids and allows one question at a time, as deletion does, but a yes leads to the
// model's mail call and not to runAction.
void AdminPeopleTable::confirmWelcomeMail(const std::set<std::string>& ids)
{
    if (ids.empty() || pendingWelcome_) return;
    pendingWelcome_ = ids;
    presentWelcomeQuestion();
}

void AdminPeopleTable::presentWelcomeQuestion()
{
    const bool pupils = kind_ == Kind::students;
    ask(QMessageBox::Question, qt(l10n_.text("ADMIN.SEND_WELCOME_MAIL_TITLE")),
        qt(l10n_.text(pupils ? "ADMIN.SEND_WELCOME_MAIL_MESSAGE_STUDENTS" : "ADMIN.SEND_WELCOME_MAIL_MESSAGE",
                      {{"count", std::to_string(pendingWelcome_ ? pendingWelcome_->size() : 0)}})),
        qt(l10n_.text("COMMON.SEND_WELCOME_MAIL")), QMessageBox::AcceptRole, QStringLiteral("peopleWelcomeQuestion"), l10n_, this,
        [this, pupils](bool confirmed) {
            const auto ids = pendingWelcome_.value_or(std::set<std::string>{});
            pendingWelcome_.reset();
            if (!confirmed) return;
            // The model reports the numbers sent and skipped in its notice; the table is not reloaded.
            QMetaObject::invokeMethod(
                this,
                [this, pupils, chosen = std::vector<std::string>(ids.begin(), ids.end())]() mutable {
                    const auto translate = [this](std::string_view key) { return l10n_.text(key); };
                    // The kind decides the argument: pupils' ids go second and staff ids first,
                    // with the other list left empty. Swapping them would pass people as the wrong
                    // kind.
                    if (pupils) model().sendWelcomeMail({}, std::move(chosen), {}, translate);
                    else model().sendWelcomeMail(std::move(chosen), {}, {}, translate);
                },
                Qt::QueuedConnection);
        });
}

// Ids and target school are held as one value, so the question and the action that follows it
// speak of the same pair.
void AdminPeopleTable::confirmSchoolAssignment(const std::set<std::string>& ids, const std::string& schoolID)
{
    if (ids.empty() || pendingAssign_) return;
    pendingAssign_ = PendingAssign{ids, schoolID};
    presentAssignQuestion();
}

void AdminPeopleTable::presentAssignQuestion()
{
    // The name serves the question's text only and stays empty if the school is no longer in the
    // model's list; the action uses the id.
    std::string target;
    for (const auto& school : model().schools())
        if (pendingAssign_ && school.id == pendingAssign_->school) {
            target = school.name;
            break;
        }
    ask(QMessageBox::Question, qt(l10n_.text("ADMIN.SCHOOL_ASSIGN.TITLE")), qt(l10n_.text("ADMIN.SCHOOL_ASSIGN.EFFECT", {{"target", target}})),
        qt(l10n_.text("ADMIN.SCHOOL_ASSIGN.CONFIRM")), QMessageBox::AcceptRole, QStringLiteral("peopleAssignQuestion"), l10n_, this,
        [this](bool confirmed) {
            // A moved-from optional still counts as set, so without the reset
            // confirmSchoolAssignment would take this question as still open and refuse the next
            // one.
            auto pending = std::move(pendingAssign_);
            pendingAssign_.reset();
            if (confirmed && pending)
                QMetaObject::invokeMethod(
                    this, [this, pending = std::move(*pending)] { runAction("assignSchool", pending.ids, pending.school); },
                    Qt::QueuedConnection);
        });
}

// Turns the ids into records, gives the model a job that applies the action to them, and reloads
// when the model answers. departments goes along for the department action, whose names cannot be
// told apart reliably in value.
void AdminPeopleTable::runAction(const std::string& action, const std::set<std::string>& ids, const std::string& value,
                                 const std::vector<std::string>& departments)
{
    std::vector<AdminManagedRecord> records;
    // Ids without a loaded row drop out here, for example a person who vanished in a reload while
    // a question stood open. If none are left, nothing is sent and nothing reloads. The records
    // follow the order of rows_, not the order on screen.
    for (const auto& row : rows_)
        if (ids.contains(row.id())) records.push_back(row.record);
    if (records.empty()) return;
    // A busy model drops the action and answers at once; the table reloads either way.
    model().performWithScope(
        [scope = model().scope(), selection = peopleSelection(model(), l10n_), records = std::move(records),
         collection = collection(), action, value, departments]() -> AdminResult<NativeAdminModel::Apply> {
            // The job works on its own copies of the records, collection and values, so a reload
            // or a new selection in the meantime does not change what it applies.
            auto done = applyBulkAction(*scope, records, collection, action, value, selection, departments);
            // A failure leaves as the error of the result. A success returns a function instead,
            // which sets the notice, and for a partial failure the error, on the model it is
            // given.
            if (!done) return std::unexpected(done.error());
            return [outcome = std::move(*done)](NativeAdminModel& model) {
                model.setNotice(outcome.notice);
                // A school assignment that left some employees out says so beside its count.
                if (outcome.partialFailure) model.setError(adminErrorMessage(*outcome.partialFailure));
            };
        },
        [guard = QPointer<AdminPeopleTable>(this)](bool) {
            // The success flag is not looked at: the table reads the people again after a failure
            // too, and does nothing if it has been destroyed meanwhile.
            if (guard) guard->load();
        });
}

} // namespace Korvane::Admin
