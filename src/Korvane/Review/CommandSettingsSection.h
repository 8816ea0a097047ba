// The collapsible card over a folder's command safety settings.

#pragma once

#include "Korvane/Review/CommandSettingsForm.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace Korvane {

// A card headed by the settings' title that opens onto the form of its folder, or onto a note when the
// host has no folder (or no runtime to ask). `expanded` takes its first value from the host.
class CommandSettingsSection : public QWidget {
    Q_OBJECT

public:
    CommandSettingsSection(std::optional<std::string> folder, std::optional<CommandSettingsForm::Environment> settings,
                           bool expanded, QWidget* parent = nullptr);

    bool expanded() const;
    void setExpanded(bool expanded);
    // The form of the folder; absent without one.
    CommandSettingsForm* form() const { return form_; }

private:
    void retranslate();

    QToolButton* arrow_;
    QToolButton* heading_;
    QWidget* body_ = nullptr;
    QLabel* noFolder_ = nullptr;
    CommandSettingsForm* form_ = nullptr;
};

} // namespace Korvane
