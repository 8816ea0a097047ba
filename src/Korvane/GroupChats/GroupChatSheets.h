// The group chat sheets: a new chat, asking the AI, the pupils' AI access and an answer's request.

#pragma once

#include "Korvane/GroupChats/GroupChatRecords.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class GroupChatsModel;
class L10n;

// The frame the group chat sheets share: a fixed size, the form, a divider and a bottom bar padded
// 14 points; Escape cancels and Return presses the primary button.
class GroupChatSheet : public QDialog {
    Q_OBJECT

public:
    GroupChatSheet(L10n& l10n, QSize size, QWidget* parent);

protected:
    QString text(std::string_view key) const;
    QVBoxLayout* form() const { return form_; }
    QHBoxLayout* bar() const { return bar_; }
    // A titled group of the form, with its footer under it when given.
    QVBoxLayout* section(std::string_view header, std::string_view footer = {}, QLabel** footerLabel = nullptr);

    L10n& l10n_;

private:
    QVBoxLayout* form_ = nullptr;
    QHBoxLayout* bar_ = nullptr;
};

// A new chat for 1 to 20 of the user's lesson groups, with a name of 1 to 100 characters (sent
// trimmed) and an activity. The request id made when the sheet opens goes with every attempt.
class ChatSetupSheet : public GroupChatSheet {
    Q_OBJECT

public:
    ChatSetupSheet(GroupChatsModel& model, L10n& l10n, std::optional<std::string> preselectedGroup,
                   std::function<void(const std::string&)> created, QWidget* parent = nullptr);

    static bool isValid(const std::string& name, std::size_t groups);
    QString groupLabel(const GroupChatSummary& group) const;

    QLineEdit* nameField() const { return name_; }
    QComboBox* activityPicker() const { return activity_; }
    const std::vector<QCheckBox*>& groupBoxes() const { return boxes_; }
    const std::vector<std::string>& groupIDs() const { return groupIDs_; }
    QPushButton* createButton() const { return create_; }
    QLabel* failureLine() const { return failure_; }
    const std::string& requestID() const { return requestID_; }
    // Ticks the preselected group alone, when the model offers it.
    void applyPreselection();
    void submit();
    // Refused while a create is on its way.
    void reject() override;

private:
    void refresh();
    // One checkbox per group on offer, rebuilt when the offer changes.
    void showGroups();

    GroupChatsModel& model_;
    std::function<void(const std::string&)> created_;
    std::optional<std::string> preselectedGroup_;
    std::vector<std::string> groupIDs_;
    std::vector<QCheckBox*> boxes_;
    std::vector<std::pair<std::string, QString>> shownGroups_;
    QVBoxLayout* groups_ = nullptr;
    std::string requestID_;
    bool saving_ = false;
    QLineEdit* name_ = nullptr;
    QComboBox* activity_ = nullptr;
    QLabel* steps_ = nullptr;
    QLabel* failure_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* create_ = nullptr;
};

// Asking the AI for help: the kind of help, the question (at most 2,000 characters) and 1 to 20
// messages to read. Closes before the request starts; the model keeps a failed request's draft.
class ChatAISheet : public GroupChatSheet {
    Q_OBJECT

public:
    static constexpr std::size_t questionLimit = 2000;
    static constexpr std::size_t contextLimit = 20;

    ChatAISheet(GroupChatsModel& model, L10n& l10n, QWidget* parent = nullptr);

    static bool isValid(const GroupChatAIDraft& draft);
    const GroupChatAIDraft& draft() const { return draft_; }
    QComboBox* helpPicker() const { return help_; }
    QPlainTextEdit* questionField() const { return question_; }
    const std::vector<QCheckBox*>& contextBoxes() const { return boxes_; }
    QPushButton* askButton() const { return ask_; }
    QLabel* questionCounter() const { return counter_; }
    void ask();

private:
    void refresh();
    // One checkbox per message of the open conversation, rebuilt when its messages change.
    void showContext();

    GroupChatsModel& model_;
    GroupChatAIDraft draft_;
    std::vector<QCheckBox*> boxes_;
    std::vector<QWidget*> entries_;
    std::vector<std::tuple<std::string, std::string, std::string>> shownMessages_;
    QVBoxLayout* context_ = nullptr;
    QComboBox* help_ = nullptr;
    QPlainTextEdit* question_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* contextFooter_ = nullptr;
    QPushButton* ask_ = nullptr;
};

// Each pupil's AI access in the open chat: never, once or always. Follows the model: a choice is
// shown once the re-read chat holds it.
class ChatManagementSheet : public GroupChatSheet {
    Q_OBJECT

public:
    ChatManagementSheet(GroupChatsModel& model, L10n& l10n, QWidget* parent = nullptr);

    const std::vector<QComboBox*>& accessPickers() const { return pickers_; }
    QLabel* noStudents() const { return none_; }
    // Asks the model for the pupil's new access; the picker follows once the model has re-read it.
    void changeAccess(const std::string& studentID, GroupChatStudent::Access access);

private:
    void refresh();

    GroupChatsModel& model_;
    QVBoxLayout* students_ = nullptr;
    std::vector<QComboBox*> pickers_;
    std::vector<std::string> shownIDs_;
    QLabel* none_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

// What was asked of the AI behind one answer: the kind of help and the question as submitted.
class AIRequestSheet : public GroupChatSheet {
    Q_OBJECT

public:
    AIRequestSheet(const GroupChatMessage& message, L10n& l10n, QWidget* parent = nullptr);
};

} // namespace Korvane
