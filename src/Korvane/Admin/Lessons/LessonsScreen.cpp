// How the console's lessons screen, its table and its sharing sheet are built and run their actions.

#include "Korvane/Admin/Lessons/LessonsScreen.h"

#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Errors/ErrorMessages.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Lessons/LessonService.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Records/RowSelection.h"
#include "Korvane/Admin/SchoolData/LessonGroupStore.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Shell/TextSizeDelegate.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Shows the console's lessons in a table with search, menus and a sharing sheet, and runs the
// changes made there. Reads go through inBackground and come back through onMainThread, while
// writes go through the model's performWithScope, whose callback reloads the list or takes the
// next step. LessonsTableModel holds the loaded list plus the positions now shown, and refill()
// recomputes them after every change of list, query or order. Lessons are remembered by id across
// those changes, because row numbers do not survive them. Both the screen and the sheet have a
// sync() that sets their widgets from current state, so it must run after that state changes.
std::function<std::string(std::string_view)> translator(const L10n& l10n)
{
    return [&l10n](std::string_view key) { return l10n.text(key); };
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

LessonsTableModel::LessonsTableModel(const L10n& l10n, QObject* parent) : QAbstractTableModel(parent), l10n_(l10n) {}

// The shown positions belong to the list just replaced, so they are worked out again at once.
void LessonsTableModel::setList(LessonList list)
{
    list_ = std::move(list);
    refill();
}

void LessonsTableModel::setQuery(const QString& query)
{
    query_ = query;
    refill();
}

// A model reset makes the view drop its selection, so callers that want to keep it collect the ids
// first and select them again afterwards.
void LessonsTableModel::refill()
{
    beginResetModel();
    shown_ = list_.visible(query_, column_, ascending_);
    endResetModel();
}

// Gives the row in the table as now filtered and sorted, not the load position; -1 also means a
// loaded lesson that the query hides.
int LessonsTableModel::rowOf(std::string_view id) const
{
    for (std::size_t index = 0; index < shown_.size(); ++index)
        if (list_.rows()[shown_[index]].id == id) return static_cast<int>(index);
    return -1;
}

// A valid parent means a cell, and cells have no children in a flat table.
int LessonsTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(shown_.size()); }

// The five columns are also numbered by hand in data(), headerData(), sort() and
// setUpLessonsTable(); a new or moved column must change in all of them.
int LessonsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant LessonsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& lesson = row(index.row()).data;
    const bool published = lessonPublished(lesson);
    if (role == Qt::ForegroundRole) {
        // The date is dimmed in every row, the status only for drafts, so published lessons stand
        // out.
        if (index.column() == 3 || (index.column() == 4 && !published)) return QApplication::palette().brush(QPalette::PlaceholderText);
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case 0: return qt(lessonText(lesson, "naam"));
    case 1: return qt(lessonText(lesson, "model"));
    case 2: return qt(lessonText(lesson, "gemaaktDoor"));
    case 3: {
        const auto created = lessonCreatedOn(lesson);
        // An undated lesson shows an empty cell and not a made-up date.
        if (!created) return QString();
        // Dutch is used while no language is set.
        const auto code = l10n_.language() ? l10n_.language()->resolveInitialCode() : std::string("nl");
        // The moment is turned into local time, so a lesson made at 23:30 UTC shows the next day
        // on a machine one hour ahead.
        const auto moment = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(created->time_since_epoch()).count());
        return QLocale(qt(code)).toString(moment.date(), QStringLiteral("d MMM yyyy"));
    }
    case 4: return qt(l10n_.text(published ? "LESSONS.VISIBLE_TO_STUDENTS" : "LESSONS.DRAFT"));
    default: return {};
    }
}

QVariant LessonsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // In column order, since the section number is the index.
    static const char* keys[] = {"LESSONS.NAME", "LESSONS.MODEL", "LESSONS.CREATED_BY", "LESSONS.CREATED_ON", "LESSONS.STATUS"};
    // The range is tested before the array is read, so an unknown section gives no title instead
    // of reading past the end.
    return section >= 0 && section < 5 ? qt(l10n_.text(keys[section])) : QVariant();
}

void LessonsTableModel::sort(int column, Qt::SortOrder order)
{
    static const LessonColumn columns[] = {LessonColumn::name, LessonColumn::model, LessonColumn::author, LessonColumn::createdOn, LessonColumn::status};
    // Qt uses column -1 for no sorting; the last order then simply stays.
    if (column < 0 || column >= 5) return;
    column_ = columns[column];
    ascending_ = order == Qt::AscendingOrder;
    refill();
}

void setUpLessonsTable(QTableView& view, LessonsTableModel& model)
{
    // The model comes first: the per-column header settings below need the columns to exist, and a
    // new model brings a new selection model.
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy the view only emits a signal, which the screen answers with its own menu.
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    view.verticalHeader()->hide();
    // Sets all columns at once, so it must precede the settings for single columns, which it would
    // otherwise overwrite.
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view.horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    view.horizontalHeader()->setMinimumSectionSize(80);
    // The status words differ most in length between languages: that column fits them, the name takes the rest.
    view.horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    view.setItemDelegateForColumn(4, new TextSizeDelegate(&view));
    // As wide as their titles (with the sort mark) and texts; the name takes the rest.
    for (const int column : {1, 2, 3}) view.horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Turning sorting on makes the view sort by the header's current column right away, so the
    // wanted order is set after it.
    view.setSortingEnabled(true);
    // Newest first. Undated lessons rank below every dated one and so come last.
    view.sortByColumn(3, Qt::DescendingOrder);
}

// ---------------------------------------------------------------------------------------------------

LessonShareSheet::LessonShareSheet(NativeAdminModel& model, AdminManagedRecord lesson, std::function<void()> saved, L10n& l10n,
                                   QWidget* parent)
    : QDialog(parent), model_(model), lesson_(std::move(lesson)), saved_(std::move(saved)), l10n_(l10n)
{
    setObjectName(QStringLiteral("lessonShareSheet"));
    setWindowTitle(qt(l10n_.text("LESSONS.SHARING.TITLE")));
    setMinimumSize(460, 360);
    resize(520, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    auto* title = sectionTitle(qt(l10n_.text("LESSONS.SHARING.TITLE")), this);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title->setFont(font);
    layout->addWidget(title);
    // The console's message bar is behind this modal sheet: a refused save is said here.
    failure_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("lessonShareFailure"), this);
    layout->addWidget(failure_);
    auto* info = new QLabel(qt(l10n_.text("LESSONS.SHARING.GROUPS_INFO")), this);
    info->setWordWrap(true);
    info->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(info);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    // fill() finds the inner widget again as this layout's parent, so the layout has to be set on
    // it before the first fill.
    lists_ = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    // The frame's own indicator: a console operation is running.
    progress_ = new QProgressBar(this);
    // An empty range makes Qt show a running bar without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(120);
    buttons->addWidget(progress_);
    buttons->addStretch();
    auto* cancel = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    cancel->setShortcut(QKeySequence::Cancel);
    save_ = new QPushButton(qt(l10n_.text("COMMON.SAVE")), this);
    save_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &LessonShareSheet::save);
    // Connected once all widgets exist, because sync() uses the bar, the Save button and the
    // failure line, and clearing the messages just below can already trigger it.
    connect(&model_, &NativeAdminModel::busyChanged, this, &LessonShareSheet::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &LessonShareSheet::sync);
    // A message left by an earlier action is not this sheet's.
    model_.setError(std::nullopt);
    model_.setNotice(std::nullopt);

    // What the lesson names now, before either list is read; paths no switch shows stay chosen.
    chosen_ = lessonSharedPaths(lesson_.data);
    // The first fill shows the titled list with a running bar; the second, after loading, replaces
    // it with the switches.
    fill();
    sync();
    // Scope and selection are taken here on the main thread, so the worker does not read the model
    // while it may change. The guard goes along because the sheet can be closed and deleted before
    // the lists arrive.
    inBackground([guard = QPointer<LessonShareSheet>(this), scope = model_.scope(), selection = OrganisationSelection::of(model_)] {
        auto groups = loadPublishedGroups(*scope, selection);
        // Without a school nothing is read. The type is spelled out because both branches of the
        // condition need the same one.
        auto lessonGroups = selection.schoolID.empty() ? AdminResult<std::vector<AdminManagedRecord>>(std::vector<AdminManagedRecord>{})
                                                       : loadLessonGroups(*scope, selection);
        onMainThread(guard, [groups = std::move(groups), lessonGroups = std::move(lessonGroups)](LessonShareSheet& sheet) {
            // A list that cannot be read shows as empty; the lesson's own references are kept either way.
            sheet.groups_ = groups ? *groups : std::vector<AdminGroup>{};
            sheet.lessonGroups_ = lessonGroups ? *lessonGroups : std::vector<AdminManagedRecord>{};
            // Cleared before fill() and sync(), which both read it: otherwise the running bar
            // would return and Save would stay disabled.
            sheet.loading_ = false;
            sheet.fill();
            sheet.sync();
            // Emitted last, so a listener finds the switches in place and the Save button up to
            // date.
            Q_EMIT sheet.loaded();
        });
    });
}

// Rebuilds the whole list from groups_, lessonGroups_ and chosen_. Ticks are not lost, as each
// toggle has already been written to chosen_.
void LessonShareSheet::fill()
{
    // takeAt() hands the item over, so both the item and its widget are deleted here. The stretch
    // has no widget, and deleting null does nothing.
    while (auto* item = lists_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old pointers refer to check boxes that have just been deleted.
    switches_.clear();
    auto* inner = lists_->parentWidget();
    const auto add = [&](const std::string& path, const std::string& label) {
        auto* toggle = new QCheckBox(qt(label), inner);
        toggle->setProperty("path", qt(path));
        // Set before the signal is connected, so showing the stored state does not count as a
        // change by the user.
        toggle->setChecked(chosen_.contains(path));
        // Only the toggled path changes. A path without a switch, say of another school's group,
        // is never touched and is saved again as it was.
        connect(toggle, &QCheckBox::toggled, this, [this, path](bool on) {
            if (on)
                chosen_.insert(path);
            else
                chosen_.erase(path);
        });
        switches_.push_back(toggle);
        lists_->addWidget(toggle);
    };
    lists_->addWidget(sectionTitle(qt(l10n_.text("ADMIN.POLICY_COMMON.GROUPS")), inner));
    if (loading_) {
        auto* loading = new QProgressBar(inner);
        loading->setObjectName(QStringLiteral("lessonShareLoading"));
        loading->setRange(0, 0);
        loading->setTextVisible(false);
        lists_->addWidget(loading);
    }
    // The prefix makes the path match the stored reference: group "a" is ticked when the lesson
    // names "groepen/a".
    for (const auto& group : groups_) add("groepen/" + group.id, group.name);
    if (!lessonGroups_.empty()) {
        lists_->addWidget(sectionTitle(qt(l10n_.text("PANELS.INLOGCODES")), inner));
        for (const auto& group : lessonGroups_) add("lesgroepen/" + group.id, recordName(group.data, group.id));
    }
    // Takes up the spare height, so a short list stays at the top.
    lists_->addStretch();
}

void LessonShareSheet::sync()
{
    progress_->setVisible(model_.busy());
    // Saving while the lists load would write shares the user has not yet seen, and the model must
    // be free to start an operation.
    save_->setEnabled(!loading_ && !model_.busy());
    const auto error = model_.error();
    // An empty text clears the line when the model no longer has an error.
    failure_->setMessage(error ? qt(*error) : QString());
}

void LessonShareSheet::save()
{
    // Tested here as well as on the button, because save() is public and can be called without a
    // click.
    if (loading_ || model_.busy()) return;
    // Null without a profile or without a text id in it; the staff list then falls back to what is
    // stored, or to empty.
    const auto* ownID = model_.session().profile ? recordTextAt(*model_.session().profile, "id") : nullptr;
    // Built before the operation starts, so a switch toggled while the save runs does not change
    // what is written.
    const auto record = lessonShareRecord(lesson_.id, chosen_, lesson_.data, ownID ? std::optional<std::string>(*ownID) : std::nullopt,
                                          model_.db()->databaseName());
    const auto notice = l10n_.text("ADMIN.LESSON_SHARED");
    auto translate = translator(l10n_);
    // The first function does the blocking write and returns what to change in the model on
    // success; the second is told how it went.
    const bool started = model_.performWithScope(
        [scope = model_.scope(), record, notice, translate]() -> AdminResult<NativeAdminModel::Apply> {
            // Sharing always sends "publish", so a draft that is shared is sent as published too.
            if (auto saved = saveLessonRecord(*scope, record, "publish", translate); !saved) return std::unexpected(saved.error());
            return [notice](NativeAdminModel& model) { model.setNotice(notice); };
        },
        [guard = QPointer<LessonShareSheet>(this), saved = saved_](bool success) {
            // Runs before the guard is checked: the list must reload after a successful save even
            // if the sheet has been closed meanwhile.
            if (success && saved) saved();
            if (!guard) return;
            // Closing only schedules the sheet's deletion, so the guard can still be used for the
            // two calls that follow. After a failure the sheet stays open and sync() shows the
            // reason.
            if (success) guard->accept();
            guard->sync();
            Q_EMIT guard->saveFinished(success);
        });
    // Shows the busy state at once. If nothing was started, no callback will come and nothing has
    // changed.
    if (started) sync();
}

// ---------------------------------------------------------------------------------------------------

LessonsScreen::LessonsScreen(NativeAdminModel& model, std::string audienceTenant, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), audienceTenant_(std::move(audienceTenant)), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminLessonsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    message_ = new AdminMessageBar(model_, l10n_, this);
    layout->addWidget(message_);

    auto* bar = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("lessonsSearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    bar->addWidget(search_, 1);
    actions_ = new QToolButton(this);
    actions_->setText(text("LESSONS.ACTIONS_ON_LESSON"));
    actions_->setToolTip(text("LESSONS.ACTIONS_ON_LESSON"));
    actions_->setPopupMode(QToolButton::InstantPopup);
    actions_->setIcon(symbolIcon("ellipsis.circle", style()));
    actions_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    actionsMenu_ = new QMenu(actions_);
    actions_->setMenu(actionsMenu_);
    bar->addWidget(actions_);
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise", style()), text("COMMON.REFRESH"), this);
    refresh_->setToolTip(text("COMMON.REFRESH"));
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    bar->addWidget(refresh_);
    layout->addLayout(bar);

    // Table, loading bar and empty panel share one grid cell and lie on top of each other; sync()
    // decides which of the last two is visible.
    auto* stack = new QWidget(this);
    auto* overlay = new QGridLayout(stack);
    overlay->setContentsMargins(0, 0, 0, 0);
    view_ = new QTableView(stack);
    view_->setObjectName(QStringLiteral("lessonsTable"));
    table_ = new LessonsTableModel(l10n_, view_);
    setUpLessonsTable(*view_, *table_);
    overlay->addWidget(view_, 0, 0);
    progress_ = loadingBar(stack);
    overlay->addWidget(progress_, 0, 0, Qt::AlignCenter);
    emptyPanel_ = new QWidget(stack);
    // The panel lies over the table, so mouse events have to pass through to it.
    emptyPanel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* emptyLayout = new QVBoxLayout(emptyPanel_);
    auto* symbol = new QLabel(emptyPanel_);
    symbol->setPixmap(symbolIcon("book.closed", style()).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(symbol);
    empty_ = new QLabel(emptyPanel_);
    empty_->setObjectName(QStringLiteral("lessonsEmpty"));
    empty_->setText(text("LESSONS.NO_LESSONS_AVAILABLE"));
    auto emptyFont = empty_->font();
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.2);
    emptyFont.setBold(true);
    empty_->setFont(emptyFont);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(empty_);
    overlay->addWidget(emptyPanel_, 0, 0, Qt::AlignCenter);
    layout->addWidget(stack, 1);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& query) {
        // Taken before the query changes, since the reset clears the selection. A lesson the new
        // query hides loses its selection and does not regain it when the query is cleared.
        const auto kept = selection();
        table_->setQuery(query);
        if (!kept.empty()) selectRowsWhere(*view_->selectionModel(), [&](int row) { return kept.contains(table_->row(row).id); });
        sync();
    });
    connect(refresh_, &QPushButton::clicked, this, &LessonsScreen::reload);
    // Filled anew at each opening, so the entries fit the lessons selected at that moment.
    connect(actionsMenu_, &QMenu::aboutToShow, this, [this] {
        actionsMenu_->clear();
        fillMenu(*actionsMenu_, selection());
    });
    connect(view_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto index = view_->indexAt(at);
        // A click below the last row opens no menu.
        if (!index.isValid()) return;
        // The menu is for the rows it is opened on: the selection when the row is in it, else that row.
        if (!view_->selectionModel()->isRowSelected(index.row(), {})) view_->selectRow(index.row());
        QMenu menu(this);
        fillMenu(menu, selection());
        // The position arrives in viewport coordinates, so the viewport and not the view converts
        // it to the screen.
        menu.exec(view_->viewport()->mapToGlobal(at));
    });
    connect(view_, &QTableView::doubleClicked, this, [this] {
        const auto chosen = selection();
        if (chosen.size() != 1) return;
        if (const auto* lesson = list().find(*chosen.begin())) openShareSheet(*lesson);
    });
    // Works only while the table or a child of it has the focus, so Delete in the search field
    // still deletes text.
    auto* remove = new QShortcut(QKeySequence::Delete, view_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        if (const auto chosen = selection(); !chosen.empty()) askDelete(chosen);
    });
    // Possible only after setUpLessonsTable(), which gives the view the selection model connected
    // here.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LessonsScreen::sync);
    connect(&model_, &NativeAdminModel::busyChanged, this, &LessonsScreen::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &LessonsScreen::sync);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &LessonsScreen::sync);
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, &LessonsScreen::reload);
    sync();
    reload();
}

QString LessonsScreen::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Gives ids and not rows, because ids stay valid through a sort, a search or a reload.
std::set<std::string> LessonsScreen::selection() const
{
    std::set<std::string> ids;
    for (const auto& index : view_->selectionModel()->selectedRows())
        if (index.row() < table_->rowCount()) ids.insert(table_->row(index.row()).id);
    return ids;
}

void LessonsScreen::reload()
{
    // Only the newest load writes: a late answer for an earlier school would show another school's lessons.
    const auto generation = ++generation_;
    // The bar appears only while there is nothing to show; on a refresh the old rows stay visible
    // until the new ones arrive.
    if (list().rows().empty()) loading_ = true;
    sync();
    inBackground([guard = QPointer<LessonsScreen>(this), scope = model_.scope(), tenant = audienceTenant_, school = model_.schoolID(),
                  generation] {
        auto rows = loadAdminLessons(*scope, tenant, school);
        onMainThread(guard, [rows = std::move(rows), generation](LessonsScreen& screen) {
            // If the school changes during load 1, load 2 starts and generation_ becomes 2. The
            // answer carrying 1 then stops here and leaves loading_ for load 2 to clear.
            if (generation != screen.generation_) return;
            if (rows) {
                // Collected before setList(), which resets the model. Lessons missing from the new
                // list drop out of the selection.
                const auto kept = screen.selection();
                screen.table_->setList(LessonList(std::move(*rows)));
                if (!kept.empty())
                    selectRowsWhere(*screen.view_->selectionModel(), [&](int row) { return kept.contains(screen.table_->row(row).id); });
                screen.failure_.reset();
            } else {
                // After a failed load the rows stay as they were and the reason goes to the
                // message bar through sync().
                screen.failure_ = userMessage(rows.error());
            }
            screen.loading_ = false;
            screen.sync();
            Q_EMIT screen.loaded();
        });
    });
}

// lessonMenu() decides which entries appear. Share, copy and copy id come only with exactly one
// id, so taking the first of the set is valid there.
void LessonsScreen::fillMenu(QMenu& menu, const std::set<std::string>& ids)
{
    for (const auto action : lessonMenu(ids, list())) {
        switch (action) {
        case LessonAction::share:
            menu.addAction(text("LESSONS.SHARE") + QChar(0x2026), this, [this, id = *ids.begin()] {
                // The lesson is looked up again by id when the entry is chosen, because a reload
                // while the menu is open replaces the rows a pointer would refer to.
                if (const auto* lesson = list().find(id)) openShareSheet(*lesson);
            });
            break;
        case LessonAction::copy:
            menu.addAction(text("LESSONS.COPY"), this, [this, id = *ids.begin()] {
                if (const auto* lesson = list().find(id)) copyLesson(lesson->data);
            });
            break;
        case LessonAction::copyID:
            menu.addAction(text("LESSONS.COPY_DATABASE_ID"), this, [id = *ids.begin()] { QGuiApplication::clipboard()->setText(qt(id)); });
            menu.addSeparator();
            break;
        // The entry holds its own copy of the ids, so it acts on the lessons the menu was opened
        // for.
        case LessonAction::publish: menu.addAction(text("LESSONS.VISIBLE_TO_STUDENTS"), this, [this, ids] { setStatus(ids, "publish"); }); break;
        case LessonAction::draft:
            menu.addAction(text("LESSONS.DRAFT"), this, [this, ids] { setStatus(ids, "draft"); });
            menu.addSeparator();
            break;
        case LessonAction::remove: {
            auto* entry = menu.addAction(text("LESSONS.DELETE"), this, [this, ids] { askDelete(ids); });
            entry->setObjectName(QStringLiteral("lessonsDelete"));
            break;
        }
        }
    }
}

// The sheet takes its own copy of the lesson, so a reload behind it does no harm. The returned
// pointer is valid only until the sheet has closed and deleted itself.
LessonShareSheet* LessonsScreen::openShareSheet(const AdminManagedRecord& lesson)
{
    auto* sheet = new LessonShareSheet(model_, lesson,
                                       [guard = QPointer<LessonsScreen>(this)] {
                                           if (guard) guard->reload();
                                       },
                                       l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // Returns at once; the result comes through the callback given above and not from this call.
    sheet->open();
    return sheet;
}

// Deletes nothing itself. Only the delete button leads to deleteLessons(); cancelling or closing
// the box leaves every lesson in place.
QMessageBox* LessonsScreen::askDelete(const std::set<std::string>& ids)
{
    // The question in the box as well as in its frame: not every window manager shows a dialog's title.
    auto* question = new QMessageBox(QMessageBox::Warning, text("ADMIN.DELETE_LESSONS_QUESTION"), text("ADMIN.DELETE_LESSONS_QUESTION"),
                                     QMessageBox::NoButton, this);
    question->setInformativeText(qt(l10n_.text("ADMIN.DELETE_LESSONS_MESSAGE", {{"count", std::to_string(ids.size())}})));
    question->setObjectName(QStringLiteral("lessonsDeleteQuestion"));
    auto* yes = question->addButton(text("LESSONS.DELETE"), QMessageBox::DestructiveRole);
    question->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // The ids are fixed when the question is asked, so the count in the text and the lessons
    // deleted agree even if the selection changes.
    connect(yes, &QPushButton::clicked, this, [this, ids] { deleteLessons(ids); });
    question->open();
    return question;
}

void LessonsScreen::copyLesson(const LessonRecord& data)
{
    // Made before anything else, because the data refers into the list, which a reload replaces.
    // Each call draws a new id, so copying twice gives two lessons.
    const auto record = lessonCopy(data, newLessonID());
    const auto notice = l10n_.text("ADMIN.LESSON_CREATED");
    // Reloads after success and failure alike, so the list shows what is stored.
    const auto reload = [guard = QPointer<LessonsScreen>(this)](bool) {
        if (guard) guard->reload();
    };
    const bool started = model_.performWithScope(
        [scope = model_.scope(), record, notice, translate = translator(l10n_)]() -> AdminResult<NativeAdminModel::Apply> {
            // The copy starts as a draft, even when the original is published.
            if (auto saved = saveLessonRecord(*scope, record, "draft", translate); !saved) return std::unexpected(saved.error());
            return [notice](NativeAdminModel& model) { model.setNotice(notice); };
        },
        reload);
    // Busy with another operation: nothing is written, and the list still shows what is stored.
    if (!started) reload(false);
}

void LessonsScreen::setStatus(const std::set<std::string>& ids, const std::string& status)
{
    // Whole rows are copied because the steps run on after this call returns, when the list may
    // have been replaced. Ids no longer loaded are left out.
    std::vector<AdminManagedRecord> rows;
    for (const auto& row : list().rows())
        if (ids.contains(row.id)) rows.push_back(row);
    statusStep(std::move(rows), 0, status);
}

// With draft, publish, draft to be set to "publish", the first call saves row 0 and returns. Its
// callback continues at 1, skips that row and saves row 2, and the next callback finds no rows
// left and reloads once.
void LessonsScreen::statusStep(std::vector<AdminManagedRecord> rows, std::size_t next, std::string status)
{
    // One lesson at a time; a lesson already in the status is skipped, a refused one does not stop the rest.
    while (next < rows.size()) {
        const auto meta = rows[next].data.find("_fl_meta_");
        // Without metadata or a status text this is null, so the lesson is not skipped but saved.
        const auto* stored = meta != rows[next].data.end() && meta->second.mapValue() ? recordTextAt(*meta->second.mapValue(), "status") : nullptr;
        if (stored && *stored == status) {
            ++next;
            continue;
        }
        // The outcome is ignored on purpose of the chain: a refused lesson leads to the next step
        // just as a saved one does. The rows are copied into the callback, which outlives this
        // call.
        const auto continueWith = [guard = QPointer<LessonsScreen>(this), rows, next, status](bool) {
            if (guard) guard->statusStep(rows, next + 1, status);
        };
        const bool started = model_.performWithScope(
            [scope = model_.scope(), id = rows[next].id, status, translate = translator(l10n_)]() -> AdminResult<NativeAdminModel::Apply> {
                // The record holds only the id; the new status travels beside it in the payload.
                if (auto saved = saveLessonRecord(*scope, {{"id", AnyValue(id)}}, status, translate); !saved) return std::unexpected(saved.error());
                return [](NativeAdminModel&) {};
            },
            continueWith);
        // The callback goes on from here. Looping further would ask for a second operation while
        // this one runs.
        if (started) return;
        ++next;
    }
    // Reached once at the end, also when every lesson was skipped or none was listed.
    reload();
}

void LessonsScreen::deleteLessons(const std::set<std::string>& ids)
{
    const auto notice = l10n_.text("ADMIN.LESSONS_DELETED");
    // A deletion that fails halfway has already removed some lessons, so the list is read again
    // whatever the outcome.
    const auto reload = [guard = QPointer<LessonsScreen>(this)](bool) {
        if (guard) guard->reload();
    };
    const bool started = model_.performWithScope(
        [scope = model_.scope(), ids, notice]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto removed = deleteAdminLessons(*scope, ids); !removed) return std::unexpected(removed.error());
            return [notice](NativeAdminModel& model) { model.setNotice(notice); };
        },
        reload);
    // No callback comes when nothing was started, so the reload is called directly.
    if (!started) reload(false);
}

QLabel* LessonsScreen::message() const { return message_->textLabel(); }

void LessonsScreen::sync()
{
    // Passed on every time, so a cleared failure also disappears from the bar.
    message_->setExtra(failure_);
    view_->setEnabled(!model_.busy());
    // Searching, reloading and clicking all change the selection, so the button is set here and
    // not in each of those places.
    actions_->setEnabled(!selection().empty());
    progress_->setVisible(loading_);
    // Also shown when the query matches nothing or when the first load failed, not only when there
    // are no lessons.
    emptyPanel_->setVisible(!loading_ && table_->rowCount() == 0);
}

void registerAdminLessons(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::lessen, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        // The tenant is read when the screen is built, and the screen keeps its own copy; a later
        // change of audience does not reach an existing screen.
        return new LessonsScreen(in.workspace.admin(), in.workspace.audience().tenant, in.l10n, parent);
    });
}

} // namespace Korvane::Admin
