// The chat's card that asks the user to allow or refuse an online git action, then shows its output.

#pragma once

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Korvane {

class GitApprovalCardModel;

// The chat's card of an online git action: what will run and why, its notices and files, the
// allow and refuse buttons while it waits, then its status and live output. Its texts come from the
// catalogue of the application's language.
class GitApprovalCard : public QFrame {
    Q_OBJECT

public:
    explicit GitApprovalCard(GitApprovalCardModel& model, QWidget* parent = nullptr);

    GitApprovalCardModel& model() const { return model_; }
    QLabel* commandLabel() const { return command_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* approveButton() const { return approve_; }
    QPushButton* denyButton() const { return deny_; }
    QPlainTextEdit* outputView() const { return output_; }

private:
    void refresh();

    GitApprovalCardModel& model_;
    QLabel* status_;
    QLabel* command_;
    QLabel* purpose_;
    QLabel* notices_;
    QLabel* fileCount_;
    QLabel* details_;
    QPlainTextEdit* output_;
    QPushButton* approve_;
    QPushButton* deny_;
};

} // namespace Korvane
