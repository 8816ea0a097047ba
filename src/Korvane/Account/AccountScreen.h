// The account page: who is signed in, the sign-in methods, the migration section, the last outcome and signing out.

#pragma once

#include "Korvane/Account/AccountMigrationSheet.h"
#include "Korvane/Account/AccountModel.h"

#include "DesktopCore/HttpClient.h"

#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QStackedLayout;

namespace Korvane {

class AccountForm;
class L10n;

// The account page of the signed-in window: who is signed in and with which roles, the main
// location of an employee, the linked sign-in methods and password mails, the migration from a
// former platform, the outcome of the last action and the sign-out. It makes its model when it is
// first shown and shows a progress indicator until then.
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

    // None until the page is first shown; then the same model for as long as the page lives.
    AccountModel* model() const { return model_; }
    // The migration sheet while it is open.
    AccountMigrationSheet* migrationSheet() const;
    // The sign-out question while it is asked.
    QMessageBox* signOutConfirmation() const;
    // Whether the header shows the fetched picture rather than the initials.
    bool showsPicture() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    Services services_;
    L10n& l10n_;
    AccountModel* model_ = nullptr;
    QLabel* title_ = nullptr;
    QStackedLayout* content_ = nullptr;
    AccountForm* form_ = nullptr;
};

} // namespace Korvane
