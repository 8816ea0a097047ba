// The sheet that says with whom one item is shared: groups, colleagues, the whole board, and a message.

#pragma once

#include "Korvane/Assistants/Library/AssistantShareModel.h"

#include <QDialog>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Korvane {
class L10n;
}

namespace Korvane {

// With whom one item is shared: groups, colleagues (a pupil's classmates), the board-wide switch
// for board administrators and a message for new recipients.
class AssistantShareSheet : public QDialog {
    Q_OBJECT

public:
    using Map = AssistantShareModel::Map;
    using Target = AssistantShareModel::Target;

    AssistantShareSheet(std::unique_ptr<AssistantShareModel> model, bool schoolEdition, L10n& l10n, QWidget* parent = nullptr);
    AssistantShareModel& model() { return *model_; }

    // The stored recipients and the candidates; started once, as the sheet is made.
    void load();
    // What Save starts; the sheet closes once the library has reloaded.
    void save();
    bool isBoardAdmin() const { return model_->isBoardAdmin(); }
    // Every target while the search is empty; else one whose name or departments hold the search
    // as typed, untrimmed, in any letter case.
    bool matchesSearch(const Target& target) const;
    // The model's rules, which its load applies to each candidate.
    static std::optional<Target> recipientTarget(const Map& entry, const std::string& collection)
    {
        return AssistantShareModel::recipientTarget(entry, collection);
    }
    static Target colleagueTarget(const std::string& id, const Map& data)
    {
        return AssistantShareModel::colleagueTarget(id, data);
    }

    QCheckBox* row(const std::string& path) const;
    QLineEdit* searchField() const { return search_; }
    QCheckBox* boardWideSwitch() const { return boardWide_; }
    QProgressBar* loadingIndicator() const { return loading_; }
    QLabel* errorLabel() const { return error_; }
    QPlainTextEdit* messageField() const { return message_; }
    QPushButton* saveButton() const { return save_; }

private:
    void refresh();
    std::unique_ptr<AssistantShareModel> model_;
    L10n& l10n_;
    bool schoolEdition_;
    QProgressBar* loading_ = nullptr;
    QLabel* noGroups_ = nullptr;
    QVBoxLayout* groupRows_ = nullptr;
    QVBoxLayout* colleagueRows_ = nullptr;
    QLineEdit* search_ = nullptr;
    QCheckBox* boardWide_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
    std::map<std::string, QCheckBox*> rows_;
    bool built_ = false;
};

} // namespace Korvane
