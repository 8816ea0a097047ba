// The sign-in screen.

#pragma once

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Session/LoginRecords.h"

#include "DesktopCore/UserDefaults.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QShortcut;
class QToolButton;
class QActionGroup;

namespace Korvane {

class BrandBackdrop;
class DesktopSession;
class L10n;

// The sign-in screen: the environment to sign in to, the browser hand-off or e-mail and password,
// a password-reset mail, and the interface language. Whatever lasts lives in the session; the view
// keeps only its form state.
class LoginView : public QWidget {
    Q_OBJECT

public:
    enum class Field { search, email, password };

    // Passwords shorter than this are never sent.
    static constexpr int minimumPasswordLength = 6;

    LoginView(DesktopSession& session, L10n& l10n, std::shared_ptr<DesktopCore::UserDefaults> defaults,
              NativeBrand brand, QWidget* parent = nullptr);
    ~LoginView() override;

    const std::optional<LoginTenant>& selected() const { return selected_; }
    bool showsPassword() const { return showsPassword_; }
    bool resetSent() const { return resetSent_; }

    // The user's actions, also reachable from tests.
    void selectTenant(const LoginTenant& tenant);
    void clearSelection();
    void submitSearch();
    void showAdminEnvironment();
    void showPasswordForm();
    void backToLogin();
    void signInWithPassword();
    void requestPasswordReset();
    void loginWithBrowser();
    void cancelBrowserSignIn();
    void chooseLanguage(const QString& code);
    void restoreLastTenant();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString text(const char* key) const;
    void build();
    void buildToolbar();
    void buildCard();
    void retranslate();
    void render();
    void renderEnvironment();
    void setFocusField(Field field);
    bool passwordFormShown() const;
    bool canSignIn() const;

    DesktopSession& session_;
    L10n& l10n_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    NativeBrand brand_;

    std::optional<LoginTenant> selected_;
    bool showsPassword_ = false;
    bool resetSent_ = false;
    bool appeared_ = false;
    // The phase the screen last showed: a failed attempt is seen as signingIn ending in signedOut.
    DesktopSession::Phase renderedPhase_ = DesktopSession::Phase::launching;
    std::size_t tenantCount_ = 0;

    BrandBackdrop* backdrop_ = nullptr;
    QToolButton* languageButton_ = nullptr;
    QActionGroup* languages_ = nullptr;
    QToolButton* adminButton_ = nullptr;
    QLabel* heading_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QLabel* error_ = nullptr;

    // Waiting for the browser
    QWidget* waiting_ = nullptr;
    QLabel* waitingText_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QShortcut* escape_ = nullptr;
    // Signing in
    QWidget* signingIn_ = nullptr;
    QLabel* loadingText_ = nullptr;
    // The environment section
    QWidget* form_ = nullptr;
    QLabel* environmentCaption_ = nullptr;
    QWidget* selectedRow_ = nullptr;
    QLabel* selectedIcon_ = nullptr;
    QLabel* selectedTitle_ = nullptr;
    QToolButton* clear_ = nullptr;
    QWidget* retryRow_ = nullptr;
    QLabel* retryText_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* searchHint_ = nullptr;
    QListWidget* list_ = nullptr;
    // The browser button and the e-mail link
    QPushButton* browserButton_ = nullptr;
    QPushButton* emailLink_ = nullptr;
    // The password form
    QWidget* passwordForm_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* backLink_ = nullptr;
    QPushButton* forgotLink_ = nullptr;
    QLabel* resetSentText_ = nullptr;
    QPushButton* signIn_ = nullptr;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Korvane
