// How the window's menu bar builds its commands for the current workspace.

#include "Korvane/App/AppMenuBar.h"

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Settings/SettingsView.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/FolderChooser.h"
#include "Korvane/Workspace/WorkspaceFolders.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <optional>

namespace Korvane {

using Menu = AppCommands::Menu;
using Command = AppCommands::Command;

AppMenuBar::AppMenuBar(L10n& l10n, QWidget* parent) : QMenuBar(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("appMenuBar"));
    // A bar inside the window on every desktop, so its keys work wherever the window has the focus.
    setNativeMenuBar(false);
    // Titled at once, so the first frame already has the bar's height and no extension button; the
    // items follow with the first rebuild.
    for (const auto menu : {Menu::file, Menu::view, Menu::chat, Menu::go, Menu::help}) {
        auto* shown = addMenu(title(menu));
        menus_[menu] = shown;
        connect(shown, &QMenu::aboutToShow, this, &AppMenuBar::rebuild);
    }
    menus_[Menu::inspector] = new QMenu(this);
    connect(&AppModel::shared(), &AppModel::workspaceChanged, this, &AppMenuBar::follow);
    connect(&l10n_, &L10n::changed, this, &AppMenuBar::rebuildSoon);
    qApp->installEventFilter(this);
    follow();
}

namespace {

// Whether a control of the page on screen answers this key now, as a view's key does before the
// menu bar's: a visible enabled button, or an enabled shortcut whose context holds.
bool pageAnswers(QWidget* window, const QKeySequence& keys)
{
    for (auto* button : window->findChildren<QAbstractButton*>())
        if (button->shortcut() == keys && button->isVisible() && button->isEnabled()) return true;
    auto* focus = QApplication::focusWidget();
    for (auto* shortcut : window->findChildren<QShortcut*>()) {
        auto* owner = qobject_cast<QWidget*>(shortcut->parent());
        if (!owner || !shortcut->isEnabled() || !shortcut->keys().contains(keys) || !owner->isVisible()) continue;
        switch (shortcut->context()) {
        case Qt::WidgetShortcut:
            if (focus == owner) return true;
            break;
        case Qt::WidgetWithChildrenShortcut:
            if (focus && (focus == owner || owner->isAncestorOf(focus))) return true;
            break;
        default:
            return true;
        }
    }
    return false;
}

} // namespace

bool AppMenuBar::eventFilter(QObject* watched, QEvent* event)
{
    // Qt fires neither of two live shortcuts on one key, so before the key is matched the menu's item
    // gives it up while the page's own control answers it and takes it back otherwise.
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* window = this->window();
    const auto* widget = qobject_cast<QWidget*>(watched);
    const auto* shownIn = qobject_cast<QWindow*>(watched);
    if (!(widget && widget->window() == window) && !(shownIn && shownIn == window->windowHandle())) return false;
    const QKeySequence keys(static_cast<QKeyEvent*>(event)->keyCombination());
    std::optional<bool> answered;
    for (const auto& [menu, shown] : menus_)
        for (auto* action : shown->actions()) {
            const auto own = action->property("keys");
            if (!own.isValid() || own.value<QKeySequence>() != keys) continue;
            if (!answered) answered = pageAnswers(window, keys);
            action->setShortcut(*answered ? QKeySequence() : keys);
        }
    return false;
}

void AppMenuBar::follow()
{
    // Everything heard from the previous workspace ends with its context.
    delete followed_;
    followed_ = new QObject(this);
    if (auto* workspace = AppModel::shared().workspace()) {
        const auto soon = [this] { rebuildSoon(); };
        connect(workspace, &WorkspaceModel::destinationChanged, followed_, soon);
        connect(workspace, &WorkspaceModel::navigationChanged, followed_, soon);
        connect(&workspace->tracker(), &RunTracker::entriesChanged, followed_, soon);
        connect(workspace, &WorkspaceModel::offlineModeChanged, followed_, soon);
        // The voice item's title and state, and the stop item's state, follow their controllers.
        if (auto* voice = workspace->voice()) voice->observe(followed_, soon);
        if (auto* runs = workspace->runs()) runs->observe(followed_, soon);
    }
    rebuildSoon();
}

void AppMenuBar::rebuildSoon()
{
    // Never while an action of the menus is still delivering its signal.
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildPending_ = false;
        rebuild();
    });
}

void AppMenuBar::rebuild()
{
    for (const auto& [menu, shown] : menus_) {
        shown->clear();
        shown->setTitle(title(menu));
    }
    for (const auto& item : AppCommands::items(AppModel::shared().workspace(), l10n_)) {
        auto* menu = menus_.at(item.menu);
        if (item.command == Command::separator) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(QString::fromStdString(item.title));
        action->setObjectName(QString::fromStdString(item.titleKey));
        action->setProperty("command", static_cast<int>(item.command));
        action->setEnabled(item.enabled);
        if (!item.shortcut.empty()) {
            const QKeySequence keys(QString::fromStdString(item.shortcut), QKeySequence::PortableText);
            action->setShortcut(keys);
            action->setProperty("keys", keys);
        }
        connect(action, &QAction::triggered, this, [this, item] { trigger(item); });
        // The inspector's panels follow the side-panel item.
        if (item.command == Command::toggleRightPanel) {
            menus_.at(Menu::inspector)->menuAction()->setEnabled(item.enabled);
            menu->addMenu(menus_.at(Menu::inspector));
        }
    }
    auto* file = menus_.at(Menu::file);
    file->addSeparator();
    auto* quit = file->addAction(QString::fromStdString(l10n_.text("NATIVE.MENU.QUIT")), qApp, &QApplication::quit);
    quit->setShortcut(QKeySequence::Quit);
}

QString AppMenuBar::title(Menu menu) const
{
    return QString::fromStdString(l10n_.text(AppCommands::menuTitleKey(menu)));
}

QAction* AppMenuBar::action(Command command) const
{
    for (const auto& [menu, shown] : menus_)
        for (auto* action : shown->actions())
            if (action->property("command").isValid() && action->property("command").toInt() == static_cast<int>(command))
                return action;
    return nullptr;
}

void AppMenuBar::trigger(const AppCommands::Item& item)
{
    // Run with the state of now: a key may arrive before the menu was rebuilt.
    auto* workspace = AppModel::shared().workspace();
    for (const auto& current : AppCommands::items(workspace, l10n_)) {
        // Not by title: the voice item's title is the state it had when the menu was built.
        if (current.command != item.command || current.panel != item.panel || current.destination != item.destination)
            continue;
        if (current.enabled) AppCommands::perform(current, workspace, commandActions());
        return;
    }
}

AppCommands::Actions AppMenuBar::commandActions()
{
    AppCommands::Actions actions;
    actions.chooseWorkspaceFolder = [this](WorkspaceModel& workspace) {
        if (workspace.runtime())
            WorkspaceFolders::chooseWorkspaceFolder(workspace, *workspace.runtime(), folderChooser(window(), l10n_), l10n_);
    };
    actions.newChatInFolder = [this](WorkspaceModel& workspace) {
        if (workspace.runtime())
            WorkspaceFolders::newChatInFolder(workspace, *workspace.runtime(), folderChooser(window(), l10n_), l10n_);
    };
    actions.openSettings = [] { SettingsView::open(); };
    actions.checkForUpdates = [guard = QPointer<AppMenuBar>(this)] {
        const auto product = std::string(NativeBrand::current().productName());
        AppUpdater::shared().checkFromMenu(
            [guard](const AppUpdater::Alert& alert) {
                QMessageBox box(alert.warning ? QMessageBox::Warning : QMessageBox::Information, QString(),
                                QString::fromStdString(alert.message), QMessageBox::Ok, guard ? guard->window() : nullptr);
                box.setInformativeText(QString::fromStdString(alert.informative));
                box.exec();
            },
            product);
    };
    return actions;
}

} // namespace Korvane
