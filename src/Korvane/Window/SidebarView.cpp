// How the sidebar column is laid out, and its account, offline switch and help menu.

#include "Korvane/Window/SidebarView.h"
#include "Korvane/Workspace/RenameChatDialog.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/SystemColourScheme.h"
#include "Korvane/Window/HelpMenu.h"
#include "Korvane/Window/SidebarDelegate.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/StudentLessonsSection.h"
#include "Korvane/Workspace/SchoolNames.h"
#include "Korvane/Workspace/OfflineModeToggle.h"
#include "Korvane/Workspace/SidebarMenus.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Widgets/PlainText.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QStyle>
#include <QUrl>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Builds the sidebar column: one list view over the model's flat rows, the offline row, and a foot
// bar with the profile and help menus. Mouse releases on the list pass the viewport's event filter
// first, which serves the controls painted on group headers; what it lets through reaches the
// list, whose clicks go to the model's activate. The constructor does the wiring, and setAccount
// later brings the session callbacks, settings and databases that the profile menu and the lessons
// rely on. Menus are built when they open, so they show the workspace, language and theme of that
// moment.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

SidebarView::SidebarView(WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n)
{
    setMinimumWidth(220);
    setMaximumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    model_ = new SidebarModel(workspace_, l10n_, this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("sidebarList"));
    exposeActivatableRows(*list_);
    list_->setModel(model_);
    delegate_ = new SidebarDelegate(list_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    // Without tracking, the viewport gets mouse moves only while a button is held.
    list_->setMouseTracking(true);
    // Qt's own selection stays off; the model reports the selected row through its SelectedRole
    // instead.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport covers the list's inner area, so both must stop filling themselves for the
    // column's background to show through.
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { model_->activate(index.row()); });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { model_->activate(index.row()); });
    connect(list_, &QWidget::customContextMenuRequested, this, &SidebarView::showChatMenu);
    // A group header's controls as a screen reader performs them.
    connect(model_, &SidebarModel::groupControlRequested, this, [this](int row, GroupHeader::Control control) {
        // The signal carries only a row number, so the header is looked up now, and a row that is
        // no longer a group header is ignored.
        const auto* found = model_->header(row);
        if (!found) return;
        // A copy: what the control does rebuilds the rows.
        const auto header = *found;
        if (control == GroupHeader::Control::newChat) return header.newChatInGroup();
        // A screen reader gives no pointer position, so the menu opens at the middle of the
        // header's row, converted from viewport to screen coordinates.
        showGroupMenu(header, list_->viewport()->mapToGlobal(list_->visualRect(model_->index(row)).center()));
    });
    // Mouse and tooltip events go to the viewport, not to the list itself. Qt runs the filter
    // installed last first, so this one sees a release before the list can turn it into a click.
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_, 1);
    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        // The delegate paints but has no widget of its own, so a turned spinner shows only once
        // the viewport repaints.
        delegate_->turnSpinners();
        list_->viewport()->update();
    });
    // The timer follows the rows through these two signals: a reset may bring or remove a spinning
    // row, and a data change may start or end a run in place.
    connect(model_, &QAbstractItemModel::modelReset, this, &SidebarView::followSpinners);
    connect(model_, &QAbstractItemModel::dataChanged, this, &SidebarView::followSpinners);

    layout->addWidget(divider(this));
    // The mode's symbol and title, then the switch at the trailing end, which shows no title of its own.
    offlineRow_ = new OfflineModeToggle(workspace_, l10n_, this);
    offlineRow_->setObjectName(QStringLiteral("offlineRow"));
    offlineRow_->layout()->setContentsMargins(12, 8, 12, 8);
    offline_ = offlineRow_->toggle();
    layout->addWidget(offlineRow_);
    layout->addWidget(divider(this));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 8, 10, 8);
    bar->setSpacing(8);
    profile_ = new QToolButton(this);
    profile_->setObjectName(QStringLiteral("profileMenu"));
    profile_->setAutoRaise(true);
    profile_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    profile_->setIcon(symbolIcon("person.crop.circle.fill"));
    // The button has no action of its own: a press opens the menu at once, and the style sheet
    // below removes the arrow that would mark it.
    profile_->setPopupMode(QToolButton::InstantPopup);
    profile_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    profile_->setToolTip(QString::fromStdString(workspace_.context().email));
    // The menu starts empty. It is filled on aboutToShow, just before it appears, so its ticks and
    // names are read afresh at each opening.
    profile_->setMenu(new QMenu(profile_));
    connect(profile_->menu(), &QMenu::aboutToShow, this, &SidebarView::fillProfileMenu);
    // The help menu hands back only an address. The three texts are looked up when an address is
    // opened, so they follow a language change without being renewed.
    help_ = new HelpMenu(workspace_, l10n_, [this](const std::string& address) {
        openAddress(QUrl(QString::fromStdString(address)), window(),
                    {QString::fromStdString(l10n_.text("DESKTOP_BROWSER.NO_BROWSER")),
                     QString::fromStdString(l10n_.text("MESSAGE.COPY")), QString::fromStdString(l10n_.text("COMMON.CLOSE"))});
    }, this);
    bar->addWidget(profile_);
    bar->addStretch(1);
    bar->addWidget(help_);
    layout->addLayout(bar);

    connect(&l10n_, &L10n::changed, this, &SidebarView::retranslate);
    retranslate();
    // Takes account of rows the model held before the signals above were connected.
    followSpinners();
}

bool SidebarView::spinnersTurn() const { return spinner_->isActive(); }

// Keeps the timer running exactly while some row has the run state "running" or is loading. The
// scan stops at the first such row, so only a list without spinners is read to its end.
void SidebarView::followSpinners()
{
    bool shown = false;
    for (int row = 0; row < model_->rowCount() && !shown; ++row) {
        const auto index = model_->index(row);
        shown = index.data(SidebarModel::RunStateRole).toString() == QLatin1String("running") ||
                index.data(SidebarModel::LoadingRole).toBool();
    }
    // Calling start on a running timer begins its interval again. With data changes every 50 ms,
    // the 80 ms timeout would never be reached and the spinners would stand still, hence the
    // check.
    if (shown && !spinner_->isActive()) spinner_->start();
    if (!shown) spinner_->stop();
}

// Renews the texts that stay on screen; the menus look theirs up when they open. Qt reads an
// ampersand in button and menu text as a shortcut mark, so text that comes from data goes through
// plainMenuTitle first.
void SidebarView::retranslate()
{
    list_->setAccessibleName(QString::fromStdString(l10n_.text("DESKTOP_SIDEBAR.TITLE")));
    profile_->setText(plainMenuTitle(QString::fromStdString(SidebarMenus::profileTitle(workspace_.context(), l10n_))));
    profile_->setAccessibleName(QString::fromStdString(l10n_.text("SHARED.NAVIGATION.PROFILE")));
}

// Can be called again for another account: the previous name source and lessons section are
// deleted and built anew. account_ is replaced first because both new objects take their databases
// from it.
void SidebarView::setAccount(Account account)
{
    account_ = std::move(account);
    delete schools_;
    schools_ = new SchoolNames(account_.databases, workspace_.context().tenant.tenant, this);
    connect(schools_, &SchoolNames::namesChanged, this, [this] {
        // Names may arrive while the menu is open, and only then is it refilled here; a closed
        // menu reads them at its next opening.
        if (profile_->menu()->isVisible()) fillProfileMenu();
    });
    // The names are read while the menu exists, so its first opening shows them already.
    if (SidebarMenus::showsSchoolPicker(workspace_.context())) schools_->load(workspace_.context().session.allSchoolIDs);
    delete lessons_;
    // The new account may have no lessons section, and showLessonError and the model's setLessons
    // both take null as "none".
    lessons_ = nullptr;
    if (StudentLessonsSection::isShown(workspace_.context(), workspace_.edition())) {
        lessons_ = new StudentLessonsSection(workspace_, l10n_, account_.databases,
                                             account_.lessons ? *account_.lessons : StudentLessonsCache::shared(), this);
        connect(lessons_, &StudentLessonsSection::errorChanged, this, &SidebarView::showLessonError);
        lessons_->appear();
    }
    // Runs for null too, because the model keeps a plain pointer and would otherwise still hold
    // the section deleted above. It comes after appear, so the section already has its lessons
    // model when the rows ask for it.
    model_->setLessons(lessons_);
}

void SidebarView::showLessonError()
{
    // errorChanged is also emitted when an error is cleared. Closing the alert calls dismissError,
    // which leads back here with no error set; without this test a dismissal would go on to read
    // an empty error.
    if (!lessons_ || !lessons_->error()) return;
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("lessonError"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QString::fromStdString(l10n_.text("DOCUMENTATIE.ERROR_OCCURRED")));
    alert->setText(QString::fromStdString(l10n_.text("DOCUMENTATIE.ERROR_OCCURRED")));
    alert->setInformativeText(QString::fromStdString(*lessons_->error()));
    alert->addButton(QString::fromStdString(l10n_.text("COMMON.CLOSE")), QMessageBox::RejectRole);
    // The alert does not block, so setAccount can delete the section while it is still open. The
    // QPointer then turns null and the dismissal is skipped.
    const QPointer<StudentLessonsSection> section = lessons_;
    connect(alert, &QDialog::finished, this, [section] {
        if (section) section->dismissError();
    });
    // open returns at once, so the alert lives on the heap and WA_DeleteOnClose frees it.
    alert->open();
}

// Empties the menu and builds it again from the current state. It runs before each opening, and
// also while the menu is open when school names arrive.
void SidebarView::fillProfileMenu()
{
    auto* menu = profile_->menu();
    menu->clear();
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const auto& context = workspace_.context();
    // The address and the school's title are disabled entries: they serve as labels and cannot be
    // chosen.
    menu->addAction(plainMenuTitle(QString::fromStdString(context.email)))->setEnabled(false);
    menu->addAction(plainMenuTitle(QString::fromStdString(context.tenant.titel)))->setEnabled(false);
    if (SidebarMenus::showsSchoolPicker(context)) {
        if (schools_) schools_->load(context.session.allSchoolIDs);
        auto* picker = menu->addMenu(text("COMMON.SELECT_SCHOOL"));
        picker->setObjectName(QStringLiteral("schoolPicker"));
        // An action group is exclusive by default, so ticking one school unticks the others. The
        // theme and language menus use the same arrangement.
        auto* group = new QActionGroup(picker);
        for (const auto& id : context.session.allSchoolIDs) {
            auto* option =
                picker->addAction(plainMenuTitle(QString::fromStdString(schools_ ? schools_->name(id) : id)));
            option->setCheckable(true);
            option->setChecked(context.session.schoolID == id);
            group->addAction(option);
            // The id is copied into the handler, since the loop variable only refers to the
            // session's list.
            connect(option, &QAction::triggered, this, [this, id] {
                if (account_.switchSchool) account_.switchSchool(id);
            });
        }
    }
    menu->addSeparator();
    menu->addAction(text("SHARED.NAVIGATION.ACCOUNT"), this, [this] { workspace_.setDestination({Destination::Kind::account, {}}); });
    auto* preferences = menu->addAction(text("SHARED.NAVIGATION.PREFERENCES"), this, [this] {
        if (account_.openSettings) account_.openSettings();
    });
    // Calling an empty std::function throws. The entry is therefore disabled without a callback,
    // and its handler tests again because account_ can be replaced after the menu was filled.
    preferences->setEnabled(static_cast<bool>(account_.openSettings));
    if (SidebarMenus::showsGroupSelection(workspace_))
        menu->addAction(text("SHARED.NAVIGATION.SELECTEER_GROEPEN"), this, [this] { SidebarMenus::selectGroups(workspace_); });

    auto* theme = menu->addMenu(text("SHARED.SIDENAV.THEME"));
    theme->setObjectName(QStringLiteral("themePicker"));
    auto* themes = new QActionGroup(theme);
    // With no settings, or nothing stored, "system" is ticked. A stored value other than the three
    // tags leaves every entry unticked.
    const auto stored = account_.defaults ? account_.defaults->string(Appearance::storedKey).value_or("system") : std::string("system");
    for (const auto& [key, tag] : std::initializer_list<std::pair<const char*, const char*>>{
             {"NATIVE.THEME_SYSTEM", "system"}, {"SHARED.THEMES.LIGHT", "light"}, {"SHARED.THEMES.DARK", "dark"}}) {
        auto* option = theme->addAction(text(key));
        option->setCheckable(true);
        option->setChecked(stored == tag);
        themes->addAction(option);
        connect(option, &QAction::triggered, this, [this, value = std::string(tag)] {
            // The result of storing is ignored on purpose: the theme below is applied even if it
            // could not be stored. Without settings it is applied but not remembered here.
            if (account_.defaults) (void)account_.defaults->set(Appearance::storedKey, DesktopCore::JSONValue(value));
            SystemColourScheme::shared().follow(value);
        });
    }

    auto* languages = menu->addMenu(text("COMMON.SWITCH_LANGUAGE"));
    languages->setObjectName(QStringLiteral("languagePicker"));
    auto* languageGroup = new QActionGroup(languages);
    // Without a language object the current code is empty, and choosing an entry does nothing.
    const auto current = l10n_.language() ? l10n_.language()->value() : std::string();
    for (const auto& language : TranslationLanguage::supported) {
        // The name is passed with its length, so it need not end in a null character.
        auto* option = languages->addAction(QString::fromUtf8(language.nativeName.data(), static_cast<qsizetype>(language.nativeName.size())));
        option->setCheckable(true);
        option->setChecked(current == language.code);
        languageGroup->addAction(option);
        connect(option, &QAction::triggered, this, [this, code = std::string(language.code)] {
            if (l10n_.language()) l10n_.language()->choose(code);
        });
    }
    menu->addSeparator();
    menu->addAction(QString::fromStdString(SidebarMenus::versionText(l10n_)))->setEnabled(false);
    menu->addAction(text("SHARED.NAVIGATION.LOGOUT"), this, [this] {
        if (account_.signOut) account_.signOut();
    });
}

// Returns true only when the pointer was on a painted control of a group header, which ends the
// event here. Everything else goes on to the list's normal handling.
bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && watched == list_->viewport()) {
        // Each control of a group header names what it does for that group.
        const auto* help = static_cast<QHelpEvent*>(event);
        // Off the rows indexAt gives an invalid index whose row is -1, so the model's header and
        // chat must answer none for -1.
        const auto index = list_->indexAt(help->pos());
        if (const auto* header = model_->header(index.row())) {
            QStyleOptionViewItem option;
            option.initFrom(list_->viewport());
            // initFrom has just set the rectangle and direction of the whole viewport. The row's
            // own rectangle must be set after it, or the hit test would look for the controls in
            // the wrong place.
            option.rect = list_->visualRect(index);
            option.direction = list_->layoutDirection();
            if (const auto control = SidebarDelegate::groupControlAt(option, index, help->pos())) {
                QToolTip::showText(help->globalPos(), header->help(*control), list_);
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != list_->viewport() || event->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(watched, event);
    const auto* click = static_cast<QMouseEvent*>(event);
    const auto index = list_->indexAt(click->position().toPoint());
    const auto* found = model_->header(index.row());
    // Only a left release on a header can hit a control; a right click is left to the context menu
    // signal.
    if (click->button() != Qt::LeftButton || !found) return QWidget::eventFilter(watched, event);
    QStyleOptionViewItem option;
    option.initFrom(list_->viewport());
    option.rect = list_->visualRect(index);
    option.direction = list_->layoutDirection();
    const auto control = SidebarDelegate::groupControlAt(option, index, click->position().toPoint());
    if (!control) return QWidget::eventFilter(watched, event);
    // found points into the model's headers, which a rebuild replaces while the action or the menu
    // is still running.
    const auto header = *found;
    if (*control == GroupHeader::Control::newChat)
        header.newChatInGroup();
    else
        showGroupMenu(header, list_->viewport()->mapToGlobal(click->position().toPoint()));
    // Swallowing the release keeps the list from reporting a click, which would also fold or
    // unfold the group.
    return true;
}

void SidebarView::showGroupMenu(const GroupHeader& header, const QPoint& globalPosition)
{
    // The items are collected before the menu runs, and each brings its own callable, so the
    // header is not read again once the menu is open. No items means no menu, not an empty one.
    const auto items = header.menuItems();
    if (items.empty()) return;
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    for (const auto& item : items)
        menu.addAction(symbolIcon(item.symbol), item.title, this, item.run);
    menu.exec(globalPosition);
}

// Serves the context menu of the whole list: a group header gets its group menu, a chat the menu
// built below, and other rows nothing.
void SidebarView::showChatMenu(const QPoint& position)
{
    const auto index = list_->indexAt(position);
    if (const auto* header = model_->header(index.row())) {
        showGroupMenu(*header, list_->viewport()->mapToGlobal(position));
        return;
    }
    const auto* found = model_->chat(index.row());
    if (!found) return;
    // exec below runs an event loop in which the rows may be rebuilt, so the handlers keep a copy
    // of the chat, not a pointer into the model.
    const auto chat = *found;
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    QMenu menu(this);
    menu.addAction(text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE"), this, [this, chat] {
        // A cancelled dialog gives no title, and the chat is left as it was.
        if (const auto title = RenameChatDialog::ask(QString::fromStdString(chat.titel), l10n_, this))
            workspace_.chats().rename(chat, title->toStdString());
    });
    // An offline chat gets no pin or archive entry, but can still be renamed, moved and deleted.
    // The pin entry flips the state seen at opening: a pinned chat shows the unpin title and
    // passes false.
    if (!chat.offline) {
        menu.addAction(text(chat.pinned ? "DESKTOP_PROJECTS.HISTORY.UNPIN" : "DESKTOP_PROJECTS.HISTORY.PIN"), this,
                       [this, chat] { workspace_.chats().setPinned(chat, !chat.pinned); });
        menu.addAction(text("DESKTOP_PROJECTS.HISTORY.ARCHIVE"), this, [this, chat] { workspace_.chats().setFlags(chat, true); });
    }
    if (!workspace_.projects().empty()) {
        auto* move = menu.addMenu(text("DESKTOP_FOLDERS.MOVE"));
        for (const auto& project : workspace_.projects())
            move->addAction(plainMenuTitle(QString::fromStdString(project.name)), this,
                            [this, id = chat.id, project = project.id] { (void)workspace_.moveChat(id, project); });
        move->addSeparator();
        // An empty target in place of a project id takes the chat out of its project.
        move->addAction(text("DESKTOP_FOLDERS.NO_FOLDERS"), this, [this, id = chat.id] { (void)workspace_.moveChat(id, std::nullopt); });
    }
    menu.addSeparator();
    menu.addAction(text("COMMON.DELETE"), this, [this, chat, text] {
        QMessageBox confirmation(QMessageBox::Question, text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.TITLE"),
                                 QString::fromStdString(l10n_.text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.MESSAGE", {{"title", chat.titel}})),
                                 QMessageBox::NoButton, this);
        confirmation.setObjectName(QStringLiteral("deleteChatConfirmation"));
        auto* remove = confirmation.addButton(text("COMMON.DELETE"), QMessageBox::DestructiveRole);
        auto* cancel = confirmation.addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
        // Cancel is both the default and the escape button, so neither Enter nor Escape deletes
        // the chat by accident.
        confirmation.setDefaultButton(cancel);
        confirmation.setEscapeButton(cancel);
        confirmation.exec();
        // Anything but an explicit click on the delete button counts as a cancel.
        if (confirmation.clickedButton() != remove) return;
        // The answer to the removal may come after the sidebar is gone, so the callback holds a
        // guarded pointer.
        const QPointer<SidebarView> guard(this);
        // Whether or not it succeeded, the deleted chat is no longer the open page.
        workspace_.chats().remove(chat, [guard, id = chat.id](auto) {
            // The user may have moved on in the meantime; the start page is opened only if the
            // deleted chat is still the current destination.
            if (guard && guard->workspace_.destination() == Destination::chat(id))
                guard->workspace_.setDestination({Destination::Kind::start, {}});
        });
    });
    menu.exec(list_->viewport()->mapToGlobal(position));
}

} // namespace Korvane
