// The sheet that adds or edits a remote tool server of the account.

#pragma once

#include "Korvane/Settings/SettingsModel.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Korvane {

class L10n;

// Adds a remote tool server to the account or edits one it has: name, description, https address,
// authentication type and, where the type needs them, a secret and a header name. It stores
// nothing: the confirm button hands the six values, untrimmed, to the opener's save and the sheet
// closes only when that save answers true. A stored secret is never read back.
class MCPServerFormSheet : public QDialog {
    Q_OBJECT

public:
    struct Template {
        std::string name;
        std::string description;
        std::string url;
        std::string auth = "none";
    };
    struct Values {
        std::string name;
        std::string description;
        std::string url;
        std::string auth = "none";
        std::string secret;
        std::string header;
    };
    // Answers once, on the main thread, whether the server was saved.
    using Submit = std::function<void(const Values& values, std::function<void(bool saved)> answer)>;

    MCPServerFormSheet(const L10n& l10n, std::optional<SettingsModel::Server> editing, Template start, Submit submit,
                       QWidget* parent = nullptr);

    // The backend already keeps a secret for the edited server under this type.
    static bool hasSavedSecret(const std::optional<SettingsModel::Server>& editing, std::string_view auth);
    static bool canSubmit(const Values& values, bool savedSecret);

    const Values& values() const { return values_; }
    bool submitting() const { return submitting_; }
    QLineEdit* field(std::string_view name) const;
    QComboBox* authPicker() const { return authPicker_; }
    QPushButton* confirmButton() const { return confirm_; }
    QLabel* urlError() const { return urlError_; }
    QLabel* hint() const { return hint_; }

    void reject() override;

private:
    void update();
    void confirm();

    const L10n& l10n_;
    std::optional<SettingsModel::Server> editing_;
    Submit submit_;
    Values values_;
    bool submitting_ = false;
    QFormLayout* authRows_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLabel* urlError_ = nullptr;
    QComboBox* authPicker_ = nullptr;
    QLineEdit* token_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLineEdit* header_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace Korvane
