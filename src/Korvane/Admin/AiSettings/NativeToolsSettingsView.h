// The console's tools screen: tool values per provider, connectors and tool servers, saved together.

#pragma once

#include "Korvane/Admin/AiSettings/NativeEnvironmentMcpEditor.h"
#include "Korvane/Admin/AiSettings/ToolSettings.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QMessageBox>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {

// Declares a screen widget that keeps its own working copy of the settings as value members and
// shows them through child widgets. An edit goes through edited(), which marks the copy as changed
// and rebuilds. The const accessors hand out references to the copy and raw pointers to the
// widgets, so a caller sees the current state and not a snapshot.
class AdminMessages;

// The route "tools": the organisation's tool values per provider, its connectors and its tool
// servers, written together after a question. Main thread.
class NativeToolsSettingsView : public QWidget {
    Q_OBJECT
    // The console asks before leaving the route while this holds.
    Q_PROPERTY(bool unsavedEdits READ dirty)

public:
    // Both references are stored as members, so the model and the texts must outlive the view.
    NativeToolsSettingsView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    void load();
    void requestSave();
    void resetToDefaults();
    bool loading() const { return loading_; }
    // Backs the unsavedEdits property, which has no NOTIFY signal: a reader has to ask again each
    // time, as a change is not announced.
    bool dirty() const { return dirty_; }
    bool canWrite() const;
    const std::optional<NativeAiPolicyTarget>& target() const { return target_; }
    const SettingsMap& config() const { return config_; }
    const SettingsMap& connectors() const { return connectors_; }
    const std::vector<SettingsMap>& servers() const { return servers_; }
    QComboBox* providerPicker() const { return provider_; }
    QComboBox* toolPicker(const std::string& tool) const;
    QCheckBox* connectorSwitch(const std::string& type) const;
    QCheckBox* serverSwitch(const std::string& id) const;
    QPushButton* editButton(const std::string& id) const;
    QPushButton* deleteButton(const std::string& id) const;
    QPushButton* addButton() const { return add_; }
    QToolButton* presetsButton() const { return presets_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* serverWarning() const { return warning_; }
    QMessageBox* question() const { return question_; }
    QPushButton* closeButton() const { return close_; }
    QMessageBox* leaveQuestion() const { return leave_; }
    AdminMessages* messages() const { return messages_; }
    NativeEnvironmentMcpEditor* editor() const { return editor_; }
    void openEditor(NativeMcpEdit edit);

private:
    void rebuild();
    void sync();
    // The record's write flag, whether or not the model works now.
    bool hasWriteRight() const;
    void ask(const QString& title, const QString& detail, const QString& confirm, QMessageBox::ButtonRole role,
             std::function<void()> yes);
    void writeNow();
    // The flag goes up before rebuild(), so code that runs during the rebuild already reads
    // dirty() as true.
    void edited() { dirty_ = true; rebuild(); }
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    // Empty is a state of its own, distinct from a target without values, so test it before
    // dereferencing.
    std::optional<NativeAiPolicyTarget> target_;
    std::optional<NativeAdminToolsCatalog> catalog_;
    SettingsMap config_;
    SettingsMap connectors_;
    std::vector<SettingsMap> servers_;
    std::string provider_name_ = "Google";
    bool loading_ = false;
    bool dirty_ = false;
    std::optional<std::string> loadError_;
    // One slot only: storing another callback replaces the earlier one.
    std::function<void()> onYes_;

    // The widget pointers from here on start null and own nothing by themselves.
    AdminMessages* messages_ = nullptr;
    QPushButton* close_ = nullptr;
    QMessageBox* leave_ = nullptr;
    QLabel* readOnly_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    QComboBox* provider_ = nullptr;
    QPushButton* add_ = nullptr;
    QToolButton* presets_ = nullptr;
    QWidget* actions_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* warning_ = nullptr;
    QMessageBox* question_ = nullptr;
    NativeEnvironmentMcpEditor* editor_ = nullptr;
    // These maps hold raw pointers under string keys. An entry must go when its widget is deleted,
    // or a lookup would hand out a dangling pointer.
    std::map<std::string, QComboBox*> toolPickers_;
    std::map<std::string, QCheckBox*> connectorSwitches_;
    std::map<std::string, QCheckBox*> serverSwitches_;
    std::map<std::string, QPushButton*> editButtons_;
    std::map<std::string, QPushButton*> deleteButtons_;
};

void registerTools(AdminConsoleDestination& console);

} // namespace Korvane::Admin
