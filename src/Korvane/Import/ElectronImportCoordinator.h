// The coordinator that brings the former desktop application's data over, once per account scope and run.

#pragma once

#include "Korvane/Import/ElectronImportService.h"
#include "Korvane/Import/ElectronImportWorkspace.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace Korvane {

// The account scopes examined in this run of the application; shared by every window.
struct ElectronImportExaminedScopes {
    std::unordered_set<DesktopAgent::AccountScope> scopes;
    static std::shared_ptr<ElectronImportExaminedScopes> processWide();
};

// Brings the former desktop application's data over once per account scope and run: imports at
// once every profile that needs no protected key, and asks before the first one that does. A
// refusal for good ("never") is remembered per scope. Main thread only; probing, key loading and
// importing run on the thread pool and come back to the main thread before touching a model.
class ElectronImportCoordinator : public QObject {
    Q_OBJECT

public:
    enum class Phase { idle, asking, working, failed };
    using Key = ElectronImportService::Key;
    using Workspace = std::shared_ptr<ElectronImportWorkspace>;

    static constexpr int maxBusyChecks = 1200;

    struct Options {
        // The importer, or none when the local data key cannot be read or made.
        std::function<std::shared_ptr<ElectronImportService>(ElectronImportWorkspace&)> makeImporter;
        std::function<std::vector<DesktopAgent::ElectronImportSource>()> candidateSources;
        // The former application's key of a profile; may wait for a prompt.
        std::function<std::expected<Key, DesktopAgent::ElectronKeyError>(const DesktopAgent::ElectronImportSource&)> loadKey;
        // Waits half a second on the continuous clock, then calls `then` on the main thread.
        std::function<void(std::function<void()> then)> pause;
        std::function<std::string(std::string_view key, const TranslationParameters& parameters)> text;
        // "<product name> Desktop", shown in the question.
        std::string formerApplicationName;
        std::shared_ptr<ElectronImportExaminedScopes> examined = ElectronImportExaminedScopes::processWide();
    };

    explicit ElectronImportCoordinator(Options options, QObject* parent = nullptr);

    Phase phase() const { return phase_; }
    // The translated message of `failed`.
    const std::string& failureMessage() const { return failureMessage_; }
    const std::optional<DesktopAgent::ElectronImportSource>& pending() const { return pending_; }
    const std::string& formerApplicationName() const { return options_.formerApplicationName; }

    // `isBusy`: whether the window has a sheet of its own due (onboarding).
    void start(Workspace workspace, std::function<bool()> isBusy);
    // "Transfer": imports the pending profile with its key.
    void transfer(Workspace workspace);
    // "Never" stores the choice; "not now" and "close" (none) remove a stored one.
    void decline(Workspace workspace, std::optional<std::string> choice);
    // The sheet went away by other means than its buttons.
    void sheetDismissed();

Q_SIGNALS:
    void phaseChanged();
    // `start` has done all it will do in this call.
    void startFinished();
    // `transfer` has ended, with the phase it left.
    void transferFinished();

private:
    struct Selection {
        std::optional<DesktopAgent::ElectronImportSource> question;
        std::vector<DesktopAgent::ElectronImportSource> silent;
    };

    void setPhase(Phase phase, std::string message = {});
    void importSilently(Workspace workspace, std::shared_ptr<ElectronImportService> importer,
                        std::vector<DesktopAgent::ElectronImportSource> sources, std::size_t index,
                        std::function<void()> then);
    void waitUntilFree(Workspace workspace, std::function<bool()> isBusy, int checks, std::function<void()> then);
    void runImport(const DesktopAgent::ElectronImportSource& source, std::optional<Key> key, Workspace workspace,
                   std::shared_ptr<ElectronImportService> importer, std::function<void(bool)> done);
    void showNotice(ElectronImportWorkspace& workspace, const DesktopAgent::ElectronImportResult& result);
    // Runs `work` on the thread pool and `done` with its result on the main thread, while this lives.
    template <class Work, class Done> void inBackground(Work work, Done done);

    Options options_;
    Phase phase_ = Phase::idle;
    std::string failureMessage_;
    std::optional<DesktopAgent::ElectronImportSource> pending_;
};

} // namespace Korvane
