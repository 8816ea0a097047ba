// The local tool servers' sheets: the store, a preset's setup and the launch approval.

#pragma once

#include "Korvane/Settings/LocalMCPModel.h"
#include "Korvane/Settings/SettingsCatalog.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>

class QLineEdit;
class QPushButton;

namespace Korvane {

class L10n;

// Shows a local server's exact launch over `owner`'s window and answers whether the person
// approved it; false once `owner` is gone.
LocalMCPModel::AskApproval askLaunchApproval(QWidget* owner, const L10n& l10n);

// The tool-server store: the built-in local servers, the catalogue's remote presets and a custom
// remote server, each with its button. A pick closes the store and reaches `choose` 0.35 s later;
// a cancel reaches nothing. The store neither checks nor remembers a pick.
class MCPStoreSheet : public QDialog {
    Q_OBJECT

public:
    struct Choice {
        enum class Kind { local, remote, custom };
        Kind kind = Kind::custom;
        // The local preset's id.
        std::string local;
        // The catalogue preset, whole.
        NativeSettingsCatalog::Preset remote;
    };

    MCPStoreSheet(const L10n& l10n, std::vector<NativeSettingsCatalog::Preset> presets, std::function<void(const Choice&)> choose,
                  QWidget* parent = nullptr);

    // The entry's button: a local preset's id, "remote-<preset id>" or "custom".
    QPushButton* button(const std::string& entry) const;
};

// Collects the setup values a local preset needs (one input per field, secrets masked), keeps
// its install button disabled until they are usable and hands the trimmed values to `install`
// 0.35 s after it closed.
class LocalPresetSheet : public QDialog {
    Q_OBJECT

public:
    LocalPresetSheet(const L10n& l10n, std::string presetID,
                     std::function<void(const std::map<std::string, std::string>& values)> install, QWidget* parent = nullptr);

    QLineEdit* field(const std::string& name) const;
    QPushButton* installButton() const { return install_; }

private:
    std::string presetID_;
    std::map<std::string, std::string> values_;
    std::map<std::string, QLineEdit*> fields_;
    QPushButton* install_ = nullptr;
};

} // namespace Korvane
