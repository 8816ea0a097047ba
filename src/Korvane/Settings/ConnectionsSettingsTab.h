// The settings window's connections tab.

#pragma once

#include "Korvane/Settings/LocalToolServerSheets.h"
#include "Korvane/Settings/MCPServerFormSheet.h"
#include "Korvane/Settings/SettingsModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class RuntimeHost;

// The settings window's connections tab: the organisation's connectors and tool servers the user
// switches on (connectors after consent and a browser sign-in, whose wait shows as a notice), and the
// user's own remote tool servers with the form that adds one, the personal tool exceptions and the
// external drive links. Outcomes reach the model's notice.
class ConnectionsSettingsTab : public QWidget {
    Q_OBJECT

public:
    // `runtime` supplies the local tool servers the store can start; none starts nothing.
    ConnectionsSettingsTab(SettingsModel& model, const L10n& l10n, RuntimeHost* runtime = nullptr, QWidget* parent = nullptr);

    // The add-tools button: the store with the catalogue's presets.
    MCPStoreSheet* showStore();
    // What a pick in the store leads to: the set-up sheet, a local start, a browser sign-in or the form.
    void choose(const MCPStoreSheet::Choice& choice);
    // The form's starting values for a catalogue preset without a browser sign-in.
    static MCPServerFormSheet::Template presetTemplate(const NativeSettingsCatalog::Preset& preset);
    // Each opening is a new sheet; `editing` is the stored server being edited.
    MCPServerFormSheet* openServerForm(std::optional<SettingsModel::Fields> editing, MCPServerFormSheet::Template start);
    // The form's save through the busy wrapper: `answer` hears true when saved.
    void submitServer(const std::optional<SettingsModel::Fields>& editing, const MCPServerFormSheet::Values& values,
                      std::function<void(bool)> answer);
    // The consent dialog before a connector is switched on; Continue starts the switch and its sign-in.
    void askConsent(const NativeSettingsCatalog::Connector& connector);
    void switchConnector(const NativeSettingsCatalog::Connector& connector, bool enabled);
    // The deletion confirmations; Delete removes, Cancel only closes.
    void confirmServerDeletion(const SettingsModel::Fields& server);
    void confirmDriveDeletion(const DriveLink& link);
    // The process's local tool-server model, reporting to this tab's settings.
    LocalMCPModel& localModel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshWaiting();
    void refreshDrives();
    void refreshRoles();
    bool pupil() const;
    QWidget* connectorRow(const NativeSettingsCatalog::Connector& connector, QWidget* parent);
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    SettingsModel& model_;
    const L10n& l10n_;
    QLabel* access_ = nullptr;
    QWidget* waiting_ = nullptr;
    QWidget* loading_ = nullptr;
    QVBoxLayout* organisation_ = nullptr;
    QVBoxLayout* personal_ = nullptr;
    QVBoxLayout* drives_ = nullptr;
    QWidget* drivesLoading_ = nullptr;
    QWidget* drivesSection_ = nullptr;
    QPushButton* addTools_ = nullptr;
    RuntimeHost* runtime_ = nullptr;
};

} // namespace Korvane
