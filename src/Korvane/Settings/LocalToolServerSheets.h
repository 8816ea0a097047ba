// The local tool servers' sheets: the store, a preset's setup and the launch approval.

#pragma once

#include "Korvane/Settings/LocalMCPModel.h"
#include "Korvane/Settings/SettingsCatalog.h"

#include <QDialog>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QPushButton;

namespace Korvane {

class L10n;

// The model's warning alert, shown over `owner`'s window; a refusal once `owner` is gone.
LocalMCPModel::ShowWarningAlert warningAlertOver(QWidget* owner);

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

        // "local-<preset id>", "remote-<catalogue preset id>" or "custom".
        std::string id() const;
    };

    // The local presets offered, in this order.
    static constexpr std::array<std::string_view, 3> localPresetIDs{"nextcloud", "puppeteer", "memory"};
    // A local preset's description key, translated when shown.
    static const std::map<std::string, std::string, std::less<>>& localDescriptionKeys();
    // A local preset's description shown as it is, untranslated.
    static const std::map<std::string, std::string, std::less<>>& localDescriptionTexts();

    MCPStoreSheet(const L10n& l10n, std::vector<NativeSettingsCatalog::Preset> presets, std::function<void(const Choice&)> choose,
                  QWidget* parent = nullptr);

    // The entry's button: a local preset's id, "remote-<preset id>" or "custom".
    QPushButton* button(const std::string& entry) const;
    // Every entry button's action: closes the store and hands `choice` to `choose` 0.35 s later.
    void pick(const Choice& choice);

private:
    std::function<void(const Choice&)> choose_;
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
