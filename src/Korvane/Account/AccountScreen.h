// The account page, and the sheet that picks what a migration copies.

#pragma once

#include "Korvane/Account/AccountModel.h"

#include "DesktopCore/HttpClient.h"

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;

// What the user copies from a former platform's account, chosen before the migration starts.
class AccountMigrationSheet : public QDialog {
    Q_OBJECT

public:
    AccountMigrationSheet(AccountModel& model, std::string source, L10n& l10n, QWidget* parent = nullptr);

    const std::map<std::string, bool>& choices() const { return choices_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* choiceBox(std::string_view key) const;

    // Escape and the window's close button cancel like Cancel, and not while the migration runs.
    void reject() override;

private:
    void refresh();
    void startMigration();

    AccountModel& model_;
    std::string source_;
    std::map<std::string, bool> choices_;
    std::map<std::string, QCheckBox*, std::less<>> boxes_;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* start_ = nullptr;
};

// The account page of the signed-in window: who is signed in and with which roles, the main
// location of an employee, the linked sign-in methods and password mails, the migration from a
// former platform, the outcome of the last action and the sign-out.
class AccountScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        AccountModel::Environment model;
        // Signs the session out; the window then gives way to the sign-in screen.
        std::function<void()> signOut;
        // Opens an address in the default browser; none: the desktop's handler.
        std::function<void(const QUrl&)> openAddress;
        // Fetches the user's picture; none: a client of its own.
        std::shared_ptr<DesktopCore::HttpClient> http;
    };

    AccountScreen(Services services, L10n& l10n, QWidget* parent = nullptr);

    AccountModel& model() const { return *model_; }
    // The migration sheet while it is open.
    AccountMigrationSheet* migrationSheet() const { return sheet_; }
    // The sign-out question while it is asked.
    QMessageBox* signOutConfirmation() const { return confirmation_; }
    // Whether the header shows the fetched picture rather than the initials.
    bool showsPicture() const { return !picture_.isNull(); }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* header();
    QWidget* profileSection();
    QWidget* methodsSection();
    QWidget* migrationSection();
    QWidget* outcome(const std::string& text, std::string_view symbol, bool success);
    QWidget* signOutRow();
    QPixmap avatar(int size) const;
    QString text(std::string_view key) const;
    void openMigration(const std::string& source);
    void confirmSignOut();

    Services services_;
    L10n& l10n_;
    AccountModel* model_ = nullptr;
    QLabel* title_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    QImage picture_;
    bool pictureAsked_ = false;
    bool rebuildPending_ = false;
    QPointer<AccountMigrationSheet> sheet_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace Korvane
