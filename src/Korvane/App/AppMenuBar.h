// The window's menu bar.

#pragma once

#include "Korvane/Workspace/AppCommands.h"

#include <QMenuBar>

#include <map>

class QMenu;

namespace Korvane {

class L10n;

// The window's menu bar: the application's commands for the workspace that `AppModel` holds,
// rebuilt whenever that workspace, its place, its runs, its voice controller, its chats' busy state
// or the language change, so that every key works with the state it shows.
class AppMenuBar : public QMenuBar {
    Q_OBJECT

public:
    explicit AppMenuBar(L10n& l10n, QWidget* parent = nullptr);

    QAction* action(AppCommands::Command command) const;
    // Builds the menus from the state of now (the menus rebuild themselves soon after every change).
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString title(AppCommands::Menu menu) const;
    void follow();
    void rebuildSoon();
    void trigger(const AppCommands::Item& item);
    AppCommands::Actions commandActions();

    L10n& l10n_;
    std::map<AppCommands::Menu, QMenu*> menus_;
    // Owns the connections to the workspace followed now.
    QObject* followed_ = nullptr;
    bool rebuildPending_ = false;
};

} // namespace Korvane
