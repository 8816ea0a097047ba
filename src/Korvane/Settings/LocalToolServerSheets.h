#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <string>

class QLineEdit;
class QPushButton;

namespace Korvane {

class L10n;

// The tool-server store of the local tab: the built-in local servers, each with its button. A
// pick closes the store and reaches `choose` 0.35 s later; a cancel reaches nothing.
class MCPStoreSheet : public QDialog {
    Q_OBJECT

public:
    MCPStoreSheet(const L10n& l10n, std::function<void(const std::string& presetID)> choose, QWidget* parent = nullptr);

    // The entry's button of a local preset.
    QPushButton* button(const std::string& presetID) const;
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
