// The console's screen of the organisation's chat providers, their tiers and the background provider.

#pragma once

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include "DesktopCore/JSONValue.h"

#include <map>
#include <optional>
#include <string>

namespace Korvane::Admin {

// The route "modellen": the organisation's order of chat providers and their tiers (in the school
// edition optionally a second list for pupils), and the provider of background tasks, with the
// models each choice stands for from the resource "NativeModelDefaults". It edits a working copy of
// "aiModelConfig" and saves it whole after a confirmation; the model refuses a save over a map
// changed since the load, and the edits stay. Main thread.
class NativeModelSettingsView : public QWidget {
    Q_OBJECT
    // The console asks before leaving the route while this holds.
    Q_PROPERTY(bool unsavedEdits READ dirty)

public:
    NativeModelSettingsView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    void load();
    // Shows the confirmation; its Save writes.
    void requestSave();
    bool loading() const { return loading_; }
    bool dirty() const { return dirty_; }
    bool canWrite() const;
    const SettingsMap& config() const { return config_; }
    const std::optional<NativeAiPolicyTarget>& target() const { return target_; }

    void pickTier(bool pupils, const std::string& provider, const std::string& tier);
    void setTopModel(bool pupils, const std::string& provider, bool included);
    void move(bool pupils, const std::string& provider, int step);
    void setPupilsSeparate(bool separate);
    void pickBackground(const std::string& provider);

    QPushButton* saveButton() const { return save_; }
    QMessageBox* confirmation() const { return confirm_; }
    QPushButton* closeButton() const { return close_; }
    QMessageBox* leaveQuestion() const { return leave_; }
    QLabel* readOnlyNotice() const { return readOnly_; }
    // "general" or "pupils", then the provider.
    QComboBox* tierPicker(bool pupils, const std::string& provider) const;
    QToolButton* moveButton(bool pupils, const std::string& provider, int step) const;
    QLabel* modelLine(bool pupils, const std::string& provider) const;
    QComboBox* backgroundPicker() const { return background_; }
    QLabel* errorLabel() const;

private:
    void rebuild();
    // The record is loaded and grants the write, whatever the model is doing.
    bool hasWriteRight() const;
    void sync();
    void store(bool pupils, SettingsMap audience);
    SettingsMap audience(bool pupils) const;
    void addProviderList(QVBoxLayout* layout, bool pupils);
    void addBackground(QVBoxLayout* layout);
    void writeNow();
    void dismiss();
    QString text(std::string_view key) const;
    std::string pairText(std::string_view provider, std::string_view key) const;
    const DesktopCore::JSONValue::Object* pair(std::string_view provider) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::optional<NativeAiPolicyTarget> target_;
    SettingsMap config_;
    DesktopCore::JSONValue defaults_;
    bool loading_ = false;
    bool dirty_ = false;
    std::optional<std::string> loadError_;

    QWidget* content_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* readOnly_ = nullptr;
    QComboBox* background_ = nullptr;
    QMessageBox* confirm_ = nullptr;
    QMessageBox* leave_ = nullptr;
    std::map<std::string, QComboBox*> tiers_;
    std::map<std::string, QToolButton*> moves_;
    std::map<std::string, QLabel*> lines_;
};

void registerModelSettings(AdminConsoleDestination& console);

} // namespace Korvane::Admin
