// How the self-updater checks the release manifest, downloads and verifies a release and opens its installer.

#include "Korvane/Updates/AppUpdater.h"

#include "Korvane/Backend/ModelThreads.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/Update/UpdateStatement.h"
#include "DesktopCore/Update/UpdateVersions.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Edition/ApplicationVersion.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Localisation/L10n.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Korvane {

using DesktopCore::UpdateError;

namespace {

// How long the desktop's opener has to answer before it counts as having handed the file on.
constexpr int openerAnswerMilliseconds = 10'000;

const DesktopCore::Logger& logger()
{
    static const DesktopCore::Logger instance("Korvane", "Updates");
    return instance;
}

std::string statusMessage(std::string_view prefix, int status) { return fmt::format("{} ({}).", prefix, status); }

constexpr std::string_view checkFailed = "Versiecontrole mislukt";
constexpr std::string_view downloadFailed = "Downloaden van de update is mislukt";
constexpr std::string_view checksumMismatch = "De checksum van de gedownloade update klopt niet.";
constexpr std::string_view noPublisher =
    "Deze app heeft geen uitgever in zijn handtekening; een update kan niet worden gecontroleerd.";

// "^[A-Za-z0-9][A-Za-z0-9._-]*\.<extension>$", case-sensitive.
bool isKeptFileName(std::string_view name, std::string_view extension)
{
    const std::string suffix = "." + std::string(extension);
    const auto isPlain = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    return name.size() > suffix.size() && name.ends_with(suffix) && isPlain(name.front()) &&
           std::ranges::all_of(name.substr(0, name.size() - suffix.size()),
                               [&](char c) { return isPlain(c) || c == '.' || c == '_' || c == '-'; });
}

std::string fileNameFor(std::string_view url, std::string_view extension)
{
    const std::string_view last = url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1);
    return isKeptFileName(last, extension) ? std::string(last) : "update." + std::string(extension);
}

std::filesystem::path temporaryBase(const std::filesystem::path& configured)
{
    if (!configured.empty()) return configured;
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : base;
}

void removeQuietly(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

} // namespace

struct AppUpdater::InstallFailure {
    enum class Kind { cancelled, message, verification, busy };
    Kind kind = Kind::message;
    std::string message;
};

struct AppUpdater::Downloaded {
    std::filesystem::path folder;
    std::filesystem::path archive;
    std::string version;
};

struct AppUpdater::Schedule {
    DesktopCore::CancellationToken token;
    std::thread thread;
    ~Schedule()
    {
        token.cancel();
        if (thread.joinable()) thread.join();
    }
};

AppUpdater::AppUpdater(Environment environment, QObject* parent) : QObject(parent), environment_(std::move(environment))
{
    if (!environment_.clock) environment_.clock = DesktopCore::BootClock::shared();
    if (!environment_.http) environment_.http = std::make_shared<DesktopCore::HttpClient>();
    if (!environment_.runningVersion) environment_.runningVersion = [] { return std::string("0"); };
    if (!environment_.updatePolicy) environment_.updatePolicy = [] { return ManagedPolicy::UpdateMode::notify; };
    if (!environment_.text) environment_.text = [](std::string_view key, const TranslationParameters&) { return std::string(key); };
}

AppUpdater::~AppUpdater()
{
    if (download_) download_->cancel();
    lifetime_.cancel();
    // Joined here, while the object is whole: the loop posts to it until it ends.
    schedule_.reset();
}

AppUpdater& AppUpdater::shared()
{
    static AppUpdater* const instance = new AppUpdater(Environment::standard());
    return *instance;
}

AppUpdater::Environment AppUpdater::Environment::standard()
{
    Environment environment;
    environment.clock = DesktopCore::BootClock::shared();
    environment.http = std::make_shared<DesktopCore::HttpClient>();
    const DesktopBrand brand = DesktopBrand::current();
    if (auto defaults = DesktopCore::UserDefaults::standard(brand.dataFolderName())) environment.defaults = *defaults;
    environment.runningVersion = [] { return appShortVersion(); };
    if (const auto settings = EditionSettings::read(EditionSettings::installedFile()); settings && *settings) {
        if (const auto& config = (*settings)->firebaseConfig(brand); config && !config->storageBucket.empty())
            environment.updateFolder = "https://" + storageHost() + "/" + config->storageBucket + "/desktop/";
    }
    environment.updatePolicy = [] { return ManagedPolicy::current().updates; };
    std::error_code error;
    environment.program = std::filesystem::canonical("/proc/self/exe", error);
    const auto prefix = DesktopCore::installationPrefix();
    environment.installationPrefix = std::filesystem::weakly_canonical(prefix, error);
    if (error) environment.installationPrefix = prefix;
    if (const char* value = std::getenv(updateChecksVariableName.data())) environment.updateChecksVariable = value;
    environment.text = [](std::string_view key, const TranslationParameters& parameters) {
        return L10n::shared().text(key, parameters);
    };
    environment.applicationIdentifier = ApplicationInfo::read(ApplicationInfo::installedFile()).bundleIdentifier();
    environment.publisherKey = DesktopCore::PublisherKey::installed();
    // The desktop's default handler for the archive; nothing replaces the installation in place.
    environment.openFile = [](const std::filesystem::path& file) { return openWithDesktop(file); };
    environment.terminate = [] { QCoreApplication::quit(); };
    return environment;
}

std::string AppUpdater::text(std::string_view key, const TranslationParameters& parameters) const
{
    return environment_.text(key, parameters);
}

void AppUpdater::setState(State state)
{
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged();
}

void AppUpdater::setLatestVersion(std::optional<std::string> version)
{
    if (latestVersion_ == version) return;
    latestVersion_ = std::move(version);
    Q_EMIT latestVersionChanged();
}

void AppUpdater::setReleaseDate(std::optional<std::string> date)
{
    if (releaseDate_ == date) return;
    releaseDate_ = std::move(date);
    Q_EMIT releaseDateChanged();
}

void AppUpdater::setProgress(std::optional<double> progress)
{
    if (progress_ == progress) return;
    progress_ = progress;
    Q_EMIT progressChanged();
}

void AppUpdater::setError(std::optional<std::string> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
}

void AppUpdater::setInstallationVerified(bool verified)
{
    if (installationVerified_ == verified) return;
    installationVerified_ = verified;
    Q_EMIT installationVerifiedChanged();
}

void AppUpdater::setDismissedVersion(std::optional<std::string> version)
{
    if (dismissedVersion_ == version) return;
    dismissedVersion_ = std::move(version);
    Q_EMIT dismissedVersionChanged();
}

void AppUpdater::setIsBusy(std::function<bool()> isBusy)
{
    isBusy_ = std::move(isBusy);
    Q_EMIT isBusyChanged();
}

bool AppUpdater::automaticChecksAllowed(const std::filesystem::path& program, const std::filesystem::path& prefix,
                                        const std::optional<std::string>& variable)
{
    return (!program.empty() && !prefix.empty() && DesktopCore::isInsidePrefix(program, prefix)) || variable == "1";
}

void AppUpdater::start(std::function<bool()> isOffline)
{
    if (environment_.defaults) {
        if (const auto pending = environment_.defaults->string(pendingVersionKey)) {
            if (DesktopCore::compareVersions(runningVersion(), *pending) < 0) {
                // The installer was opened, but the new version never started.
                setLatestVersion(*pending);
                setError(text("LOCAL.DESKTOP.UPDATE.ERROR"));
                setState(State::error);
            } else {
                setInstallationVerified(true);
                (void)environment_.defaults->remove(pendingVersionKey);
            }
        }
    }
    if (!automaticChecksAllowed(environment_.program, environment_.installationPrefix, environment_.updateChecksVariable)) {
        setState(State::disabled);
        return;
    }
    schedule_.reset();
    schedule_ = std::make_unique<Schedule>();
    schedule_->thread = std::thread([this, clock = environment_.clock, token = schedule_->token,
                                     policy = environment_.updatePolicy, isOffline = std::move(isOffline)] {
        // A cancelled first wait is no error: the loop below ends at its test.
        clock->sleepFor(firstCheckDelay, token);
        while (!token.isCancelled()) {
            struct Tick {
                std::mutex mutex;
                std::condition_variable finished;
                bool done = false;
            };
            auto tick = std::make_shared<Tick>();
            const auto finish = [tick] {
                std::lock_guard lock(tick->mutex);
                tick->done = true;
                tick->finished.notify_all();
            };
            // This thread is joined before the object goes, so `this` is alive here; a posted
            // call that arrives after it went is dropped by Qt.
            QMetaObject::invokeMethod(
                this,
                [this, finish, policy, isOffline] {
                    if (policy() == ManagedPolicy::UpdateMode::notify && !(isOffline && isOffline()))
                        check(false, finish);
                    else
                        finish();
                },
                Qt::QueuedConnection);
            {
                auto wake = token.onCancel([tick] {
                    std::lock_guard lock(tick->mutex);
                    tick->finished.notify_all();
                });
                std::unique_lock lock(tick->mutex);
                tick->finished.wait(lock, [&] { return tick->done || token.isCancelled(); });
            }
            if (token.isCancelled()) break;
            clock->sleepFor(checkInterval, token);
        }
    });
}

void AppUpdater::check(bool userInitiated, std::function<void()> done)
{
    if (state_ == State::downloading) {
        if (done) done();
        return;
    }
    if (userInitiated) setDismissedVersion(std::nullopt);
    QThreadPool::globalInstance()->start([self = QPointer<AppUpdater>(this), environment = environment_,
                                          done = std::move(done)]() mutable {
        auto outcome = [&]() -> std::expected<DesktopCore::UpdateManifest, UpdateError> {
            // A build without an update address has no server to ask, so no HTTP answer either.
            if (environment.updateFolder.empty()) return std::unexpected(UpdateError{statusMessage(checkFailed, 0)});
            DesktopCore::HttpRequest request;
            request.url = environment.updateFolder + "version.json";
            // Neither a local nor a remote cache may answer: a new release is seen at the next check.
            request.headers = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
            request.timeout = std::chrono::milliseconds::zero();
            request.stallTimeout = std::chrono::seconds(15);
            request.maxResponseBytes = 1024 * 1024;
            request.certificateAuthorities = environment.certificateAuthorities;
            const auto reply = environment.http->send(request);
            if (!reply) {
                if (reply.error().failure == DesktopCore::HttpFailure::redirect)
                    return std::unexpected(UpdateError{statusMessage(checkFailed, reply.error().status)});
                logger().notice("the update server did not answer: {}", reply.error().message);
                return std::unexpected(UpdateError{reply.error().message});
            }
            if (reply->status != 200) return std::unexpected(UpdateError{statusMessage(checkFailed, reply->status)});
            return DesktopCore::UpdateManifest::parse(reply->body, environment.updateFolder, environment.architecture,
                                                      environment.platform);
        }();
        onMainThread(std::move(self), [outcome = std::move(outcome), done = std::move(done)](AppUpdater& updater) mutable {
            updater.finishCheck(std::move(outcome));
            if (done) done();
        });
    });
}

void AppUpdater::finishCheck(std::expected<DesktopCore::UpdateManifest, UpdateError> outcome)
{
    // A download that began while the manifest was read owns the state now.
    if (state_ == State::downloading) return;
    if (!outcome) {
        setError(outcome.error().message);
        setState(State::error);
        return;
    }
    setLatestVersion(outcome->version);
    setReleaseDate(outcome->releaseDate);
    release_ = Release{outcome->url, outcome->sha512, outcome->size};
    setState(DesktopCore::compareVersions(outcome->version, runningVersion()) > 0 ? State::available : State::upToDate);
    setError(std::nullopt);
}

std::optional<AppUpdater::Alert> AppUpdater::menuAlert(std::string_view productName) const
{
    if (state_ == State::error) return Alert{true, text("DESKTOP_PREMIUM.CHECK_UPDATES"), error_.value_or("")};
    if (state_ == State::upToDate)
        return Alert{false,
                     text("NATIVE.UPDATE.UP_TO_DATE", {{"name", std::string(productName) + " Desktop"}, {"version", runningVersion()}}),
                     ""};
    return std::nullopt;
}

void AppUpdater::checkFromMenu(std::function<void(const Alert&)> present, std::string_view productName)
{
    check(true, [self = QPointer<AppUpdater>(this), present = std::move(present), name = std::string(productName)] {
        if (!self) return;
        if (const auto alert = self->menuAlert(name); alert && present) present(*alert);
    });
}

bool AppUpdater::showsCard(State state, const std::optional<std::string>& latest, const std::optional<std::string>& dismissed)
{
    switch (state) {
    case State::downloading: return true;
    case State::available:
    case State::installerOpened: return latest != dismissed;
    case State::error: return latest.has_value() && latest != dismissed;
    case State::idle:
    case State::disabled:
    case State::upToDate: return false;
    }
    return false;
}

namespace {

struct DownloadContext {
    AppUpdater::Environment environment;
    AppUpdater::Release release;
    std::string version;
    std::string runningVersion;
    std::filesystem::path folder;
    DesktopCore::CancellationToken token;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

void AppUpdater::downloadAndInstall()
{
    if (!release_ || (state_ != State::available && state_ != State::error) || !latestVersion_ ||
        DesktopCore::compareVersions(*latestVersion_, runningVersion()) <= 0)
        return;
    if (isBusy()) {
        setError(text("DESKTOP_PREMIUM.UPDATE_BUSY"));
        setState(State::error);
        return;
    }
    setState(State::downloading);
    setProgress(std::nullopt);
    DesktopCore::CancellationToken token = lifetime_.child();
    download_ = token;
    DownloadContext context{environment_, *release_, *latestVersion_, runningVersion(),
                            temporaryBase(environment_.temporaryFolder) /
                                ("desktop-app-update-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()),
                            token};
    QThreadPool::globalInstance()->start([self = QPointer<AppUpdater>(this), context = std::move(context)]() mutable {
        auto publish = [&](std::optional<double> value) {
            onMainThread(self, [value, token = context.token](AppUpdater& updater) {
                if (!token.isCancelled() && updater.state() == State::downloading) updater.setProgress(value);
            });
        };
        auto outcome = [&]() -> std::expected<Downloaded, InstallFailure> {
            const auto& environment = context.environment;
            const auto& release = context.release;
            if (mkdir(context.folder.parent_path().c_str(), 0700) != 0 && errno != EEXIST)
                return std::unexpected(InstallFailure{InstallFailure::Kind::message, std::strerror(errno)});
            if (mkdir(context.folder.c_str(), 0700) != 0)
                return std::unexpected(InstallFailure{InstallFailure::Kind::message, std::strerror(errno)});
            const auto archive = context.folder / fileNameFor(release.url, environment.platform.fileExtension);
            const int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            std::unique_ptr<std::FILE, FileCloser> file(fd >= 0 ? fdopen(fd, "wb") : nullptr);
            if (!file) return std::unexpected(InstallFailure{InstallFailure::Kind::message, std::strerror(errno)});

            DesktopCore::SHA512Hasher hasher;
            std::string buffer;
            buffer.reserve(static_cast<std::size_t>(bufferSize));
            std::int64_t received = 0;
            std::int64_t contentLength = 0;
            std::optional<InstallFailure> stopped;
            const auto write = [&](std::string_view bytes) {
                hasher.update(bytes);
                if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
                    stopped = InstallFailure{InstallFailure::Kind::message, std::strerror(errno)};
                    return false;
                }
                return true;
            };
            DesktopCore::HttpRequest request;
            request.url = release.url;
            request.timeout = std::chrono::milliseconds::zero();
            request.stallTimeout = std::chrono::seconds(1800);
            request.maxResponseBytes = environment.maximumDownloadSize + bufferSize;
            request.certificateAuthorities = environment.certificateAuthorities;
            request.downloadProgress = [&](std::int64_t, std::int64_t total) { contentLength = total; };
            const auto reply = environment.http->send(
                request,
                [&](std::string_view chunk) {
                    while (!chunk.empty()) {
                        const auto take = std::min(chunk.size(), static_cast<std::size_t>(bufferSize) - buffer.size());
                        buffer.append(chunk.substr(0, take));
                        chunk.remove_prefix(take);
                        if (buffer.size() < static_cast<std::size_t>(bufferSize)) continue;
                        if (context.token.isCancelled()) {
                            stopped = InstallFailure{InstallFailure::Kind::cancelled, {}};
                            return false;
                        }
                        if (!write(buffer)) return false;
                        received += static_cast<std::int64_t>(buffer.size());
                        buffer.clear();
                        if (received > environment.maximumDownloadSize) {
                            stopped = InstallFailure{InstallFailure::Kind::message,
                                                     std::string(DesktopCore::UpdateMessages::tooLarge)};
                            return false;
                        }
                        const std::int64_t expected = release.size ? *release.size : contentLength;
                        if (expected >= 1) publish(static_cast<double>(received) / static_cast<double>(expected));
                    }
                    return true;
                },
                context.token);
            if (stopped) return std::unexpected(*stopped);
            if (!reply) {
                if (reply.error().failure == DesktopCore::HttpFailure::cancelled)
                    return std::unexpected(InstallFailure{InstallFailure::Kind::cancelled, {}});
                if (reply.error().failure == DesktopCore::HttpFailure::redirect)
                    return std::unexpected(InstallFailure{InstallFailure::Kind::message, statusMessage(downloadFailed, reply.error().status)});
                // An announced length past the limit is refused before the first byte.
                if (reply.error().failure == DesktopCore::HttpFailure::tooLarge)
                    return std::unexpected(
                        InstallFailure{InstallFailure::Kind::message, std::string(DesktopCore::UpdateMessages::tooLarge)});
                return std::unexpected(InstallFailure{InstallFailure::Kind::message, reply.error().message});
            }
            if (reply->status != 200)
                return std::unexpected(InstallFailure{InstallFailure::Kind::message, statusMessage(downloadFailed, reply->status)});
            // The last part, shorter than the buffer, counts against neither the limit nor progress.
            if (!write(buffer)) return std::unexpected(*stopped);
            if (hasher.finishHex() != release.sha512)
                return std::unexpected(InstallFailure{InstallFailure::Kind::message, std::string(checksumMismatch)});
            if (std::fclose(file.release()) != 0)
                return std::unexpected(InstallFailure{InstallFailure::Kind::message, std::strerror(errno)});

            // The signed statement beside the archive, under the same rules.
            DesktopCore::HttpRequest statementRequest;
            statementRequest.url = release.url + std::string(DesktopCore::UpdateStatement::fileSuffix);
            statementRequest.timeout = std::chrono::milliseconds::zero();
            statementRequest.stallTimeout = std::chrono::seconds(1800);
            statementRequest.maxResponseBytes = DesktopCore::UpdateStatement::maximumFileSize;
            statementRequest.certificateAuthorities = environment.certificateAuthorities;
            const auto statement = environment.http->send(statementRequest, context.token);
            if (!statement) {
                if (statement.error().failure == DesktopCore::HttpFailure::cancelled)
                    return std::unexpected(InstallFailure{InstallFailure::Kind::cancelled, {}});
                if (statement.error().failure == DesktopCore::HttpFailure::redirect)
                    return std::unexpected(
                        InstallFailure{InstallFailure::Kind::message, statusMessage(downloadFailed, statement.error().status)});
                return std::unexpected(InstallFailure{InstallFailure::Kind::message, statement.error().message});
            }
            if (statement->status != 200)
                return std::unexpected(InstallFailure{InstallFailure::Kind::message, statusMessage(downloadFailed, statement->status)});
            const auto statementFile = archive.string() + std::string(DesktopCore::UpdateStatement::fileSuffix);
            {
                std::unique_ptr<std::FILE, FileCloser> output(std::fopen(statementFile.c_str(), "wbx"));
                if (!output || std::fwrite(statement->body.data(), 1, statement->body.size(), output.get()) !=
                                   statement->body.size())
                    return std::unexpected(InstallFailure{InstallFailure::Kind::message, std::strerror(errno)});
            }
            if (auto marked = DesktopCore::UpdateVerifier::markAsDownload(archive, release.url); !marked)
                return std::unexpected(InstallFailure{InstallFailure::Kind::message, marked.error().message});

            if (context.token.isCancelled()) return std::unexpected(InstallFailure{InstallFailure::Kind::cancelled, {}});
            publish(std::nullopt);
            if (!environment.publisherKey)
                return std::unexpected(InstallFailure{InstallFailure::Kind::verification, std::string(noPublisher)});
            DesktopCore::UpdateVerifier verifier(environment.publisherKey->teamIdentifier(), environment.applicationIdentifier,
                                                 context.runningVersion, context.version, environment.publisherKey);
            verifier.platform = environment.platform;
            verifier.temporaryFolder = temporaryBase(environment.temporaryFolder);
            verifier.unpack = environment.unpack;
            if (auto verified = verifier.verify(archive, statementFile); !verified)
                return std::unexpected(InstallFailure{InstallFailure::Kind::verification, verified.error().message});
            return Downloaded{context.folder, archive, context.version};
        }();
        if (!outcome) removeQuietly(context.folder);
        onMainThread(std::move(self), [outcome = std::move(outcome)](AppUpdater& updater) mutable {
            updater.finishDownload(std::move(outcome));
        });
    });
}

void AppUpdater::finishDownload(std::expected<Downloaded, InstallFailure> outcome)
{
    if (!outcome) return failInstall(outcome.error(), std::nullopt);
    if (download_ && download_->isCancelled()) return failInstall({InstallFailure::Kind::cancelled, {}}, outcome->folder);
    if (isBusy()) return failInstall({InstallFailure::Kind::busy, {}}, outcome->folder);
    // The opener is waited for off the main thread: the window keeps answering meanwhile.
    QThreadPool::globalInstance()->start([self = QPointer<AppUpdater>(this), open = environment_.openFile,
                                          downloaded = *outcome] {
        const auto opened = open ? open(downloaded.archive) : std::expected<void, std::string>(std::unexpected("no opener"));
        onMainThread(self, [downloaded, opened](AppUpdater& updater) { updater.finishOpening(downloaded, opened); });
    });
}

void AppUpdater::finishOpening(const Downloaded& downloaded, const std::expected<void, std::string>& opened)
{
    if (!opened) return failInstall({InstallFailure::Kind::message, opened.error()}, downloaded.folder);

    if (environment_.defaults) (void)environment_.defaults->set(pendingVersionKey, DesktopCore::JSONValue(downloaded.version));
    download_.reset();
    setState(State::installerOpened);
    setProgress(std::nullopt);
    QThreadPool::globalInstance()->start([self = QPointer<AppUpdater>(this), clock = environment_.clock, lifetime = lifetime_] {
        // A cancelled wait changes nothing; only the updater going away stops the quit.
        clock->sleepFor(quitDelay, lifetime);
        if (lifetime.isCancelled()) return;
        onMainThread(self, [](AppUpdater& updater) {
            if (!updater.isBusy() && updater.environment_.terminate) updater.environment_.terminate();
        });
    });
}

void AppUpdater::failInstall(const InstallFailure& failure, const std::optional<std::filesystem::path>& folder)
{
    download_.reset();
    if (failure.kind == InstallFailure::Kind::cancelled) {
        setState(State::available);
    } else {
        std::string message = failure.message;
        if (failure.kind == InstallFailure::Kind::busy) message = text("DESKTOP_PREMIUM.UPDATE_BUSY");
        if (failure.kind == InstallFailure::Kind::verification) {
            logger().error("the update was refused: {}", failure.message);
            message = text("LOCAL.DESKTOP.UPDATE.ERROR");
        }
        setError(std::move(message));
        setState(State::error);
    }
    if (folder) removeQuietly(*folder);
    setProgress(std::nullopt);
}

void AppUpdater::cancelDownload()
{
    if (download_) download_->cancel();
}

std::string_view rawValue(AppUpdater::State state)
{
    switch (state) {
    case AppUpdater::State::idle: return "idle";
    case AppUpdater::State::disabled: return "disabled";
    case AppUpdater::State::upToDate: return "upToDate";
    case AppUpdater::State::available: return "available";
    case AppUpdater::State::downloading: return "downloading";
    case AppUpdater::State::installerOpened: return "installerOpened";
    case AppUpdater::State::error: return "error";
    }
    return "idle";
}

std::expected<void, std::string> AppUpdater::openWithDesktop(const std::filesystem::path& file, const std::string& opener)
{
    std::string path = file.string();
    std::vector<char*> arguments{const_cast<char*>(opener.c_str()), path.data(), nullptr};
    pid_t child = -1;
    if (const int failed = ::posix_spawnp(&child, opener.c_str(), nullptr, nullptr, arguments.data(), environ); failed != 0)
        return std::unexpected(opener + " could not be started: " + std::strerror(failed));
    for (int waited = 0; waited < openerAnswerMilliseconds; waited += 50) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) return std::unexpected(opener + ": " + std::strerror(errno));
        if (ended == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (WIFSIGNALED(status)) return std::unexpected(fmt::format("{} was ended by signal {}", opener, WTERMSIG(status)));
        switch (WEXITSTATUS(status)) {
        case 0: return {};
        case 2: return std::unexpected(opener + ": the file does not exist");
        case 3: return std::unexpected(opener + ": no application is set to open this file");
        case 4: return std::unexpected(opener + ": the application could not open the file");
        default: return std::unexpected(fmt::format("{} ended with status {}", opener, WEXITSTATUS(status)));
        }
    }
    return {};
}

} // namespace Korvane
