// How the console's lesson groups screen is built, loads the groups and shows their login codes.

#include "Korvane/Admin/SchoolData/NativeLessonGroupsView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/SchoolData/NativeDuoImportView.h"
#include "Korvane/Admin/SchoolData/LessonGroupStore.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Records/NameCollator.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Builds the screen and starts the first read. load() fetches the groups and then their login
// codes, fillTable() turns rows_ into buttons, and updateState() sets what is enabled and visible.
// A search or a change in the code store only redraws; Refresh, the shortcut, the failure line,
// another school and a closed editor read again.
NativeLessonGroupsView::NativeLessonGroupsView(AdminWorkspace& workspace, L10n& l10n, LoginCodeStore& codes, QWidget* parent)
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
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &NativeLessonGroupsView::fillTable);
    add_ = new QPushButton(symbolIcon("plus", style()), QString(), this);
    add_->setObjectName(QStringLiteral("lessonGroupsAdd"));
    add_->setAccessibleName(qt(l10n_.text("BEWERK_LESGROEP_DIALOG.TITLE_NEW")));
    connect(add_, &QPushButton::clicked, this, &NativeLessonGroupsView::addGroup);
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise", style()), qt(l10n_.text("COMMON.REFRESH")), this);
    refresh_->setObjectName(QStringLiteral("lessonGroupsRefresh"));
    connect(refresh_, &QPushButton::clicked, this, &NativeLessonGroupsView::load);
    toolbar->addWidget(search_, 1);
    toolbar->addWidget(add_);
    toolbar->addWidget(refresh_);
    layout->addLayout(toolbar);
    // The shortcut works even while the Refresh button is disabled, so load() itself has to turn
    // away a second request.
    auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(reload, &QShortcut::activated, this, &NativeLessonGroupsView::load);

    // The error line is itself the retry: clicking the message loads again.
    failureButton_ = new QPushButton(this);
    failureButton_->setObjectName(QStringLiteral("lessonGroupsFailure"));
    failureButton_->setFlat(true);
    failureButton_->setStyleSheet(QStringLiteral("text-align: left;"));
    Appearance::showInTone(failureButton_, Appearance::Tone::error);
    connect(failureButton_, &QPushButton::clicked, this, &NativeLessonGroupsView::load);
    layout->addWidget(failureButton_);

    // One button per group: its name, its school year and, when shown, its login code to select and copy.
    rowsBox_ = new QWidget(this);
    rowsBox_->setObjectName(QStringLiteral("lessonGroupsRows"));
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsList_ = wrappingScrollArea(this, rowsBox_);
    progress_ = loadingBar(this, QStringLiteral("lessonGroupsProgress"));
    layout->addWidget(progress_);
    layout->addWidget(rowsList_, 1);
    empty_ = new QLabel(qt(l10n_.text("LESGROEPEN.LOADING.NO_LOGIN_CODES")), this);
    empty_->setObjectName(QStringLiteral("lessonGroupsEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);

    auto& admin = model();
    connect(&admin, &NativeAdminModel::busyChanged, this, &NativeLessonGroupsView::updateState);
    connect(&admin, &NativeAdminModel::schoolIDChanged, this, [this] {
        // Another school: its own list, never the rows of the one chosen before.
        rows_.clear();
        // A read for the previous school may still be running, and load() would return at once if
        // loading_ stayed true. The late answer does no harm, because the new read raises the
        // generation.
        loading_ = false;
        load();
    });
    connect(&codes_, &LoginCodeStore::codesChanged, this, &NativeLessonGroupsView::fillTable);
    load();
}

NativeAdminModel& NativeLessonGroupsView::model() const { return workspace_.admin(); }

void NativeLessonGroupsView::load()
{
    if (loading_ || model().busy()) return;
    // Numbers each read so that a late answer can be recognised. If read 1 is running when the
    // school changes, read 2 starts; when 1 answers, 1 differs from 2 and it leaves without
    // touching the rows, the error or loading_, which now belong to read 2.
    const int generation = ++generation_;
    loading_ = true;
    failure_.reset();
    fillTable();
    // Everything the background part needs from the model is taken here on the main thread. The
    // guard drops the answer if the screen is gone by then.
    inBackground([scope = model().scope(), selection = OrganisationSelection::of(model()), generation,
                  guard = QPointer<NativeLessonGroupsView>(this)] {
        auto records = loadLessonGroups(*scope, selection);
        onMainThread(guard, [records = std::move(records), generation, scope](NativeLessonGroupsView& view) {
            if (generation != view.generation_) return;
            if (records) view.rows_ = *records;
            else view.failure_ = userMessage(records.error());
            // The codes of the rows shown, also of rows kept after a failed load.
            view.codes_.load(lessonGroupCodeIDs(view.rows_),
                             lessonGroupCodeFetch(scope),
                             [guard = QPointer<NativeLessonGroupsView>(&view), generation] {
                                 // Fetching the codes is a second wait, in which the school can
                                 // change or the screen can go, so both tests are repeated.
                                 // loading_ ends only here, which keeps the rows disabled until
                                 // the codes have been dealt with.
                                 if (!guard || generation != guard->generation_) return;
                                 guard->loading_ = false;
                                 guard->fillTable();
                                 Q_EMIT guard->loaded();
                             });
        });
    });
}

QList<QPushButton*> NativeLessonGroupsView::rowButtons() const
{
    QList<QPushButton*> shown;
    // The layout also holds the stretch that fillTable() adds at the end. That item has no widget,
    // so the cast gives null and it is skipped.
    for (int index = 0; index < rowsLayout_->count(); ++index)
        if (auto* button = qobject_cast<QPushButton*>(rowsLayout_->itemAt(index)->widget())) shown << button;
    return shown;
}

// Throws away all row buttons and builds them anew from rows_, the search text and the codes known
// at that moment. It reads nothing from the backend, so it may run on each keystroke.
void NativeLessonGroupsView::fillTable()
{
    // Old rows leave at once, so a group no longer listed cannot be opened.
    while (auto* item = rowsLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // deleteLater() removes the button only once control is back in the event loop, so it
            // is hidden first. Deleting it directly could destroy a button whose own click is
            // still being handled.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller, and deleting it does not delete the
        // widget, so each needs its own removal.
        delete item;
    }
    const auto query = search_->text().toStdString();
    for (const auto& group : rows_) {
        if (!lessonGroupMatchesSearch(group, query)) continue;
        auto* row = new QPushButton(rowsBox_);
        row->setObjectName(QStringLiteral("lessonGroupRow"));
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("text-align: start; padding: 6px;"));
        row->setProperty("groupId", qt(group.id));
        auto* lines = new QVBoxLayout(row);
        lines->setSpacing(5);
        auto* name = new QLabel(qt(recordName(group.data, group.id)), row);
        name->setObjectName(QStringLiteral("lessonGroupName"));
        // Lets a click on the text reach the button beneath. The login code label goes without
        // this, because there the mouse has to select text.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(name);
        const auto* year = recordTextAt(group.data, "schooljaar");
        auto* yearLine = captionLabel(year ? qt(*year) : QString(), row);
        yearLine->setObjectName(QStringLiteral("lessonGroupYear"));
        yearLine->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(yearLine);
        if (lessonGroupShowsLoginCode(group.data)) {
            auto* code = new QLabel(qt(codes_.code(group.id)), row);
            code->setObjectName(QStringLiteral("lessonGroupCode"));
            code->setFont(monospacedFont());
            code->setTextFormat(Qt::PlainText);
            code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            lines->addWidget(code);
        }
        // A push button works out its size from its own text and icon, which are empty here, and
        // not from a layout placed inside it. Without this the lines would be cut off.
        row->setMinimumHeight(lines->sizeHint().height());
        // A group the user may not change is listed but does not open.
        row->setProperty("changeable", allows("update", &group.data));
        // The click looks the group up by id because rows_ can be replaced after the button was
        // made. If the id is no longer there, nothing opens.
        connect(row, &QPushButton::clicked, this, [this, id = group.id] {
            for (const auto& entry : rows_)
                if (entry.id == id) return open(entry);
        });
        rowsLayout_->addWidget(row);
    }
    // Takes the spare height, so that a short list stays at the top instead of being spread out.
    rowsLayout_->addStretch(1);
    updateState();
}

void NativeLessonGroupsView::updateState()
{
    const bool busy = model().busy();
    add_->setEnabled(!loading_ && !busy && !model().schoolID().empty() && allows("create"));
    refresh_->setEnabled(!loading_ && !busy);
    // Each row combines the screen's state with the right stored on it by fillTable(), so
    // permissions are not worked out again at every busy change.
    for (auto* row : rowButtons()) row->setEnabled(!loading_ && !busy && row->property("changeable").toBool());
    failureButton_->setVisible(failure_.has_value());
    failureButton_->setText(failure_ ? qt(*failure_) : QString());
    failureButton_->setEnabled(!loading_ && !busy);
    progress_->setVisible(loading_);
    // Looks at all the groups, not at the search result: a search without matches leaves the list
    // blank and does not claim that the school has none.
    empty_->setVisible(!loading_ && !failure_ && rows_.empty());
}

void NativeLessonGroupsView::addGroup()
{
    if (!add_->isEnabled()) return;
    // The id of a new group is made here, as a lower-case UUID without braces. The empty data is
    // what tells open() and the editor that the group has yet to be created.
    open({QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(), {}});
}

bool NativeLessonGroupsView::allows(std::string_view action, const Record* group) const
{
    return lessonGroupAllows(model().ownLessonMode(), model().session().permissions, model().uid(), action, group);
}

void NativeLessonGroupsView::open(const AdminManagedRecord& group)
{
    // One editor at a time, and none while the list is being read or the console is saving, since
    // the group passed on could then be out of date.
    if (editor_ || loading_ || model().busy()) return;
    // The right is checked again at the moment of opening. Creating passes no group, because there
    // is no stored record to judge by.
    if (!allows(group.data.empty() ? "create" : "update", group.data.empty() ? nullptr : &group.data)) return;
    // The next order is the number of groups loaded, whatever the search shows: with three groups,
    // 0 to 2 in an unbroken count, the editor receives 3.
    editor_ = new NativeLessonGroupEditor(model(), group, static_cast<std::int64_t>(rows_.size()), l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // Saved, deleted or closed: the list is read again.
    connect(editor_, &QDialog::finished, this, [this] { load(); });
    // Returns at once, unlike exec(); what follows the editor happens in the finished handler
    // above, which must therefore be connected first.
    editor_->open();
}

LoginCodeStore::Fetch lessonGroupCodeFetch(std::weak_ptr<const AdminScope> scope)
{
    // The store keeps the last fetch for its refreshes; once the console's scope is gone it asks nothing.
    return [scope = std::move(scope)](const std::vector<std::string>& ids)
               -> std::expected<AnyValue::Map, CloudBackend::BackendError> {
        // Holding the locked scope in a local keeps it, and the services used below, alive until
        // the call has returned.
        const auto live = scope.lock();
        if (!live) return AnyValue::Map{};
        AnyValue::Array list;
        for (const auto& id : ids) list.emplace_back(id);
        auto reply = BackendCallable(live->services.functions, "getLesgroepInlogcodes")
                         .call(AnyValue::map({{"lesgroepIds", AnyValue(std::move(list))}}));
        if (!reply) return std::unexpected(reply.error());
        // A reply that is not a map counts as no codes, not as an error; a failed call has already
        // been passed on above.
        return reply->mapValue() ? *reply->mapValue() : AnyValue::Map{};
    };
}

void registerSchoolDataScreens(AdminConsoleDestination& console)
{
    // Only a factory is registered: the view, and with it the first read, comes into being when
    // the console asks for the screen. The code store is shared, so codes already fetched outlive
    // a single view.
    console.registerScreen(AdminRoute::lesgroepen, [](const AdminScreenInputs& inputs, QWidget* parent) -> QWidget* {
        return new NativeLessonGroupsView(inputs.workspace, inputs.l10n, LoginCodeStore::shared(), parent);
    });
    registerRegisterImportScreen(console);
}

} // namespace Korvane::Admin
