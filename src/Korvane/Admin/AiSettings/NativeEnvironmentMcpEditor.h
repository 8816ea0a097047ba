// The sheet that edits one remote tool server of the organisation and registers it with the backend.

#pragma once

#include "Korvane/Admin/AiSettings/ToolSettings.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include "DesktopCore/AnyValue.h"

#include <QDialog>

class QProgressBar;

#include <string>

namespace Korvane::Admin {

// The tool server open in the editor: the identifier the tools screen gave it when it opened the
// sheet (its result replaces the entry of that identifier), and the entry as it then stood.
struct NativeMcpEdit {
    std::string id;
    SettingsMap data;
};

// One remote tool server of the organisation, new or stored: name, address, kind of sign-in and its
// secret. Save registers it with the backend (the secret goes only to the secret store) and hands
// back the entry for the list; an unchanged registration with a new name calls nothing. The secret
// is forgotten on cancel, close and every save. Main thread.
class NativeEnvironmentMcpEditor : public QDialog {
    Q_OBJECT

public:
    NativeEnvironmentMcpEditor(NativeAdminModel& model, L10n& l10n, NativeMcpEdit initial, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* urlField() const { return url_; }
    QComboBox* authPicker() const { return auth_; }
    QLineEdit* secretField() const { return secret_; }
    QLineEdit* headerField() const { return header_; }
    QLineEdit* scopesField() const { return scopes_; }
    QPushButton* saveButton() const { return save_; }
    QProgressBar* savingIndicator() const { return saving_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool invalid() const { return invalid_; }
    QLabel* messages() const { return messages_->textLabel(); }
    bool canSave() const;
    bool keepsRegistration() const;
    // Fills the fields from the entry (never a secret or header name) and clears the console's
    // error and notice; queued once when the sheet is first shown.
    void loadInitial();

Q_SIGNALS:
    void saved(const DesktopCore::AnyValue::Map& entry);

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void save();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::string id_;
    SettingsMap initial_;
    std::string authValue_;
    bool invalid_ = false;
    bool shownOnce_ = false;
    ConsoleMessageLine* messages_ = nullptr;
    QLabel* invalidLabel_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    QComboBox* auth_ = nullptr;
    QLabel* secretLabel_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QLabel* headerLabel_ = nullptr;
    QLineEdit* header_ = nullptr;
    QLabel* scopesLabel_ = nullptr;
    QLineEdit* scopes_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* saving_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace Korvane::Admin
