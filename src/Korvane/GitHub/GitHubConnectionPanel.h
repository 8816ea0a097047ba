// The GitHub section of the settings: the connection's state, its sign-in code and its buttons.

#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class GitHubConnectionModel;
class L10n;

// The GitHub section of the settings: the connection state, the code to enter on GitHub while a
// sign-in waits (always left to right), and the buttons that start, cancel or end the connection.
class GitHubConnectionPanel : public QWidget {
    Q_OBJECT

public:
    // None: the application's translator.
    explicit GitHubConnectionPanel(GitHubConnectionModel& model, QWidget* parent = nullptr, const L10n* l10n = nullptr);

    QLabel* statusLabel() const { return status_; }
    QLabel* connectedLabel() const { return connected_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* codeLabel() const { return code_; }
    QLabel* footerLabel() const { return footer_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* disconnectButton() const { return disconnect_; }

    // Puts the code shown on the clipboard as plain text; Copy then reads as done.
    void copyCode(const QString& code);
    // Opens GitHub's code entry page in the default browser.
    void openVerificationPage(const QString& address);

private:
    void refresh();

    GitHubConnectionModel& model_;
    const L10n& l10n_;
    QLabel* status_;
    QWidget* connectedRow_;
    QLabel* connected_;
    QWidget* errorRow_;
    QLabel* error_;
    QLabel* code_;
    QWidget* waiting_;
    QLabel* footer_;
    QPushButton* connect_;
    QPushButton* cancel_;
    QPushButton* copy_;
    QPushButton* open_;
    QPushButton* disconnect_;
};

} // namespace Korvane
