// How the former desktop application's data is probed, asked about and imported once per account scope.

#include "Korvane/Import/ElectronImportCoordinator.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace Korvane {

using DesktopAgent::ElectronImportSource;
using DesktopAgent::ElectronKeyError;

// Looks for profiles of the former desktop application, imports those that need no key without
// asking, and then asks about at most one that does. The path starts in start, which probes on a
// worker thread, runs the silent imports one by one and waits for a free moment before the asking
// phase. The answer arrives through transfer or decline. Slow work goes through inBackground,
// which returns to the main thread before the phase or the pending profile changes. By default the
// examined scopes are shared by the whole process.
std::shared_ptr<ElectronImportExaminedScopes> ElectronImportExaminedScopes::processWide()
{
    static const auto scopes = std::make_shared<ElectronImportExaminedScopes>();
    return scopes;
}

ElectronImportCoordinator::ElectronImportCoordinator(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
    // From here on the set is present, and start uses it without checking.
    if (!options_.examined) options_.examined = ElectronImportExaminedScopes::processWide();
}

// Runs work on a pool thread and then done on the main thread, provided the coordinator still
// exists. Work may outlive the coordinator, so it should capture copies and shared pointers, never
// this; done may use this freely. The result is copied on its way, so its type has to be copyable.
template <class Work, class Done> void ElectronImportCoordinator::inBackground(Work work, Done done)
{
    QPointer<ElectronImportCoordinator> self(this);
    QThreadPool::globalInstance()->start([self, work = std::move(work), done = std::move(done)]() {
        auto result = work();
        // The application object outlives every window; the guard is read on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done, result]() {
                if (self) done(result);
            },
            Qt::QueuedConnection);
    });
}

void ElectronImportCoordinator::setPhase(Phase phase, std::string message)
{
    // Repeating the same phase and message emits nothing; the same phase with a different message
    // does.
    if (phase_ == phase && failureMessage_ == message) return;
    phase_ = phase;
    failureMessage_ = std::move(message);
    Q_EMIT phaseChanged();
}

void ElectronImportCoordinator::start(Workspace workspace, std::function<bool()> isBusy)
{
    // These early returns emit no startFinished, and neither do the ones below; the signal belongs
    // to an examination that really began.
    if (!workspace || workspace->offlineMode() || workspace->isVolatile()) return;
    const auto scope = workspace->accountScope();
    if (!scope || options_.examined->scopes.contains(*scope)) return;
    auto importer = options_.makeImporter ? options_.makeImporter(*workspace) : nullptr;
    // Without an importer the scope stays unexamined, so a later check tries again.
    if (!importer) return;
    // Marked before the background work begins, so a second window starting meanwhile returns
    // early. The mark stays even when an import fails later, and a process sharing this set does
    // not examine the scope again.
    options_.examined->scopes.insert(*scope);
    auto sources = options_.candidateSources ? options_.candidateSources() : std::vector<ElectronImportSource>{};

    inBackground(
        [importer, sources, scope = *scope]() {
            Selection selection;
            for (const auto& source : sources) {
                // A profile already imported for this account is passed over, as is one without
                // content below.
                if (importer->isImported(source, scope)) continue;
                const auto probe = importer->probe(source, scope);
                if (!probe.hasContent()) continue;
                if (probe.needsKey) {
                    // Only the first profile that needs a key is kept for the question, while
                    // every one without a key joins the silent list.
                    if (!selection.question) selection.question = source;
                } else {
                    selection.silent.push_back(source);
                }
            }
            return selection;
        },
        [this, workspace, importer, isBusy, scope = *scope](const Selection& selection) {
            // The question waits for all silent imports to end. With a remembered "never" those
            // imports still run, and just the question is left out.
            importSilently(workspace, importer, selection.silent, 0, [this, workspace, importer, isBusy, scope, selection]() {
                if (!selection.question || importer->rememberedChoice(scope) == "never") {
                    Q_EMIT startFinished();
                    return;
                }
                waitUntilFree(workspace, isBusy, 0, [this, question = *selection.question]() {
                    pending_ = question;
                    setPhase(Phase::asking);
                    Q_EMIT startFinished();
                });
            });
        });
}

// Imports one profile at a time: each call starts the import at index and goes on to the next from
// its result. The list travels by value because it has to last across these asynchronous steps. An
// empty list goes straight to then.
void ElectronImportCoordinator::importSilently(Workspace workspace, std::shared_ptr<ElectronImportService> importer,
                                               std::vector<ElectronImportSource> sources, std::size_t index,
                                               std::function<void()> then)
{
    if (index >= sources.size()) {
        then();
        return;
    }
    const ElectronImportSource source = sources[index];
    runImport(source, std::nullopt, workspace, importer, [=, this](bool) {
        // A failure is dropped silently; the next profile follows.
        importSilently(workspace, importer, sources, index + 1, then);
    });
}

void ElectronImportCoordinator::waitUntilFree(Workspace workspace, std::function<bool()> isBusy, int checks,
                                              std::function<void()> then)
{
    const bool busy = (isBusy && isBusy()) || workspace->showsCommandPalette() || workspace->showsShortcuts();
    // The wait is bounded: after maxBusyChecks pauses, or at once where no pause function is
    // given, it goes on even though the window is busy.
    if (!busy || checks >= maxBusyChecks || !options_.pause) {
        then();
        return;
    }
    // The pause may end after the coordinator is gone, so the next check goes through a guarded
    // pointer.
    QPointer<ElectronImportCoordinator> self(this);
    options_.pause([self, workspace, isBusy, checks, then]() {
        if (self) self->waitUntilFree(workspace, isBusy, checks + 1, then);
    });
}

void ElectronImportCoordinator::runImport(const ElectronImportSource& source, std::optional<Key> key, Workspace workspace,
                                          std::shared_ptr<ElectronImportService> importer, std::function<void(bool)> done)
{
    // The scope is read again here, since the account may have changed since the check. Without
    // one, done is called with false before this method returns.
    const auto scope = workspace->accountScope();
    if (!scope) {
        done(false);
        return;
    }
    inBackground([importer, source, key, scope = *scope]() { return importer->importSource(source, key, scope); },
                 [this, workspace, done](const DesktopAgent::ElectronImportOutcome<DesktopAgent::ElectronImportResult>& result) {
                     if (!result) {
                         done(false);
                         return;
                     }
                     // Imported chats and projects were written behind the workspace's back, so it
                     // reads both lists again before the notice announces them.
                     workspace->reloadOfflineChats();
                     workspace->reloadProjects();
                     showNotice(*workspace, *result);
                     done(true);
                 });
}

void ElectronImportCoordinator::showNotice(ElectronImportWorkspace& workspace,
                                           const DesktopAgent::ElectronImportResult& result)
{
    // A successful import that brought neither chats nor recordings stays without a notice.
    if (result.chats + result.recordings <= 0 || !options_.text) return;
    workspace.setNotice(options_.text("DESKTOP_PREMIUM.LEGACY_IMPORTED", {{"chats", std::to_string(result.chats)},
                                                                          {"recordings", std::to_string(result.recordings)}}));
}

void ElectronImportCoordinator::transfer(Workspace workspace)
{
    if (!pending_ || !workspace) {
        setPhase(Phase::idle);
        return;
    }
    auto importer = options_.makeImporter ? options_.makeImporter(*workspace) : nullptr;
    if (!importer) {
        setPhase(Phase::idle);
        return;
    }
    setPhase(Phase::working);
    // The worker gets its own copies of the profile and the key loader, so it reads no member from
    // another thread.
    const ElectronImportSource source = *pending_;
    auto loadKey = options_.loadKey;
    inBackground(
        [loadKey, source]() -> std::expected<std::optional<Key>, ElectronKeyError> {
            // Three outcomes: no loader or no key file gives success without a key, a loaded key
            // gives success with it, and any other error ends the transfer before an import is
            // tried.
            if (!loadKey) return std::optional<Key>();
            auto key = loadKey(source);
            if (key) return std::optional<Key>(*key);
            // No key file: the profile has no protected key, and imports without one.
            if (key.error().kind == ElectronKeyError::Kind::noKeyFile) return std::optional<Key>();
            return std::unexpected(key.error());
        },
        [this, workspace, importer, source](const std::expected<std::optional<Key>, ElectronKeyError>& key) {
            // Without a translation function the message is the key's name itself.
            const auto text = [this](std::string_view name) { return options_.text ? options_.text(name, {}) : std::string(name); };
            if (!key) {
                // A refused key gets its own message; every other failure shares the general one.
                setPhase(Phase::failed, text(key.error().kind == ElectronKeyError::Kind::denied ? "NATIVE.IMPORT.DENIED"
                                                                                                : "NATIVE.IMPORT.FAILED"));
                Q_EMIT transferFinished();
                return;
            }
            runImport(source, *key, workspace, importer, [this, text](bool succeeded) {
                if (succeeded)
                    setPhase(Phase::idle);
                else
                    setPhase(Phase::failed, text("NATIVE.IMPORT.FAILED"));
                Q_EMIT transferFinished();
            });
        });
}

// Passes the choice on for the current account and closes the question. The choice "never" is the
// one start looks for; other values do not keep it from asking.
void ElectronImportCoordinator::decline(Workspace workspace, std::optional<std::string> choice)
{
    if (workspace) {
        if (auto importer = options_.makeImporter ? options_.makeImporter(*workspace) : nullptr) {
            // The result is dropped on purpose of the cast: the phase returns to idle whether or
            // not the choice was stored.
            if (auto scope = workspace->accountScope()) (void)importer->rememberChoice(choice, *scope);
        }
    }
    setPhase(Phase::idle);
}

void ElectronImportCoordinator::sheetDismissed()
{
    // While a transfer works, closing the sheet changes nothing and the transfer's end sets the
    // phase. From asking or failed it returns to idle, without storing a choice.
    if (phase_ != Phase::working) setPhase(Phase::idle);
}

} // namespace Korvane
