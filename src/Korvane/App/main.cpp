// The program's start: the process setup, the single running copy and the application's run.

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/App/AllocatorStart.h"
#include "Korvane/App/ConsoleScreens.h"
#include "Korvane/App/GraphicsStart.h"
#include "Korvane/App/KorvaneApp.h"
#include "Korvane/App/SessionBusStart.h"
#include "Korvane/App/SingleInstanceService.h"
#include "Korvane/App/StartAside.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Media/MediaAdapters.h"
#include "Korvane/Runtime/DataKeyLoader.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Transcription/TranscriptionScreen.h"
#include "Korvane/Widgets/CursorBlinkPause.h"
#include "Korvane/Widgets/ReadableFileDialogs.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopCore/Log.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM (a logout, a service manager) ends the event loop, so `aboutToQuit` runs and a recording
// in progress is sealed and kept. The handler only writes one byte. It exits rather than quits: a quit
// first asks the windows to close, and a signed-in window with its first-start sheet open refused,
// which left the program running after a logout.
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
        QCoreApplication::exit(0);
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

int run(int argc, char** argv)
{
    Korvane::limitAllocatorArenas();
    Korvane::findSessionBusWithoutLaunching();
    Korvane::startWithoutOpenGL();
    Korvane::shareOpenGLContexts();
    // After the environment is settled above: its threads read it.
    Korvane::StartAside aside;
    QApplication application(argc, argv);
    Korvane::FontDatabaseAside fontDatabase;
    QApplication::setApplicationName(QStringLiteral("korvane"));
    QApplication::setApplicationDisplayName(Korvane::KorvaneApp::windowTitle());
    QApplication::setDesktopFileName(QStringLiteral("korvane"));
    const Korvane::SymbolThemeAside symbolTheme;
    quitOnTermination();
    // Without it an idle window woke twice a second to blink the focused field's cursor.
    const Korvane::CursorBlinkPause blinkPause(application);
    const Korvane::ReadableFileDialogs fileDialogs(application);
    // Besides standard error, the log goes to a file in the edition's data folder, where it outlives the session.
    if (auto file = DesktopCore::Log::addFileSink(Korvane::DesktopBrand::current().dataFolderName()); !file)
        DesktopCore::Logger("Korvane", "Shell").error("no log file: {}", file.error().message());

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
    // The parser ends the program itself after the help or a wrong option, through std::exit: the
    // start's threads must have ended by then, or their thread objects end it with an abort.
    if (!parser.parse(QCoreApplication::arguments()) || parser.isSet(QStringLiteral("help")) ||
        parser.isSet(QStringLiteral("help-all"))) {
        Korvane::awaitSymbolTheme();
        fontDatabase.wait();
        aside.wait();
        parser.process(application);
    }

    Korvane::KorvaneApp::Options options;
    if (parser.isSet(screenshot)) options.screenshot = parser.value(screenshot);
    options.quitAfterFirstPaint = parser.isSet(firstPaint);
    options.urls = parser.positionalArguments();
    // The administration console lives in its own library: the window shows it through this registry.
    auto destinations = std::make_shared<Korvane::DestinationRegistry>();
    auto console = std::make_shared<Korvane::Admin::AdminConsoleDestination>();
    Korvane::Admin::registerConsoleScreens(*console);
    destinations->add(console);
    auto transcription = std::make_shared<Korvane::TranscriptionDestination>(
        Korvane::RuntimeHost::dataDirectory() / "recordings", [] -> std::optional<Korvane::LocalRecordingStore::Key> {
            // The runtime's own local data key, read (bounded) from the Secret Service.
            const auto runtime = Korvane::RuntimeHost::standardOptions();
            auto key = Korvane::loadDataKeyWithin(runtime.secrets, runtime.keychainService,
                                                  std::string(Korvane::RuntimeHost::dataKeyAccount), runtime.dataDirectory,
                                                  *DesktopCore::SystemClock::shared(), runtime.keychainTimeout);
            if (!key) return std::nullopt;
            return *key;
        });
    // A recording is transcribed in the language the account prefers.
    transcription->setLanguagePreference([](const Korvane::SignedInContext& context) -> std::optional<std::string> {
        const auto& account = Korvane::SettingsModel::shared(context).account();
        const auto found = account.find("languagePreference");
        const auto* text = found == account.end() ? nullptr : found->second.stringValue();
        return text ? std::optional(*text) : std::nullopt;
    });
    destinations->add(std::move(transcription));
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

} // namespace

int main(int argc, char** argv)
{
    const int status = run(argc, argv);
    // The window, the runtime and its stores are closed by now. A data-key read still waiting on the
    // Secret Service (or reading its file) must not meet the program's static destructors on its own
    // thread: the process ends here without them. Its file writes are whole renames, so nothing is left
    // half-written.
    if (Korvane::dataKeyLoadsRunning() > 0) {
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    return status;
}
