// How the main window's content switches between launch, sign-in and the workspace.

#include "Korvane/App/RootView.h"

#include "Korvane/Activity/DesktopActivity.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Login/LoginView.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/JSONValue.h"

#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <optional>
#include <string>

namespace Korvane {

namespace {

// Whether the person was told that the secrets are kept in a file of our own.
constexpr std::string_view secretsFileToldKey = "desktop.secretsFileNoticeShown";

QWidget* progressIndicator(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    auto* bar = new QProgressBar(holder);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(220);
    layout->addStretch();
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addStretch();
    return holder;
}

} // namespace

RootView::RootView(DesktopSession& session, RuntimeHost* runtime, L10n& l10n,
                   std::shared_ptr<DesktopCore::UserDefaults> defaults, NativeBrand brand,
                   std::shared_ptr<const DestinationRegistry> destinations, QWidget* parent)
    : QWidget(parent), session_(session), runtime_(runtime), l10n_(l10n), defaults_(std::move(defaults)), brand_(brand),
      destinations_(std::move(destinations))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&session_, &DesktopSession::phaseChanged, this, &RootView::phaseChanged);
    connect(&session_, &DesktopSession::contextChanged, this, &RootView::render);
    render();
}

LoginView* RootView::loginView() const
{
    return content_ == Content::login ? qobject_cast<LoginView*>(current_.data()) : nullptr;
}

MainWindow* RootView::mainWindow() const
{
    return content_ == Content::workspace ? qobject_cast<MainWindow*>(current_.data()) : nullptr;
}

void RootView::awaitRuntime()
{
    if (runtime_) return;
    awaitingRuntime_ = true;
    render();
}

void RootView::setRuntime(RuntimeHost* runtime)
{
    runtime_ = runtime;
    awaitingRuntime_ = false;
    render();
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is not a new showing.
    if (event->spontaneous()) return;
    // At launch, and again each time the closed window is opened.
    session_.start();
}

void RootView::phaseChanged()
{
    // The local runtime belongs to the signed-in account only.
    if (session_.phase() != DesktopSession::Phase::signedIn && runtime_ && runtime_->account()) runtime_->clearAccount();
    render();
}

void RootView::render()
{
    using Phase = DesktopSession::Phase;
    switch (session_.phase()) {
    case Phase::launching:
        if (content_ != Content::progress) replace(progressIndicator(this), Content::progress);
        return;
    case Phase::signedOut:
    case Phase::waitingForBrowser:
    case Phase::signingIn:
    case Phase::accountCheck:
        if (content_ != Content::login) replace(new LoginView(session_, l10n_, defaults_, brand_, this), Content::login);
        return;
    case Phase::signedIn:
        break;
    }
    if (awaitingRuntime_) {
        if (content_ != Content::progress) replace(progressIndicator(this), Content::progress);
        return;
    }
    const auto& context = session_.context();
    if (!context) {
        if (content_ != Content::empty) replace(new QWidget(this), Content::empty);
        return;
    }
    const auto identity = MainWindow::identity(*context);
    if (content_ == Content::workspace && identity == identity_) return;
    identity_ = identity;
    const auto& services = session_.services();
    WorkspaceServices workspace;
    if (services.databases)
        workspace.databases = [databases = services.databases](std::optional<std::string_view> name) {
            return databases(name ? std::optional<std::string>(*name) : std::nullopt);
        };
    workspace.functions = services.functions;
    workspace.auth = services.auth;
    workspace.defaults = defaults_;
    // The session outlives every window it makes.
    workspace.signOut = [session = &session_] { session->signOut(); };
    workspace.switchSchool = [session = &session_](const std::string& school) { session->switchSchool(school); };
    workspace.activity = activity_;
    workspace.destinations = destinations_;
    auto* window = new MainWindow(*context, runtime_, std::move(workspace), l10n_, this);
    replace(window, Content::workspace);
    // Without a reachable keyring the sign-in lasts for this run only; the person hears it once.
    const bool unremembered = session_.takeUnrememberedNotice();
    // Keys kept in our own file instead: told once where it is and how they move into a keyring,
    // and told again should they land in a file after a time in the keyring.
    const auto secretsFile = runtime_ ? runtime_->secretsFile() : std::nullopt;
    if (!secretsFile && defaults_) (void)defaults_->remove(secretsFileToldKey);
    std::optional<std::string> notice;
    if (secretsFile && defaults_ && !defaults_->boolean(secretsFileToldKey)) {
        (void)defaults_->set(secretsFileToldKey, DesktopCore::JSONValue(true));
        notice = l10n_.text("LOGIN.KEYS_IN_FILE", {{"path", secretsFile->string()}});
    } else if (unremembered) {
        notice = l10n_.text("LOGIN.NOT_REMEMBERED");
    }
    // The window makes its model in a task of its own; the notice waits for it.
    if (notice)
        connect(window, &MainWindow::workspaceCreated, window,
                [notice = std::move(*notice)](WorkspaceModel& workspace) { workspace.setNotice(notice); });
}

void RootView::setActivity(DesktopActivity* activity) { activity_ = activity; }

void RootView::replace(QWidget* widget, Content content)
{
    if (current_) {
        layout_->removeWidget(current_);
        current_->hide();
        current_->deleteLater();
    }
    current_ = widget;
    content_ = content;
    if (content != Content::workspace) identity_.clear();
    layout_->addWidget(widget);
    widget->show();
    Q_EMIT contentChanged();
}

} // namespace Korvane
