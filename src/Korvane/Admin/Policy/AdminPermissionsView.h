// Who may inspect the organisation's chats and files: the console screen that picks it from the backend's presets.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Policy/PrivacySettings.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QRadioButton;

namespace Korvane::Admin {

// Who may inspect pupils' and employees' chats and files in the organisation, chosen from the
// backend's presets; only changed settings are sent. Main thread.
class AdminPermissionsView : public QWidget {
    Q_OBJECT
    // Choices not yet saved; the console keeps the screen (and them) while this holds.
    Q_PROPERTY(bool unsavedEdits READ hasUnsavedEdits)

public:
    AdminPermissionsView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    // The save filter: a setting is sent when its value is not the "huidig" stand-in and differs
    // (exactly) from the reply's, or the reply had none.
    static bool isChangedSetting(const std::map<std::string, std::string>& original, const std::string& key, const std::string& value);
    // The "huidig" option's text of a setting, none without exceptions; role ids are named.
    static std::optional<std::string> currentOption(const std::map<std::string, std::vector<std::string>>& exceptions,
                                                    const std::string& key, const std::function<std::string(std::string_view)>& text);

    AdminWorkspace& workspace() const { return workspace_; }
    bool canEdit() const;
    void load();
    void save();
    bool loaded() const { return loaded_; }
    // The four settings as chosen, by setting key, in every edition.
    std::map<std::string, std::string> chosen() const;
    // A choice the save would send.
    bool hasUnsavedEdits() const;
    QRadioButton* option(const std::string& key, const std::string& value) const;
    QGroupBox* picker(const std::string& key) const;
    QPushButton* saveButton() const { return save_; }
    QPushButton* retryButton() const { return retry_; }

private:
    void rebuild();
    void sync();
    // One "manageAccountInspection" call as a guarded operation: "chat-policy", or "save-chat-policy"
    // with `policy`; a reply for the tenant still shown is applied, then `applied` runs.
    bool callInspection(const std::optional<PolicyMap>& policy, std::function<void()> applied);
    void apply(const InspectionPolicy& policy);
    QString text(std::string_view key) const;
    // The field that holds a setting key's choice.
    std::string& setting(const std::string& key);

    AdminWorkspace& workspace_;
    L10n& l10n_;
    QPointer<NativeAdminModel> model_;
    std::string students_ = "eigenaar";
    std::string staff_ = "eigenaar";
    std::string studentFiles_ = "eigenaar";
    std::string staffFiles_ = "eigenaar";
    std::map<std::string, std::string> original_;
    std::map<std::string, std::vector<std::string>> exceptions_;
    bool loaded_ = false;
    ConsoleMessageLine* error_ = nullptr;
    ConsoleMessageLine* notice_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* retry_ = nullptr;
    QGroupBox* section_ = nullptr;
    QVBoxLayout* pickers_ = nullptr;
    QPushButton* save_ = nullptr;
    std::map<std::string, QGroupBox*> groups_;
    std::map<std::string, std::map<std::string, QRadioButton*>> options_;
};

} // namespace Korvane::Admin
