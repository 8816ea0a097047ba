// How the application sets up its session, runtime, translator and main window, and answers later copies.

#include "Korvane/App/KorvaneApp.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Activity/FreedesktopActivityPlatform.h"
#include "Korvane/App/AppDelegate.h"
#include "Korvane/App/AppMenuBar.h"
#include "Korvane/App/RootView.h"
#include "Korvane/App/SingleInstanceService.h"
#include "Korvane/App/StartAside.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Edition/ApplicationVersion.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Session/MinimumAppVersionGate.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsView.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Updates/MinimumVersionGated.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ApplicationStyle.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/SystemColourScheme.h"
#include "Korvane/Widgets/WindowFrameAutosave.h"
#include "Korvane/Workspace/StudentLessonsModel.h"

#include "DesktopCore/HttpClient.h"
#include "DesktopCore/Log.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace Korvane {

namespace {

// Whether a session in this phase is signing in or signed in, and so needs the local runtime.
bool needsRuntime(DesktopSession::Phase phase)
{
    using Phase = DesktopSession::Phase;
    return phase == Phase::signingIn || phase == Phase::accountCheck || phase == Phase::signedIn;
}

const DesktopCore::Logger& log()
{
    static const DesktopCore::Logger logger("Korvane", "Shell");
    return logger;
}

// The longest a screenshot run waits for the sign-in screen.
constexpr int screenshotLimitMilliseconds = 60'000;

DesktopSession::Services sessionServices(std::shared_ptr<DesktopCore::UserDefaults> defaults)
{
    DesktopSession::Services services;
    services.auth = configuredBackend()->auth();
    services.databases = [](std::optional<std::string> name) {
        return name ? firestore(std::string_view(*name)) : firestore();
    };
    services.functions = backendFunctions();
    services.http = std::make_shared<DesktopCore::HttpClient>();
    services.defaults = std::move(defaults);
    services.clock = DesktopCore::SystemClock::shared();
    services.openBrowser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The functions address of the backend in force: a local server has its own, never a cloud host.
    const auto brand = NativeBrand::current();
    const auto functions = functionsBaseURL();
    services.tenantListURL =
        functions.empty() ? brand.loginTenantsURL() : functions + "/listPublicLoginTenants?env=production";
    // A local server also serves the browser sign-in's pages.
    const QUrl base(QString::fromStdString(functions));
    const bool local = base.scheme() == QStringLiteral("http") &&
                       (base.host() == QStringLiteral("127.0.0.1") || base.host() == QStringLiteral("localhost"));
    services.webOrigin = local ? base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString().toStdString()
                               : brand.webAppURL();
    return services;
}

bool isLoginPhase(DesktopSession::Phase phase)
{
    return phase == DesktopSession::Phase::signedOut || phase == DesktopSession::Phase::accountCheck;
}

} // namespace

KorvaneApp::KorvaneApp(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

KorvaneApp::~KorvaneApp()
{
    if (window_) delete window_.data();
}

QString KorvaneApp::windowTitle()
{
    const auto name = DesktopBrand::current().productName();
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QStringLiteral(" Desktop");
}

std::optional<int> KorvaneApp::launch(std::shared_ptr<SingleInstanceService> instance)
{
    instance_ = std::move(instance);
    const auto brand = DesktopBrand::current();
    if (auto defaults = DesktopCore::UserDefaults::standard(brand.dataFolderName())) {
        defaults_ = *defaults;
    } else {
        log().error("no settings folder: {}", defaults.error().message());
    }
    // Texts read outside the translator (the backend's language fields, the chat table) follow the same setting.
    InterfaceLanguageSetting::setDefaults(defaults_);

    // The translator first: it settles the interface language and the writing direction.
    auto platform = std::make_shared<WidgetLanguagePlatform>([weak = std::weak_ptr(instance_)] {
        // The new copy must find no one listening, or it would hand itself to this one.
        if (auto held = weak.lock()) held->release();
    });
    TranslationLanguage::installShared(
        std::make_shared<TranslationLanguage>(defaults_, std::move(platform), TranslationCatalogs::shared()));
    l10n_ = &L10n::shared();

    delegate_ = std::make_unique<AppDelegate>(*this);
    const auto ready = delegate_->applicationWillFinishLaunching();
    // The backend's store is opened first, beside the symbol theme's reading: the style, and the message
    // box of a failed start, may ask Qt's icon loader, which the reading must have left by then.
    awaitSymbolTheme();
    applyAppearance();
    if (!ready) {
        fail(QString::fromStdString(ready.error()));
        return 1;
    }

    session_ = std::make_unique<DesktopSession>(sessionServices(defaults_));
    session_->browser().setActivator([this] { reopen(); });
    // Local copies of message files never outlive a session: emptied at start and at sign-out.
    const QString copies = TemporaryCopies::defaultFolder(QString::fromStdString(brand.dataFolderName()));
    TemporaryCopies(copies).clean();
    connect(session_.get(), &DesktopSession::phaseChanged, this, [this, copies] {
        if (session_->phase() != DesktopSession::Phase::signedOut) return;
        TemporaryCopies(copies).clean();
        // The settings models stay for a later sign-in, but hear nothing while nobody is signed in.
        SettingsModel::signedOut();
        // The library of the account that left stops: nothing of it runs under the next.
        AssistantsModel::signedOut();
        StudentLessonsCache::shared().signedOut();
    });
    // The local runtime's data key may ask the keyring something (a new account's keyring is made on
    // the first write): it is read once a sign-in needs it, never at a start nobody signs in at.
    connect(session_.get(), &DesktopSession::phaseChanged, this, [this] {
        if (needsRuntime(session_->phase())) startRuntime();
    });
    if (needsRuntime(session_->phase())) startRuntime();
    gate_ = std::make_unique<MinimumAppVersionGate>(firestore(), DesktopCore::SystemClock::shared(), applicationVersion());
    OAuthReturnInbox::shared().setActivator([this] { reopen(); });
    SettingsModel::setBrowserOpener([](const QUrl& address) { QDesktopServices::openUrl(address); });

    SettingsView::install({session_.get(), l10n_, defaults_, activity(), [this] { applyAppearance(); },
                             [this] { reopen(); }, configuredBackend()->appCheck(), &AppUpdater::shared(), gate_.get()});
    if (instance_) connect(instance_.get(), &SingleInstanceService::messageReceived, this, &KorvaneApp::receive);
    delegate_->applicationDidFinishLaunching();
    if (options_.screenshot) watchForScreenshot();
    makeWindow();

    if (!options_.urls.isEmpty()) delegate_->openURLs(options_.urls);
    return std::nullopt;
}

void KorvaneApp::startRuntime()
{
    // The data key may wait on a keyring's prompt: it is read beside the sign-in, and the runtime
    // (and with it the signed-in window) comes once it is there.
    if (runtimeStarted_) return;
    runtimeStarted_ = true;
    RuntimeHost::prepare(RuntimeHost::standardOptions(), this, [this](RuntimeHost::Options options) {
        if (runtime_) return;
        runtime_ = std::make_unique<RuntimeHost>(std::move(options));
        if (root_) root_->setRuntime(runtime_.get());
    });
}

void KorvaneApp::applyAppearance()
{
    QApplication::setStyle(applicationStyle());
    const auto stored = defaults_ ? defaults_->string(Appearance::storedKey) : std::nullopt;
    SystemColourScheme::shared().follow(stored.value_or("system"));
}

DesktopActivity* KorvaneApp::activity()
{
    // Made on first use, for the whole run: notifications and keep-awake over the session bus.
    if (!activity_) {
        const auto product = std::string(NativeBrand::current().productName());
        activity_ = new DesktopActivity(std::make_shared<FreedesktopActivityPlatform>(product), defaults_, *l10n_,
                                        DesktopCore::SystemClock::shared(), product, this);
    }
    return activity_;
}

void KorvaneApp::makeWindow()
{
    awaitFontConfiguration();
    auto* window = new QWidget;
    window->setObjectName(QString::fromLatin1(mainWindowName));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(windowTitle());
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(defaultWidth, defaultHeight);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // A required update covers the whole window: the gate builds the root view while it is open.
    MinimumVersionGated::Options gateOptions;
    gateOptions.productName = std::string(NativeBrand::current().productName());
    gateOptions.webAppURL = NativeBrand::current().webAppURL();
    auto* gated = new MinimumVersionGated(
        *gate_, AppUpdater::shared(),
        [this] {
            root_ = new RootView(*session_, runtime_.get(), *l10n_, defaults_, NativeBrand::current(),
                                 options_.destinations);
            if (!runtime_) root_->awaitRuntime();
            root_->setActivity(activity());
            connect(root_, &RootView::contentChanged, this, [this] {
                if (options_.screenshot && !grabbed_ && root_ && root_->content() == RootView::Content::login &&
                    isLoginPhase(session_->phase()))
                    QTimer::singleShot(0, this, [this] {
                        if (grabbed_ || !window_) return;
                        grabbed_ = true;
                        const auto saved = window_->grab().save(*options_.screenshot, "PNG");
                        if (!saved) std::fprintf(stderr, "korvane: cannot write %s\n", qPrintable(*options_.screenshot));
                        QCoreApplication::exit(saved ? 0 : 1);
                    });
            });
            return root_.data();
        },
        std::move(gateOptions), window);
    layout->addWidget(gated);
    layout->setMenuBar(new AppMenuBar(*l10n_, window));
    new WindowFrameAutosave(window, mainWindowName, defaults_);
    window->installEventFilter(this);
    window_ = window;
    window->show();
}

void KorvaneApp::watchForScreenshot()
{
    QTimer::singleShot(screenshotLimitMilliseconds, this, [this] {
        if (grabbed_) return;
        std::fprintf(stderr, "korvane: the sign-in screen did not appear\n");
        QCoreApplication::exit(2);
    });
}

bool KorvaneApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Paint:
            if (!painted_ && options_.quitAfterFirstPaint) {
                painted_ = true;
                QTimer::singleShot(0, this, [] {
                    std::printf("first paint\n");
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            }
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            QTimer::singleShot(0, this, [this] {
                if (delegate_) delegate_->followVisibility();
            });
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void KorvaneApp::reopen()
{
    if (!window_) makeWindow();
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void KorvaneApp::receive(const QString& message)
{
    if (message == QStringLiteral("reopen")) {
        reopen();
        return;
    }
    if (const auto address = SingleInstanceService::openedAddress(message)) {
        delegate_->openURLs({*address});
        return;
    }
    log().info("ignored a message from another copy of the application");
}

void KorvaneApp::fail(const QString& reason)
{
    log().error("cannot start: {}", reason.toStdString());
    std::fprintf(stderr, "korvane: cannot start: %s\n", qPrintable(reason));
    if (options_.screenshot || options_.quitAfterFirstPaint) return;
    QMessageBox::critical(nullptr, windowTitle(), reason);
}

} // namespace Korvane
