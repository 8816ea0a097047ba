// The settings window's AI tab.

#pragma once

#include "Korvane/Settings/SettingsModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class ProviderCardRow;

// The settings window's AI tab: the favourite provider's cards, OpenAI's prompt caching, the answer
// preferences with extra instructions, and the tools of each provider family. Every control shows
// what the account stores; a change shows once it is saved.
class AISettingsTab : public QWidget {
    Q_OBJECT

public:
    // Stored value and label suffix of one answer option.
    struct AnswerOption {
        std::string_view value;
        std::string_view suffix;
    };
    struct AnswerGroup {
        std::string_view field;
        std::vector<AnswerOption> options;
    };
    // The four account fields with their options, in the pickers' order.
    static const std::vector<AnswerGroup>& answerPreferenceGroups();
    // The localisation key of each field's picker label.
    static const std::map<std::string_view, std::string_view, std::less<>>& answerPreferenceLabels();

    AISettingsTab(SettingsModel& model, const L10n& l10n, QWidget* parent = nullptr);

    QPlainTextEdit* extraEditor() const { return extra_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildCards();
    void showModel(const DesktopModel& model);
    void saveExtra();

    SettingsModel& model_;
    const L10n& l10n_;
    QVBoxLayout* cardsLayout_ = nullptr;
    std::vector<ProviderCardRow*> cards_;
    QCheckBox* promptCache_ = nullptr;
    std::vector<QComboBox*> pickers_;
    QPlainTextEdit* extra_ = nullptr;
    // Filled from the account the first time the tab is seen; then the person's until saved.
    bool extraLoaded_ = false;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane
