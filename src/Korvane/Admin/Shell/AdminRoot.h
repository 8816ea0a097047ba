// The console's frame: the section list beside the route's screen, the pickers in the toolbar row.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Admin/Shell/AdminSectionList.h"
#include "Korvane/Admin/Shell/AdminToolbar.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include <QPointer>

class QAbstractButton;

#include <functional>
#include <memory>

namespace Korvane::Admin {

// The console's frame for one administrator: the section list beside the detail area, a
// navigation stack that shows the selected route's screen, with the back button, the title and
// the pickers above. Owns the workspace; each time it comes on screen the workspace refreshes, and
// while it switches tenant the list and the detail area are blocked.
class AdminRoot : public QWidget {
    Q_OBJECT

public:
    // `identity` is the user and tenant the frame is made for; `window` the window's workspace,
    // none outside a window.
    AdminRoot(std::string identity, const SignedInContext& context, std::shared_ptr<const WorkspaceServices> services,
              L10n& l10n, std::shared_ptr<const AdminScreenRegistry> screens, WorkspaceModel* window,
              std::shared_ptr<const DesktopCore::Clock> clock = nullptr, QWidget* parent = nullptr);

    const std::string& identity() const { return identity_; }
    AdminWorkspace* workspace() const { return workspace_; }
    AdminSectionList* sectionList() const { return list_; }
    AdminToolbar* toolbar() const { return toolbar_; }
    QStackedWidget* detail() const { return stack_; }
    QComboBox* tenantPicker() const;
    QComboBox* schoolPicker() const;
    // The screen on top: the last page pushed, else the last detail of the navigation path, else the
    // selected route's.
    QWidget* currentScreen() const { return screen_; }
    // Pops the last page, else the last detail; shown while there is one.
    QToolButton* backButton() const { return back_; }
    // Shown when another section, another tenant or another place of the window is picked while the
    // route's screen has unsaved edits (its property "unsavedEdits"): closing drops them, cancelling stays.
    QMessageBox* leaveQuestion() const { return leave_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void showRoute();
    QWidget* makeLevelScreen(std::size_t depth, const AdminDetail& detail, const std::optional<std::string>& school);
    // Builds one level's screen afresh in its place, the levels above it kept.
    void rebuildLevel(std::size_t index);
    void dropLevels(std::size_t keep);
    // A page a screen pushes goes on top of the stack, above the path's levels.
    void pushPage(const std::string& title, const AdminPageMaker& maker);
    // The pages above the path go; the levels of the path stay.
    void dropPages();
    void updateTitle();
    // Back is offered on a pushed screen unless the screen holds it (open changes, a step running).
    void updateBack();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updateBlocking();
    void watchAdmin();
    bool hasUnsavedEdits() const;
    // Whether every shown level redraws its own texts for another language (followsLanguageProperty).
    bool followsLanguage() const;
    // The leave question; `leave` runs only when its Close is chosen.
    void askBeforeLeaving(std::function<void()> leave);
    // Asks the leave question when there are unsaved edits; whether it did.
    bool holdForUnsavedEdits(std::function<void()> leave);

    std::string identity_;
    std::shared_ptr<const WorkspaceServices> services_;
    L10n& l10n_;
    std::shared_ptr<const AdminScreenRegistry> screens_;
    AdminWorkspace* workspace_ = nullptr;
    AdminSectionList* list_ = nullptr;
    AdminToolbar* toolbar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QToolButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QProgressBar* switching_ = nullptr;
    // The toolbar row, where the shown screen may place its search field.
    QHBoxLayout* toolbarRow_ = nullptr;
    QPointer<QWidget> toolbarSearch_;
    // One screen of the navigation stack: the selected route's at the bottom, then one per detail of
    // the path, then the pages screens pushed. The screens below the top stay alive, so going back
    // finds them as they were left.
    struct Level {
        AdminDetail detail;
        std::optional<std::string> school;
        QPointer<QWidget> screen;
        // The screen's own header subtitle, given back to it when it is on top again.
        std::optional<std::string> subtitle;
        // A pushed page's title, as written; none for the route's and the path's levels.
        std::optional<std::string> pageTitle = std::nullopt;
    };
    std::vector<Level> levels_;
    // The top of the stack.
    QPointer<QWidget> screen_;
    // The selected route the stack was built for; none builds the whole stack afresh.
    std::optional<AdminRoute> shownRoute_;
    QPointer<NativeAdminModel> watched_;
    QMessageBox* leave_ = nullptr;
    QAbstractButton* discard_ = nullptr;
    QAbstractButton* stay_ = nullptr;
    QPointer<WorkspaceModel> window_;
    // What the leave question runs when its Close is chosen.
    std::function<void()> pendingLeave_;
};

} // namespace Korvane::Admin
