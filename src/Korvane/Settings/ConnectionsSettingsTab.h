#pragma once

#include "Korvane/Settings/SettingsModel.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The settings window's connections tab: the organisation's connectors and tool servers the user
// switches on (connectors after consent and a browser sign-in, whose wait shows as a notice), and the
// user's own remote tool servers with the form that adds one, the personal tool exceptions and the
// external drive links. Outcomes reach the model's notice.
class ConnectionsSettingsTab : public QWidget {
    Q_OBJECT

public:
    ConnectionsSettingsTab(SettingsModel& model, const L10n& l10n, QWidget* parent = nullptr);

    // The form's action; public so tests drive it like the button.
    void addServer();
    void removeServer(const SettingsModel::Fields& server, bool confirmed);
    void setOrganisationServer(const std::string& identity, bool enabled);
    // The consent dialog before a connector is switched on; Continue starts the switch and its sign-in.
    void askConsent(const NativeSettingsCatalog::Connector& connector);
    void switchConnector(const NativeSettingsCatalog::Connector& connector, bool enabled);
    // The drive link's delete confirmation; Delete removes it.
    void confirmDriveDeletion(const DriveLink& link);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshWaiting();
    void refreshDrives();
    bool pupil() const;
    QWidget* connectorRow(const NativeSettingsCatalog::Connector& connector, QWidget* parent);
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    SettingsModel& model_;
    const L10n& l10n_;
    QLabel* access_ = nullptr;
    QWidget* waiting_ = nullptr;
    QLabel* loading_ = nullptr;
    QVBoxLayout* organisation_ = nullptr;
    QVBoxLayout* personal_ = nullptr;
    QVBoxLayout* drives_ = nullptr;
    QWidget* drivesLoading_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    QComboBox* authType_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* error_ = nullptr;
};

} // namespace Korvane
