// The connections tab's section of the user's tool exceptions.

#pragma once

#include "Korvane/Settings/SettingsModel.h"

#include <QGroupBox>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The connections tab's tool settings: for one provider family at a time, the user's exceptions to
// the organisation's tool modes, each changeable or removable, one more to add, and a reset of all
// families. The family and the tool being added are the only state kept here; everything else is
// drawn from the model whenever the account changes.
class ToolExceptionsSection : public QGroupBox {
    Q_OBJECT

public:
    ToolExceptionsSection(SettingsModel& model, const L10n& l10n, QWidget* parent = nullptr);

    // The family whose exceptions are shown: the chosen one while offered, else the first, else "Other".
    static std::string selectedFamily(const std::vector<std::string>& families, const std::string& chosen);
    std::string selectedFamily() const;
    // The tools information sheet, as its button opens it.
    void showToolsInfo();

private:
    void rebuild();
    void updateEnabled();
    QWidget* exceptionRow(const SettingsModel::ToolRow& row, const std::string& family, QWidget* parent);
    QString text(std::string_view key) const;
    // An organisation mode's label: none and unknown modes read as "auto".
    QString toolModeLabel(const std::optional<std::string>& mode) const;

    SettingsModel& model_;
    const L10n& l10n_;
    std::string toolProvider_;
    std::string addTool_;
    QWidget* families_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QComboBox* addPicker_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* reset_ = nullptr;
    std::vector<QWidget*> exceptionRows_;
};

} // namespace Korvane
