// How the connection chain and optional tools are probed, and the support bundle and data export made.

#include "Korvane/Settings/DesktopDiagnostics.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/LocalMCPModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/JSONWriter.h"
#include "ToolsIntegrations/ExecutableLocator.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Probes sign-in, app check, organisation and cloud for one signed-in context, looks for optional
// tools and an office suite, restarts local tool servers, and writes a support bundle or an
// archive of local chats to disk. A run works on a copy of the environment in the background and
// hands each result back to the main thread, where the members change and listeners hear of it.
// The two probes that may hang go through a time-limited race. Both file writers share one
// buffered stream and build under a temporary name, so the final name appears only once the
// content is complete.
extern char** environ;

namespace Korvane {

namespace {

using DesktopCore::JSONValue;
namespace fs = std::filesystem;

// The first of the probe and the limit decides the stage's word; a cancelled run ends the wait
// as the limit does.
std::string race(std::function<std::string()> probe, const std::shared_ptr<const DesktopCore::Clock>& clock,
                 const DesktopCore::CancellationToken& cancel)
{
    // Held by a shared pointer because the detached probe thread can outlive the call that started
    // it.
    struct Shared {
        std::mutex lock;
        std::optional<std::string> word;
        // Wakes the waiter: a child of the run's token, so either the probe's answer or a
        // cancelled run ends the sleep.
        DesktopCore::CancellationToken answered;
    };
    auto shared = std::make_shared<Shared>();
    shared->answered = cancel.child();
    // A probe that never answers is left to finish on its own; its late word is dropped.
    std::thread([shared, probe = std::move(probe)] {
        std::string word;
        try {
            word = probe();
        } catch (...) {
            // An exception leaving a thread's function would end the whole process, so a throwing
            // probe becomes a plain word.
            word = "unavailable";
        }
        {
            const std::lock_guard guard(shared->lock);
            // The first writer wins: once the waiter has stored "timeout", a later answer finds
            // the word taken and is dropped.
            if (!shared->word) shared->word = std::move(word);
        }
        // Cancelled only after the word is stored. The other way round, the waiter could wake,
        // find no word and report "timeout" for a probe that had answered.
        shared->answered.cancel();
    }).detach();
    // Sleeps for the full limit unless the token is cancelled first, so a quick probe costs only
    // its own time.
    clock->sleepFor(DesktopDiagnostics::probeLimit, shared->answered);
    const std::lock_guard guard(shared->lock);
    // Still empty here means the limit passed or the run was cancelled; both read as "timeout".
    if (!shared->word) shared->word = "timeout";
    return *shared->word;
}

bool isExecutableFile(const std::string& path)
{
    struct stat status {};
    // stat follows links, so a link to a program counts. The regular-file test is needed because
    // directories usually carry the execute bit too and would pass access alone.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Appends to a file opened by its descriptor in large pieces, so a long export never holds more
// than one piece and one chat in memory.
class StreamedFile {
public:
    // Takes ownership of the descriptor. The spare quarter (1,048,576 + 262,144 bytes) leaves room
    // for the value that carries the buffer past the limit, often without a reallocation.
    explicit StreamedFile(int descriptor) : descriptor_(descriptor) { buffer_.reserve(limit + limit / 4); }
    ~StreamedFile()
    {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    // A JSON writer may keep this reference while flush empties the same string between values.
    std::string& buffer() { return buffer_; }
    // Writes once the buffer is large enough (or always with `force`).
    bool flush(bool force = false)
    {
        // Below the limit nothing is written, and the answer is whether earlier writes succeeded.
        if (!force && buffer_.size() < limit) return ok_;
        std::size_t written = 0;
        while (ok_ && written < buffer_.size()) {
            // write may take only part of the data, so the loop goes on from the count reached. An
            // interrupted call is repeated; any other error, or a count of zero, marks the stream
            // as failed for good.
            const auto count = ::write(descriptor_, buffer_.data() + written, buffer_.size() - written);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) ok_ = false;
            else written += static_cast<std::size_t>(count);
        }
        // Emptied even after a failure, so memory stays bounded; ok_ stays false, and every later
        // flush or close reports the loss.
        buffer_.clear();
        return ok_;
    }
    bool close()
    {
        flush(true);
        // Some file systems report a write error only on close, so its result counts towards
        // success.
        if (descriptor_ >= 0 && ::close(descriptor_) != 0) ok_ = false;
        // Keeps the destructor from closing the same number again, which by then could belong to
        // another file.
        descriptor_ = -1;
        return ok_;
    }

private:
    static constexpr std::size_t limit = 1 << 20;
    int descriptor_;
    std::string buffer_;
    bool ok_ = true;
};

std::string iso8601(DesktopCore::Clock::WallTime moment)
{
    // Fractions of a second are cut towards the earlier second: 12:00:00.9 becomes 12:00:00.
    return DesktopCore::Timestamp::fromTimePoint(std::chrono::floor<std::chrono::seconds>(moment)).iso8601();
}

} // namespace

std::string_view DesktopDiagnostics::rawValue(Stage stage)
{
    switch (stage) {
    case Stage::login: return "login";
    case Stage::appCheck: return "appCheck";
    case Stage::environment: return "environment";
    case Stage::cloud: return "cloud";
    }
    // Reached only by a value outside the enumeration.
    return "login";
}

std::optional<DesktopDiagnostics::Stage> DesktopDiagnostics::stageFromRawValue(std::string_view text)
{
    // Compares against rawValue, so the two directions cannot drift apart; the match is exact,
    // case included.
    for (const auto stage : stages)
        if (rawValue(stage) == text) return stage;
    return std::nullopt;
}

// Fills in only the process variables and the folders; the remaining members keep their defaults
// for the caller to set.
DesktopDiagnostics::Environment DesktopDiagnostics::standardEnvironment()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        // Splits at the first equals sign, since a value may hold more of them: "A=b=c" gives the
        // name A and the value "b=c". An entry without one is skipped.
        if (const auto equals = text.find('='); equals != std::string::npos)
            environment.processEnvironment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    const auto& variables = environment.processEnvironment;
    environment.homeFolder = variables.contains("HOME") ? variables.at("HOME") : std::string();
    // A base directory set to a relative path is ignored, as the base-directory rules ask.
    const auto baseFolder = [&](const std::string& variable, const char* underHome) -> fs::path {
        // With HOME at /home/u, XDG_DATA_HOME=/data gives /data, while "data" or an empty value
        // gives /home/u/.local/share.
        if (const auto set = variables.find(variable); set != variables.end() && fs::path(set->second).is_absolute())
            return set->second;
        // An empty path marks the folder as unknown, and legacyDataFolder skips it; joining would
        // give a path relative to the working directory.
        if (environment.homeFolder.empty()) return {};
        return fs::path(environment.homeFolder) / underHome;
    };
    environment.dataFolder = baseFolder("XDG_DATA_HOME", ".local/share");
    environment.configFolder = baseFolder("XDG_CONFIG_HOME", ".config");
    return environment;
}

DesktopDiagnostics::DesktopDiagnostics(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    // race and run use the clock without checking it, so it must be set from here on.
    if (!environment_.clock) environment_.clock = DesktopCore::SystemClock::shared();
}

// A stage without a result yet reads "unknown"; that is also the state between the start of a
// run's results and the stage's own word.
std::string DesktopDiagnostics::word(Stage stage) const
{
    const auto found = chain_.find(stage);
    return found == chain_.end() ? "unknown" : found->second;
}

void DesktopDiagnostics::store(Stage stage, std::string word)
{
    const auto held = chain_.find(stage);
    // An unchanged word emits nothing, so listeners are not woken for no reason; a stage's first
    // word does emit.
    if (held != chain_.end() && held->second == word) return;
    chain_[stage] = std::move(word);
    Q_EMIT changed();
}

// Stages are probed one after another and published as they finish, so two silent probes hold the
// run for about twice the limit. A cancelled run still goes through to the end and calls `done`;
// the token only cuts the waits short.
void DesktopDiagnostics::run(const SignedInContext& context, std::function<void()> done,
                             DesktopCore::CancellationToken cancel)
{
    assign(running_, true);
    const auto guard = QPointer<DesktopDiagnostics>(this);
    // The environment and context are captured by value, so the background work reads no member of
    // this object; the guard is its only way back.
    inBackground([environment = environment_, context, guard, done = std::move(done),
                  cancel = std::move(cancel)]() mutable {
        const ToolsIntegrations::ExecutableLocator locator(environment.processEnvironment, environment.homeFolder);
        std::vector<Tool> tools;
        for (const auto command : toolCommands)
            tools.push_back({std::string(command), locator.locate(std::string(command))});
        auto office = findLibreOffice(environment.processEnvironment);
        onMainThread(guard, [tools = std::move(tools), office = std::move(office)](DesktopDiagnostics& diagnostics) mutable {
            diagnostics.assign(diagnostics.tools_, std::move(tools));
            diagnostics.assign(diagnostics.libreOffice_, std::move(office));
            // Old words are cleared before the first stage is published, so results of two runs do
            // not mix.
            diagnostics.assign(diagnostics.chain_, {});
        });
        const auto publish = [guard](Stage stage, std::string word) {
            onMainThread(guard, [stage, word = std::move(word)](DesktopDiagnostics& diagnostics) mutable {
                diagnostics.store(stage, std::move(word));
            });
        };

        const auto user = environment.auth ? environment.auth->currentUser() : std::nullopt;
        // No user gives "unavailable", the context's own user "ready", and another account signed
        // in since then "changed".
        publish(Stage::login, !user ? "unavailable" : user->uid == context.uid ? "ready" : "changed");

        publish(Stage::appCheck, race(
                                     [appCheck = environment.appCheck] {
                                         if (!appCheck) return std::string("unavailable");
                                         const auto token = appCheck->token(false);
                                         // A failed call and a successful one without a token both
                                         // count as unavailable.
                                         return std::string(token && *token ? "ready" : "unavailable");
                                     },
                                     environment.clock, cancel));

        const auto& tenant = context.session.tenant;
        std::string organisation = "unavailable";
        if (!tenant.empty()) {
            const auto found = tenant.find("tenantId");
            const auto* id = found == tenant.end() ? nullptr : found->second.stringValue();
            // An organisation record without a textual tenantId has nothing to contradict the
            // context and counts as ready; only a differing identifier gives "changed". An empty
            // record stays "unavailable".
            organisation = !id || *id == context.tenant.tenantId ? "ready" : "changed";
        }
        publish(Stage::environment, organisation);

        publish(Stage::cloud, race(
                                  [database = environment.database, uid = context.uid] {
                                      if (!database) return std::string("unavailable");
                                      // From the server only: a cache would hide a broken connection.
                                      const auto read = database->document("accounts/" + uid).get(CloudBackend::Source::server);
                                      return std::string(read ? "ready" : "unavailable");
                                  },
                                  environment.clock, cancel));

        onMainThread(guard, [done = std::move(done)](DesktopDiagnostics& diagnostics) {
            // The flag and the time are set before `done` runs, so the callback already sees a
            // finished run.
            diagnostics.assign(diagnostics.running_, false);
            diagnostics.assign(diagnostics.checkedAt_, std::optional(diagnostics.environment_.clock->wallNow()));
            if (done) done();
        });
    });
}

// Refuses with false while a run is active or there is no runtime. Otherwise the work goes to the
// background to restart the servers, to the main thread to reread the local models, to the
// background to list the servers, and back to finish; restarting_ stays set throughout.
void DesktopDiagnostics::restartRuntime(WorkspaceModel& workspace, std::function<void(bool)> done)
{
    auto* runtime = workspace.runtime();
    if (workspace.tracker().activeCount() > 0 || !runtime) {
        if (done) done(false);
        return;
    }
    assign(restarting_, true);
    inBackground([manager = runtime->mcp(), guard = QPointer<DesktopDiagnostics>(this),
                  workspaceGuard = QPointer<WorkspaceModel>(&workspace), done = std::move(done)]() mutable {
        if (manager) {
            // Stopping comes first so that servers already running are started afresh. The start's
            // result is not examined, so a later true says that the sequence ran, not that each
            // server came up.
            manager->stopAll();
            (void)manager->startEnabledServers();
        }
        onMainThread(guard, [guard, workspaceGuard, manager, done = std::move(done)](DesktopDiagnostics&) mutable {
            // The restart is done once the local models are read again and the servers listed, so
            // the checks that follow it see the runtime as it now is.
            auto finish = [guard, manager, done = std::move(done)]() mutable {
                // `finish` can be called on the main thread, so the listing is moved to the
                // background again.
                inBackground([guard, manager, done = std::move(done)]() mutable {
                    auto servers = manager ? manager->servers() : std::vector<ToolsIntegrations::MCPServerInfo>();
                    onMainThread(guard, [manager, servers = std::move(servers), done = std::move(done)](DesktopDiagnostics& diagnostics) mutable {
                        if (manager)
                            LocalMCPModel::shared(manager, [](std::string_view key, const TranslationParameters& parameters) {
                                return L10n::shared().text(key, parameters);
                            }).setServers(std::move(servers));
                        diagnostics.assign(diagnostics.restarting_, false);
                        if (done) done(true);
                    });
                });
            };
            // Without the workspace there are no models to reread, but finishing is still needed,
            // or restarting_ would stay set and `done` would never be called.
            if (!workspaceGuard) return finish();
            if (auto* runtime = workspaceGuard->runtime()) runtime->reloadRoots();
            workspaceGuard->refreshLocalModels(std::move(finish));
        });
    });
}

std::vector<std::string> DesktopDiagnostics::libreOfficeCandidates(const std::map<std::string, std::string>& environment)
{
    // The fixed locations come first and so win over PATH in findLibreOffice.
    std::vector<std::string> candidates{"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"};
    const auto path = environment.find("PATH");
    if (path == environment.end()) return candidates;
    std::string_view rest = path->second;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto entry = rest.substr(0, colon);
        // An empty PATH entry traditionally means the working directory; it is skipped, so
        // "/a::/b" yields two candidates each for /a and /b and none for the gap.
        if (!entry.empty()) {
            candidates.push_back(std::string(entry) + "/soffice");
            candidates.push_back(std::string(entry) + "/libreoffice");
        }
        // The last entry has no colon after it: substr has already taken the whole rest.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return candidates;
}

std::optional<std::string> DesktopDiagnostics::findLibreOffice(const std::map<std::string, std::string>& environment)
{
    // The list is a temporary that lives as long as the loop, so the match can be moved out of it.
    for (auto& candidate : libreOfficeCandidates(environment))
        if (isExecutableFile(candidate)) return std::move(candidate);
    return std::nullopt;
}

std::optional<fs::path> DesktopDiagnostics::legacyDataFolder() const
{
    const auto named = environment_.edition.value() == DesktopBrand::school      ? "velmora-desktop"
                       : environment_.edition.value() == DesktopBrand::corporate ? "tessvane-desktop"
                                                                                  : "quillby-desktop";
    // The data folder is searched before the configuration folder, and in each the edition's own
    // name before the common one; the first folder holding either expected subfolder wins.
    for (const auto* root : {&environment_.dataFolder, &environment_.configFolder}) {
        if (root->empty()) continue;
        for (const auto* name : {named, "velmora"}) {
            const auto folder = *root / name;
            std::error_code error;
            // A link is never followed into: only a real folder counts.
            const auto status = fs::symlink_status(folder, error);
            if (error || !fs::is_directory(status)) continue;
            if (fs::exists(folder / "local-runtime", error) || fs::exists(folder / "recordings", error)) return folder;
        }
    }
    return std::nullopt;
}

JSONValue DesktopDiagnostics::supportBundle() const
{
    const std::string edition(environment_.edition.rawValue());
    // The client's constants: the same on every machine, "linux" standing for this system.
    const std::string arch = "x64";
    JSONValue::Array tools;
    // Only whether a tool was found goes in, not its path, which could reveal the user's home
    // folder. Before the first run has delivered its tools the list is empty.
    for (const auto& tool : tools_)
        tools.push_back(JSONValue::object({{"available", JSONValue(tool.path.has_value())}, {"command", JSONValue(tool.command)}}));
    return JSONValue::object({
        {"arch", JSONValue(arch)},
        {"brand", JSONValue(edition)},
        {"build", JSONValue(appBuild())},
        {"code", JSONValue("DESKTOP-" + edition + "-linux-" + arch + "-ready")},
        {"optionalTools", JSONValue(std::move(tools))},
        {"platform", JSONValue("linux")},
        {"runtime", JSONValue("native")},
        {"schema", JSONValue(std::int64_t{1})},
        {"startupState", JSONValue("ready")},
        {"timings", JSONValue(JSONValue::Array{})},
        {"version", JSONValue(appVersion())},
    });
}

std::string DesktopDiagnostics::supportBundleName() const
{
    return "desktop-support-" + std::string(environment_.edition.rawValue()) + ".json";
}

bool DesktopDiagnostics::exportSupportBundle(const fs::path& file) const
{
    std::string text;
    DesktopCore::JSONWriter writer(text, true);
    writer.value(supportBundle());
    // The text is built in full before the disk is touched, so a value that cannot be written
    // leaves no file behind.
    if (!writer.ok()) return false;
    text += '\n';
    // A temporary file beside the target, 0600 from its creation, renamed over the target.
    auto pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the X characters in `pattern` itself, so from here on the string holds the
    // real name that rename and unlink need.
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return false;
    StreamedFile out(descriptor);
    out.buffer() = std::move(text);
    // The rename happens only after a successful close. Being in the same folder, it replaces the
    // target in one step, so an earlier bundle survives any failure.
    const bool written = out.close() && ::rename(pattern.c_str(), file.c_str()) == 0;
    if (!written) ::unlink(pattern.c_str());
    return written;
}

// Converts recursively to what JSON can hold. Timestamps, bytes and references become plain
// strings, so their original type cannot be told from the output.
JSONValue DesktopDiagnostics::jsonSafe(const DesktopCore::AnyValue& value)
{
    using Kind = DesktopCore::AnyValue::Kind;
    switch (value.kind()) {
    case Kind::Map: {
        std::vector<JSONValue::Member> members;
        members.reserve(value.mapValue()->size());
        for (const auto& [key, member] : *value.mapValue()) members.emplace_back(key, jsonSafe(member));
        return JSONValue(JSONValue::Object::fromMembers(std::move(members)));
    }
    case Kind::Array: {
        JSONValue::Array elements;
        elements.reserve(value.arrayValue()->size());
        for (const auto& element : *value.arrayValue()) elements.push_back(jsonSafe(element));
        return JSONValue(std::move(elements));
    }
    case Kind::Timestamp: return JSONValue(value.timestampValue()->iso8601());
    case Kind::Bytes: return JSONValue(DesktopCore::base64Encode(*value.bytesValue()));
    case Kind::Null: return JSONValue();
    case Kind::Bool: return JSONValue(*value.boolValue());
    case Kind::Integer: return JSONValue(*value.intValue());
    // JSON holds no NaN or infinity: the writer would refuse the whole document for one such value.
    case Kind::Double:
        // 1.5 stays a number; infinity becomes its textual description.
        return std::isfinite(*value.doubleValue()) ? JSONValue(*value.doubleValue()) : JSONValue(value.describe());
    case Kind::String: return JSONValue(*value.stringValue());
    case Kind::Reference: return JSONValue(value.describe());
    }
    return JSONValue(value.describe());
}

DesktopDiagnostics::ExportResult DesktopDiagnostics::exportLocalData(WorkspaceModel& workspace, const fs::path& parent)
{
    auto* runtime = workspace.runtime();
    // Never while a run writes to the store.
    if (workspace.tracker().activeCount() > 0 || !runtime || !runtime->store()) return {};
    assign(exporting_, true);
    const auto& context = workspace.context();
    // Runs on the calling thread and returns only when the archive is complete or has failed.
    auto result = writeLocalData(runtime->store(), {context.uid, context.tenant.tenant, "production"}, context.tenant.tenant,
                                 workspace.projectID(), environment_.edition, environment_.clock->wallNow(), parent);
    assign(exporting_, false);
    return result;
}

// Builds a private folder with one JSON file under a ".tmp" name and renames it at the end, so a
// folder without that suffix is a complete archive. Failures after the folder is made remove it
// and return a default result. `parent` must exist, since mkdir creates a single level.
DesktopDiagnostics::ExportResult DesktopDiagnostics::writeLocalData(const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                                                                    const DesktopAgent::AccountScope& scope, const std::string& tenant,
                                                                    const std::string& projectID, DesktopBrand edition,
                                                                    DesktopCore::Clock::WallTime now, const fs::path& parent)
{
    const std::string editionWord(edition.rawValue());
    const auto name = "desktop-data-" + editionWord + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    const auto temporary = parent / (name + ".tmp");
    const auto final = parent / name;
    ExportResult result;
    const auto cleanUp = [&temporary] {
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        return ExportResult{};
    };
    // Returns without cleaning up: if the name were already taken, the clean-up would delete a
    // folder this call did not make.
    if (::mkdir(temporary.c_str(), 0700) != 0) return {};
    const int descriptor = ::open((temporary / "desktop-data.json").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return cleanUp();
    StreamedFile out(descriptor);
    // The writer appends straight to the stream's buffer, so whatever it produces is picked up by
    // the next flush.
    DesktopCore::JSONWriter writer(out.buffer(), true);

    const DesktopAgent::OfflineChats chats(store);
    // Every chat goes in: an archive of only the newest 500 would drop the older ones without a word,
    // and as the chats are streamed to the file, memory asks for no cap.
    auto ids = chats.localChatIDs(scope);
    if (!ids) return cleanUp();

    // Members in sorted order, the chats last but one, so they can be written as they are read.
    writer.beginObject();
    writer.key("brand");
    writer.string(editionWord);
    writer.key("createdAt");
    writer.string(iso8601(now));
    writer.key("drafts");
    writer.beginArray();
    writer.endArray();
    writer.key("excluded");
    writer.beginArray();
    // Tells a reader of the archive which kinds of data it leaves out.
    for (const auto* kind : {"cloud-chats", "credentials", "cookies", "tool-permissions"}) writer.string(kind);
    writer.endArray();
    writer.key("projectId");
    writer.string(projectID);
    writer.key("recordings");
    writer.beginArray();
    writer.endArray();
    writer.key("restoreMode");
    writer.string("archive-only");
    writer.key("schema");
    writer.number(1);
    writer.key("scope");
    writer.value(JSONValue::object({{"env", JSONValue("production")}, {"tenant", JSONValue(tenant)}, {"uid", JSONValue(scope.uid)}}));
    writer.key("taskData");
    writer.beginObject();
    writer.key("localChats");
    writer.beginArray();
    // Unsealing and parsing dominate: a few chats are read ahead on worker threads (the store's
    // connection serialises its own use) while the earlier ones are written, in order.
    struct ReadChat {
        DesktopAgent::StoreResult<std::optional<DesktopAgent::OfflineChats::Document>> chat;
        DesktopAgent::StoreResult<std::vector<DesktopAgent::OfflineChats::Document>> messages;
        std::optional<JSONValue> goal;
    };
    // Runs on several worker threads at once and holds references to this function's locals, so no
    // read may outlive the function.
    const auto readChat = [&chats, &store, &scope](const std::string& id) {
        ReadChat read{chats.localChatData(scope, id), chats.localChatMessages(scope, id), std::nullopt};
        // An unreadable goal is only left out.
        if (const auto goal = DesktopAgent::ChatGoals::loadGoal(*store, {scope, id}); goal && *goal) read.goal = (*goal)->toJSON();
        return read;
    };
    // hardware_concurrency may return 0 when the count is unknown, which becomes 2; 4 stays 4, and
    // 16 is cut to 8, which also bounds how many chats wait in memory.
    const std::size_t ahead = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    // Declared after the objects the reads refer to, and so destroyed before them; a future from
    // std::async waits for its task on destruction, even when an exception unwinds the function.
    std::deque<std::future<ReadChat>> pending;
    std::size_t next = 0;
    const auto launch = [&] {
        while (pending.size() < ahead && next < ids->size())
            pending.push_back(std::async(std::launch::async, readChat, (*ids)[next++]));
    };
    // Waits for the reads still running before the folder goes.
    const auto abandon = [&] {
        for (auto& read : pending) read.wait();
        return cleanUp();
    };
    launch();
    while (!pending.empty()) {
        // Takes the oldest read even if later ones are done, which keeps the archive in the order
        // of the identifiers.
        auto read = pending.front().get();
        pending.pop_front();
        // Refills the window before writing, so reading goes on while this chat is written.
        launch();
        // One unreadable chat fails the whole export.
        if (!read.chat || !read.messages) return abandon();
        // A chat listed earlier but no longer found is skipped and not counted.
        if (!*read.chat) continue;
        writer.beginObject();
        writer.key("chat");
        writer.value(jsonSafe(DesktopCore::AnyValue(std::move(**read.chat))));
        if (read.goal) {
            writer.key("goal");
            writer.value(*read.goal);
        }
        writer.key("messages");
        writer.beginArray();
        for (auto& message : *read.messages) {
            writer.value(jsonSafe(DesktopCore::AnyValue(std::move(message))));
            // Checked after each message, so a full disk ends the export at the first failed piece
            // and not after every chat has been read.
            if (!out.flush()) return abandon();
        }
        writer.endArray();
        writer.endObject();
        ++result.chats;
    }
    writer.endArray();
    writer.key("projects");
    writer.beginArray();
    // Unlike chats, projects that cannot be read do not fail the export; the list is then empty.
    if (const auto projects = DesktopAgent::LocalProjects(store).projects(scope))
        for (const auto& project : *projects) writer.value(project.toJSON());
    writer.endArray();
    writer.endObject();
    writer.endObject();
    out.buffer() += '\n';
    // close writes the remaining piece, so its result must be known before the folder gets its
    // final name.
    if (!writer.ok() || !out.close()) return cleanUp();
    if (::rename(temporary.c_str(), final.c_str()) != 0) return cleanUp();
    result.written = true;
    result.folder = final;
    return result;
}

} // namespace Korvane
