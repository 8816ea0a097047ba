// The settings' information sheets: a model's description, and help on instructions and tools.

#pragma once

#include "Korvane/Workspace/DesktopModel.h"

#include <QDialog>

#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class L10n;

// What the model catalogue says about one model: title and description in the interface language
// and edition, provider and identifier, three scores as bars, aspect ratios, aliases and the source
// page. Reads only.
class ModelInfoSheet : public QDialog {
    Q_OBJECT

public:
    ModelInfoSheet(DesktopModel model, const L10n& l10n, QWidget* parent = nullptr);

    // The catalogue entry's title in the language, else its "titel", else the model's label.
    static std::string title(const DesktopModel& model, std::string_view language);
    // The entry's description in the language, else the edition's, else the general one, else "".
    static std::string description(const DesktopModel& model, std::string_view language, std::string_view edition);
    // A score of 0 to 5 as a share of 100 (0 without a number).
    static double scorePercent(const DesktopModel& model, std::string_view member);
    // The string elements of a "profile" list ("aspectRatios", "aliases").
    static std::vector<std::string> profileTexts(const DesktopModel& model, std::string_view member);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    const DesktopModel model_;
    const L10n& l10n_;
};

// Why and how to write extra instructions for the assistant: fixed texts only.
class InstructionsInfoSheet : public QDialog {
    Q_OBJECT

public:
    explicit InstructionsInfoSheet(const L10n& l10n, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    const L10n& l10n_;
};

// What the connections tab's tool settings and their three modes mean: fixed texts only.
class ToolsInfoSheet : public QDialog {
    Q_OBJECT

public:
    explicit ToolsInfoSheet(const L10n& l10n, QWidget* parent = nullptr);
    // The topics in the order shown; each has a "_TITLE" and a "_TEXT" key.
    static const std::vector<std::string_view>& topics();
};

} // namespace Korvane
