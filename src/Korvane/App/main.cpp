#include "Korvane/Admin/Accounts/AdminAccountsTable.h"
#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/AiSettings/ModelSettingsScreen.h"
#include "Korvane/Admin/AiSettings/PromptsScreen.h"
#include "Korvane/Admin/AiSettings/ToolsScreen.h"
#include "Korvane/Admin/Assistants/AssistantsAdminScreen.h"
#include "Korvane/Admin/Billing/InvoiceAdminScreen.h"
#include "Korvane/Admin/Billing/PrepaymentScreen.h"
#include "Korvane/Admin/Branding/BrandingScreen.h"
#include "Korvane/Admin/Budget/BudgetScreen.h"
#include "Korvane/Admin/CodingApi/CodingApiScreen.h"
#include "Korvane/Admin/Content/News/NewsAdminScreen.h"
#include "Korvane/Admin/Content/Videos/VideoLibraryScreen.h"
#include "Korvane/Admin/DocumentTemplates/TemplatesScreen.h"
#include "Korvane/Admin/Insights/AdminInsightsScreen.h"
#include "Korvane/Admin/Invoices/InvoiceScreen.h"
#include "Korvane/Admin/Knowledge/CentralKnowledgeScreen.h"
#include "Korvane/Admin/Lessons/LessonsScreen.h"
#include "Korvane/Admin/Logbook/LogbookScreen.h"
#include "Korvane/Admin/Onboarding/OnboardingScreen.h"
#include "Korvane/Admin/Organisation/AdminOrganizationView.h"
#include "Korvane/Admin/Policy/AccessTimesScreen.h"
#include "Korvane/Admin/Policy/AiPolicyScreen.h"
#include "Korvane/Admin/Policy/ChatReportScreen.h"
#include "Korvane/Admin/Policy/FeaturesScreen.h"
#include "Korvane/Admin/Policy/PrivacyScreens.h"
#include "Korvane/Admin/SchoolData/AdminLessonGroupsView.h"
#include "Korvane/Admin/Tenants/AdminTenantsList.h"
#include "Korvane/Admin/Usage/UsageScreen.h"
#include "Korvane/App/GraphicsStart.h"
#include "Korvane/App/KorvaneApp.h"
#include "Korvane/App/SingleInstanceService.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Media/MediaAdapters.h"
#include "Korvane/Pdf/HTMLPDFRenderer.h"
#include "Korvane/Runtime/DataKeyLoader.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Transcription/TranscriptionScreen.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopCore/Log.h"
#include "DesktopCore/MainQueue.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM (a logout, a service manager) ends the event loop as quitting does, so `aboutToQuit`
// runs and a recording in progress is sealed and kept. The handler only writes one byte.
void quitOnTermination()
{
    static int wake[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wake) != 0) return;
    struct sigaction action{};
    action.sa_handler = [](int) {
        const char byte = 1;
        (void)!::write(wake[0], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0) return;
    auto* notifier = new QSocketNotifier(wake[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        while (::read(wake[1], &byte, 1) > 0) {}
        DesktopCore::Logger("Korvane", "Shell").info("terminated: quitting");
        QCoreApplication::quit();
    });
}

// The one running copy for this user and edition; none (every copy on its own) without a run-time folder.
std::shared_ptr<Korvane::SingleInstanceService> instanceEndpoint()
{
    const auto runtime = Korvane::SingleInstanceService::runtimeFolder();
    if (!runtime) {
        DesktopCore::Logger("Korvane", "Shell").info("no XDG_RUNTIME_DIR: other copies of the application are not found");
        return nullptr;
    }
    auto path = Korvane::SingleInstanceService::endpoint(*runtime, Korvane::DesktopBrand::current().dataFolderName());
    if (!path) {
        DesktopCore::Logger("Korvane", "Shell").error("no instance socket: {}", path.error().message);
        return nullptr;
    }
    return std::make_shared<Korvane::SingleInstanceService>(std::move(*path));
}

} // namespace

int main(int argc, char** argv)
{
    Korvane::HTMLPDFRenderer::registerScheme();
    Korvane::startWithoutOpenGL();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvane"));
    QApplication::setApplicationDisplayName(Korvane::KorvaneApp::windowTitle());
    QApplication::setDesktopFileName(QStringLiteral("korvane"));
    Korvane::installSymbolTheme();
    quitOnTermination();
    // Work the core modules hand to the UI thread runs in the event loop; none once the loop is gone.
    DesktopCore::setMainQueue([](std::function<void()> work) {
        if (auto* instance = QCoreApplication::instance())
            QMetaObject::invokeMethod(instance, std::move(work), Qt::QueuedConnection);
    });

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window to a PNG file once the sign-in screen shows, then quit."),
                                        QStringLiteral("file"));
    const QCommandLineOption firstPaint(QStringLiteral("quit-after-first-paint"),
                                        QStringLiteral("Print \"first paint\" once the window has painted, then quit."));
    parser.addOption(screenshot);
    parser.addOption(firstPaint);
    parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("Addresses to open (sign-in returns)."));
    parser.process(application);

    Korvane::KorvaneApp::Options options;
    if (parser.isSet(screenshot)) options.screenshot = parser.value(screenshot);
    options.quitAfterFirstPaint = parser.isSet(firstPaint);
    options.urls = parser.positionalArguments();
    // The administration console lives in its own library: the window shows it through this registry.
    auto destinations = std::make_shared<Korvane::DestinationRegistry>();
    auto console = std::make_shared<Korvane::Admin::AdminConsoleDestination>();
    // Console routes whose screens live in other targets are registered here, one line each.
    Korvane::Admin::registerCentralKnowledge(*console);
    Korvane::Admin::registerOrganisationScreens(*console);
    Korvane::Admin::registerSchoolDataScreens(*console);
    Korvane::Admin::registerTenantScreens(*console);
    Korvane::Admin::registerAccounts(*console);
    Korvane::Admin::registerAiPolicy(*console);
    Korvane::Admin::registerFeatures(*console);
    Korvane::Admin::registerAccessTimes(*console);
    Korvane::Admin::registerPrivacyScreens(*console);
    Korvane::Admin::registerChatReport(*console);
    Korvane::Admin::registerInsights(*console);
    Korvane::Admin::registerNewsAdministration(*console);
    Korvane::Admin::registerVideoLibrary(*console);
    Korvane::Admin::registerModelSettings(*console);
    Korvane::Admin::registerPrompts(*console);
    Korvane::Admin::registerTools(*console);
    Korvane::Admin::registerOnboarding(*console);
    Korvane::Admin::registerAssistantsAdmin(*console);
    Korvane::Admin::registerBranding(*console);
    Korvane::Admin::registerDocumentTemplates(*console);
    Korvane::Admin::registerCodingApi(*console);
    Korvane::Admin::registerInvoiceProcessing(*console);
    Korvane::Admin::registerAdminLessons(*console);
    Korvane::Admin::registerBudget(*console);
    Korvane::Admin::registerLogbook(*console);
    Korvane::Admin::registerUsage(*console);
    Korvane::Admin::registerInvoiceAdmin(*console);
    Korvane::Admin::registerPrepayment(*console);
    destinations->add(console);
    destinations->add(std::make_shared<Korvane::TranscriptionDestination>(
        Korvane::RuntimeHost::dataDirectory() / "recordings", [] -> std::optional<Korvane::LocalRecordingStore::Key> {
            // The runtime's own local data key, read (bounded) from the Secret Service.
            const auto runtime = Korvane::RuntimeHost::standardOptions();
            auto key = Korvane::loadDataKeyWithin(runtime.secrets, runtime.keychainService,
                                                  std::string(Korvane::RuntimeHost::dataKeyAccount), runtime.dataDirectory,
                                                  *DesktopCore::SystemClock::shared(), runtime.keychainTimeout);
            if (!key) return std::nullopt;
            return *key;
        }));
    options.destinations = std::move(destinations);
    // Dictation and reading aloud take the platform's media libraries through these adapters.
    Korvane::setMediaServices(Korvane::platformMediaServices());

    auto instance = instanceEndpoint();
    if (instance) {
        QStringList messages;
        for (const auto& url : options.urls)
            messages.append(QStringLiteral("open ") + url);
        if (messages.isEmpty()) messages.append(QStringLiteral("reopen"));
        const auto role = instance->start(messages);
        if (!role) {
            DesktopCore::Logger("Korvane", "Shell").error("running alone: {}", role.error().message);
            instance.reset();
        } else if (*role == Korvane::SingleInstanceService::Role::forwarded) {
            return 0;
        }
    }

    Korvane::KorvaneApp app(std::move(options));
    if (const auto status = app.launch(instance)) return *status;
    return QApplication::exec();
}
