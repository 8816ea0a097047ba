// The settings window's connections tab.

#pragma once

#include "Korvane/Settings/LocalToolServerSheets.h"
#include "Korvane/Settings/MCPServerFormSheet.h"
#include "Korvane/Settings/SettingsModel.h"

#include <QPointer>
#include <QUuid>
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
    // One opening of the tool-server form; the fresh `id` makes every opening a new sheet.
    struct ServerForm {
        ServerForm(std::optional<SettingsModel::Server> editing, MCPServerFormSheet::Template start)
            : editing(std::move(editing)), template_(std::move(start))
        {
        }
        QUuid id = QUuid::createUuid();
        // The stored server being edited; none for a new one.
        std::optional<SettingsModel::Server> editing;
        // The values the form starts from (the underscore only sidesteps the keyword).
        MCPServerFormSheet::Template template_;
    };
    // The local preset whose set-up sheet is asked for; the preset identifier is its identity.
    struct LocalPresetChoice {
        std::string id;
        bool operator==(const LocalPresetChoice&) const = default;
    };

    // `runtime` supplies the local tool servers the store can start; none starts nothing.
    ConnectionsSettingsTab(SettingsModel& model, const L10n& l10n, RuntimeHost* runtime = nullptr, QWidget* parent = nullptr);

    // True while the store with the catalogue's presets is shown; the add-tools button sets it, closing
    // the store clears it.
    bool showsStore() const { return showsStore_; }
    MCPStoreSheet* setShowsStore(bool shown);
    // What a pick in the store leads to: the set-up sheet, a local start, a browser sign-in or the form.
    void choose(const MCPStoreSheet::Choice& choice);
    // The form's starting values for a catalogue preset without a browser sign-in.
    static MCPServerFormSheet::Template presetTemplate(const NativeSettingsCatalog::Preset& preset);
    // The form shown, if any; a new form presents a new sheet, closing it clears the form.
    const std::optional<ServerForm>& serverForm() const { return serverForm_; }
    MCPServerFormSheet* setServerForm(ServerForm form);
    // The preset whose set-up sheet is shown, if any; closing the sheet clears it.
    const std::optional<LocalPresetChoice>& localPreset() const { return localPreset_; }
    LocalPresetSheet* setLocalPreset(LocalPresetChoice choice);
    // The form's save through the busy wrapper: `answer` hears true when saved.
    void submitServer(const std::optional<SettingsModel::Server>& editing, const MCPServerFormSheet::Values& values,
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
    bool showsStore_ = false;
    QPointer<MCPStoreSheet> store_;
    std::optional<ServerForm> serverForm_;
    std::optional<LocalPresetChoice> localPreset_;
};

} // namespace Korvane
