// The settings window's account tab.

#pragma once

#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Settings/SettingsView.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;

namespace Korvane {

class DesktopSession;
class L10n;
class WorkspaceModel;

// Who is signed in, their roles as badges, the role-view switches and signing out.
class AccountSettingsTab : public QWidget {
public:
    AccountSettingsTab(WorkspaceModel& workspace, const SettingsView::Environment& environment, QWidget* parent);

    // One badge key per role the user holds, in the badges' fixed order; a role without a badge
    // adds none.
    static std::vector<std::string_view> roleLabelKeys(const std::vector<std::string>& roles, bool isDocent);

private:
    void refresh();

    const L10n& l10n_;
    DesktopSession* session_ = nullptr;
    QPointer<WorkspaceModel> workspace_;
    QLabel* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* email_ = nullptr;
    QLabel* environment_ = nullptr;
    QHBoxLayout* badges_ = nullptr;
    std::vector<std::pair<SignedInContext::RoleView, QCheckBox*>> switches_;
};

} // namespace Korvane
