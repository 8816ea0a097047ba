#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace Korvane {

class GitHubConnectionModel;

// The GitHub section of the settings: the connection state, the code to enter on GitHub while a
// sign-in waits, and the buttons that start, cancel or end the connection.
class GitHubConnectionPanel : public QWidget {
    Q_OBJECT

public:
    explicit GitHubConnectionPanel(GitHubConnectionModel& model, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return status_; }
    QLabel* codeLabel() const { return code_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* disconnectButton() const { return disconnect_; }

private:
    void refresh();

    GitHubConnectionModel& model_;
    QLabel* status_;
    QLabel* code_;
    QPushButton* connect_;
    QPushButton* cancel_;
    QPushButton* disconnect_;
};

} // namespace Korvane
