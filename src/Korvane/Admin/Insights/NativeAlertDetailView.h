// The sheet of one AI alert: its details, status changes, assignment, notes, audit trail and source chat.

#pragma once

#include "Korvane/Admin/Policy/InsightsList.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <string_view>
#include <vector>

namespace Korvane::Admin {

// One alert in a sheet: its details, the status changes it may take, taking it on, notes, the
// audit trail and the chat it came from. Every change is saved at once; nothing is handed back.
class NativeAlertDetailView : public QDialog {
    Q_OBJECT

public:
    NativeAlertDetailView(NativeAdminModel& model, NativeInsightRecord alert, L10n& l10n, QWidget* parent = nullptr);

    AlertDetail& detail() { return detail_; }
    // The sheet's fetch of the alert (on opening and from the retry), of its chat, and one change
    // ("status", "assignToSelf", "note") checked and sent; the state does the work.
    void loadAlert();
    void loadChat();
    void applyChange(InsightMap change);
    QPushButton* statusButton(std::string_view status) const;
    QPushButton* assignButton() const { return assign_; }
    QPlainTextEdit* noteEditor() const { return note_; }
    QLabel* noteCounter() const { return counter_; }
    QPushButton* addNoteButton() const { return addNote_; }
    QPushButton* openChatButton() const { return openChat_; }
    QPushButton* closeButton() const { return close_; }
    QWidget* actions() const { return actions_; }
    QLabel* modelError() const { return modelError_->textLabel(); }

    // Closing waits while a change runs.
    void reject() override;

private:
    void refresh();
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    NativeAdminModel& model_;
    AlertDetail detail_;
    L10n& l10n_;
    QPushButton* close_ = nullptr;
    ConsoleMessageLine* modelError_ = nullptr;
    ConsoleMessageLine* modelNotice_ = nullptr;
    QProgressBar* progress_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* user_ = nullptr;
    QLabel* scope_ = nullptr;
    QLabel* owner_ = nullptr;
    QLabel* matches_ = nullptr;
    QWidget* analysisRow_ = nullptr;
    QLabel* analysis_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* actions_ = nullptr;
    std::vector<QPushButton*> statusButtons_;
    QPushButton* assign_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* addNote_ = nullptr;
    QVBoxLayout* audit_ = nullptr;
    QPushButton* openChat_ = nullptr;
    QWidget* chat_ = nullptr;
    QVBoxLayout* chatRows_ = nullptr;
};

} // namespace Korvane::Admin
