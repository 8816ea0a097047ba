// The self-updater that keeps the installed application current from the edition's release folder.

#pragma once

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/Update/PublisherKey.h"
#include "DesktopCore/Update/UpdateManifest.h"
#include "DesktopCore/Update/UpdateVerifier.h"
#include "DesktopCore/UserDefaults.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Policy/ManagedPolicy.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace Korvane {

// Keeps the installed application current: reads the release manifest of the edition's release
// folder, offers a newer version, and on request downloads the release archive with its signed
// statement, checks size, digest, signature and contents, opens the archive with the desktop's
// handler and quits shortly after. One for the process; main thread only; network, hashing and
// verification run off it.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    enum class State { idle, disabled, upToDate, available, downloading, installerOpened, error };

    struct Release {
        std::string url;
        std::string sha512;
        std::optional<std::int64_t> size;
        friend bool operator==(const Release&, const Release&) = default;
    };

    // The outcome of a check from the menu, for a modal alert.
    struct Alert {
        bool warning = false;
        std::string message;
        std::string informative;
        friend bool operator==(const Alert&, const Alert&) = default;
    };

    // Everything the updater reaches outside itself. standard() is the application's; tests build
    // their own.
    struct Environment {
        // Counts suspended time, so "4 hours" means 4 hours of the wall.
        std::shared_ptr<DesktopCore::Clock> clock;
        std::shared_ptr<DesktopCore::HttpClient> http;
        // Tests trust their own authority; the application trusts the system's.
        std::optional<std::filesystem::path> certificateAuthorities;
        // None: nothing is remembered between runs.
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        // Read afresh for every comparison.
        std::function<std::string()> runningVersion;
        // "https://<storage host>/<bucket>/desktop/"; empty when the edition has no bucket.
        std::string updateFolder;
        std::string architecture = "x64";
        DesktopCore::UpdatePlatform platform = DesktopCore::UpdatePlatform::current();
        std::function<ManagedPolicy::UpdateMode()> updatePolicy;
        // The resolved running program, the installation prefix and the value of
        // "VELMORA_UPDATE_CHECKS", which decide whether checks run by themselves.
        std::filesystem::path program;
        std::filesystem::path installationPrefix;
        std::optional<std::string> updateChecksVariable;
        // A translated text of the interface language.
        std::function<std::string(std::string_view key, const TranslationParameters& parameters)> text;
        // The running application's identifier and its publisher's key.
        std::string applicationIdentifier;
        std::optional<DesktopCore::PublisherKey> publisherKey;
        // Replaces the unpacking of the verification (tests); empty: the real one.
        DesktopCore::UpdateVerifier::Unpacker unpack;
        // Where the download and verification folders are made; the system's when empty.
        std::filesystem::path temporaryFolder;
        // Above this many bytes received, a download is refused.
        std::int64_t maximumDownloadSize = DesktopCore::UpdateManifest::maximumSize;
        // Opens the verified archive with the desktop's default handler.
        std::function<std::expected<void, std::string>(const std::filesystem::path&)> openFile;
        // Ends the application.
        std::function<void()> terminate;

        static Environment standard();
    };

    static constexpr std::string_view pendingVersionKey = "native.pendingUpdateVersion";
    static constexpr std::string_view updateChecksVariableName = "VELMORA_UPDATE_CHECKS";
    static constexpr std::chrono::seconds firstCheckDelay{5};
    static constexpr std::chrono::hours checkInterval{4};
    static constexpr std::chrono::seconds quitDelay{2};
    static constexpr std::int64_t bufferSize = 1'048'576;

    explicit AppUpdater(Environment environment, QObject* parent = nullptr);
    ~AppUpdater() override;

    // The application's updater, made on first use with the standard environment.
    static AppUpdater& shared();
    // Opens `file` with the desktop's default handler through `opener` and waits for its answer: a
    // non-zero exit is a failure with its description. An opener still running after a few seconds
    // has handed the file to an application that keeps it, which counts as opened.
    static std::expected<void, std::string> openWithDesktop(const std::filesystem::path& file,
                                                            const std::string& opener = "xdg-open");

    State state() const { return state_; }
    const std::optional<std::string>& latestVersion() const { return latestVersion_; }
    const std::optional<std::string>& releaseDate() const { return releaseDate_; }
    const std::optional<double>& progress() const { return progress_; }
    const std::optional<std::string>& error() const { return error_; }
    bool installationVerified() const { return installationVerified_; }
    const std::optional<std::string>& dismissedVersion() const { return dismissedVersion_; }
    const std::optional<Release>& release() const { return release_; }
    std::string runningVersion() const { return environment_.runningVersion(); }
    bool isBusy() const { return isBusy_ ? isBusy_() : false; }

    // Installs the test that tells whether an agent run is active (every assignment notifies).
    void setIsBusy(std::function<bool()> isBusy);
    void setDismissedVersion(std::optional<std::string> version);

    // Restores the outcome of an installer opened in an earlier run, then starts the automatic
    // checks (5 seconds after now, then every 4 hours) or, where they are not allowed, `disabled`.
    void start(std::function<bool()> isOffline);
    // Reads the manifest; `done` runs on the main thread once the outcome is in the fields. Does
    // nothing during a download. A user-initiated check shows a put-off offer again.
    void check(bool userInitiated, std::function<void()> done = {});
    // A user-initiated check, then `present` with the alert its outcome calls for, if any.
    void checkFromMenu(std::function<void(const Alert&)> present, std::string_view productName);
    // Whether the update card has something to tell.
    bool showsCard() const { return showsCard(state_, latestVersion_, dismissedVersion_); }
    static bool showsCard(State state, const std::optional<std::string>& latest,
                          const std::optional<std::string>& dismissed);
    // Starts the download and installation of the offered release when it is newer than the
    // running version; returns at once.
    void downloadAndInstall();
    // Cancels a running installation: back to `available`, nothing left on disk.
    void cancelDownload();
    bool isDownloadRunning() const { return static_cast<bool>(download_); }

    // Whether automatic checks may run for this program (inside the installation prefix, or the
    // variable set to exactly "1").
    static bool automaticChecksAllowed(const std::filesystem::path& program, const std::filesystem::path& prefix,
                                       const std::optional<std::string>& variable);
    // The alert of a menu check for a state; none where the card tells instead.
    std::optional<Alert> menuAlert(std::string_view productName) const;

Q_SIGNALS:
    void stateChanged();
    void latestVersionChanged();
    void releaseDateChanged();
    void progressChanged();
    void errorChanged();
    void installationVerifiedChanged();
    void dismissedVersionChanged();
    void isBusyChanged();

private:
    struct InstallFailure;
    struct Downloaded;
    struct Schedule;

    void setState(State state);
    void setLatestVersion(std::optional<std::string> version);
    void setReleaseDate(std::optional<std::string> date);
    void setProgress(std::optional<double> progress);
    void setError(std::optional<std::string> error);
    void setInstallationVerified(bool verified);

    void finishCheck(std::expected<DesktopCore::UpdateManifest, DesktopCore::UpdateError> outcome);
    void finishDownload(std::expected<Downloaded, InstallFailure> outcome);
    // After the desktop's opener has answered: the pending version kept and the quit scheduled, or the failure.
    void finishOpening(const Downloaded& downloaded, const std::expected<void, std::string>& opened);
    void failInstall(const InstallFailure& failure, const std::optional<std::filesystem::path>& folder);
    std::string text(std::string_view key, const TranslationParameters& parameters = {}) const;

    Environment environment_;
    State state_ = State::idle;
    std::optional<std::string> latestVersion_;
    std::optional<std::string> releaseDate_;
    std::optional<double> progress_;
    std::optional<std::string> error_;
    bool installationVerified_ = false;
    std::optional<std::string> dismissedVersion_;
    std::function<bool()> isBusy_;
    std::optional<Release> release_;
    // The running installation's cancellation; none when no installation runs.
    std::optional<DesktopCore::CancellationToken> download_;
    // Cancelled when the updater goes: stops the quit delay and every pending hand-over.
    DesktopCore::CancellationToken lifetime_;
    std::unique_ptr<Schedule> schedule_;
};

std::string_view rawValue(AppUpdater::State state);

} // namespace Korvane
