// How the account's local tool servers are stored, started, listed, called and stopped.

#include "ToolsIntegrations/LocalMCPManager.h"

#include "ToolsIntegrations/ManagedMCPTool.h"

#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>
#include <sys/stat.h>
#include <thread>

namespace ToolsIntegrations {

using DesktopAgent::AccountScope;
using DesktopCore::JSONValue;

namespace {

// Reported when there is no signed-in account or no store to write to, when a server is not in the
// approved list, and when its preset is no longer known.
const std::string notApproved = "De lokale MCP-server is niet goedgekeurd.";
// Counted in UTF-16 units, not bytes: a name of 128 emoji outside the basic plane is exactly 256
// and passes, one more makes 258 and is refused.
constexpr std::size_t maximumToolNameUnits = 256;

MCPManagerError storeError(const DesktopAgent::RuntimeStoreError& error) { return MCPManagerError{error.description()}; }

// The last `count` code points of a text trimmed of white space and line breaks.
std::string trimmedTail(const std::string& text, std::size_t count)
{
    // Works backwards from the end, one code point per turn: after stepping back one byte, the
    // inner loop skips UTF-8 continuation bytes (10xxxxxx) until it reaches a lead byte. For "aé"
    // (61 C3 A9) and a count of 1, `at` goes 3, 2, then 1, and the result is "é" whole. A text
    // shorter than `count` comes back complete, an empty one empty.
    const std::string trimmed(DesktopAgent::trimWhitespaceAndNewlines(text));
    std::size_t at = trimmed.size();
    for (std::size_t taken = 0; taken < count && at > 0; ++taken) {
        --at;
        while (at > 0 && (static_cast<unsigned char>(trimmed[at]) & 0xC0) == 0x80) --at;
    }
    return trimmed.substr(at);
}

} // namespace

std::shared_ptr<LocalMCPManager> LocalMCPManager::make(Options options)
{
    // The constructor is private, so std::make_shared cannot reach it. The manager has to be owned
    // by a shared_ptr, because launch() and managedTools() hand out weak references through
    // weak_from_this().
    return std::shared_ptr<LocalMCPManager>(new LocalMCPManager(std::move(options)));
}

// `account_` reads from `options_`, not from the moved-from parameter. This works because the
// class declares `options_` before `account_`, and members are initialised in that order. Later
// account changes touch `account_` only, so `options_.account` remains the starting value.
LocalMCPManager::LocalMCPManager(Options options) : options_(std::move(options)), account_(options_.account) {}

LocalMCPManager::~LocalMCPManager()
{
    // The connections kill their programs when they go; nothing else to do.
}

std::int64_t LocalMCPManager::nowMillis() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(options_.clock->wallNow().time_since_epoch()).count();
}

// Takes `lock_` itself, and that mutex is not recursive. Everything that goes through here, such
// as readList(), writeList() and memoryFile(), must therefore be called without the lock held.
std::optional<AccountScope> LocalMCPManager::currentAccount() const
{
    std::lock_guard guard(lock_);
    return account_;
}

// Each account gets a folder of its own, named after the first 32 characters of its fingerprint,
// so two accounts do not share one knowledge graph. Without an account the file sits directly in
// the memory directory.
std::filesystem::path LocalMCPManager::memoryFile() const
{
    const std::optional<AccountScope> account = currentAccount();
    if (!account) return options_.memoryDirectory / "knowledge-graph.jsonl";
    return options_.memoryDirectory / account->fingerprint().substr(0, 32) / "knowledge-graph.jsonl";
}

// Unwraps the layers writeList() puts on: settings row, Base64, the store's record encoding, then
// JSON. No account, no store, no row, text that is not Base64 and an empty record all read as an
// empty list; a failure of the store or of the JSON shape is an error. Callers that write must
// pass such an error on, otherwise they would replace a list they could not read.
LocalMCPManager::Result<LocalMCPManager::StoredList> LocalMCPManager::readList()
{
    const std::optional<AccountScope> account = currentAccount();
    if (!account || !options_.store) return StoredList{};
    auto value = options_.store->setting(DesktopAgent::RuntimeStore::accountSettingKey(settingsKey, *account));
    if (!value) return std::unexpected(storeError(value.error()));
    if (!*value) return StoredList{};
    auto bytes = DesktopCore::base64Decode(**value);
    if (!bytes) return StoredList{};
    auto record = options_.store->decodeRecord(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    if (!record) return std::unexpected(storeError(record.error()));
    if (!*record) return StoredList{};
    auto list = StoredList::fromJSON(**record);
    if (!list) return std::unexpected(MCPManagerError{list.error().message});
    return *list;
}

// Unlike reading, writing without an account or store is an error, since the change would be lost.
// The whole list is replaced, so callers read, change and write it back.
LocalMCPManager::Result<void> LocalMCPManager::writeList(const StoredList& list)
{
    const std::optional<AccountScope> account = currentAccount();
    if (!account || !options_.store) return std::unexpected(MCPManagerError{notApproved});
    StoredList written = list;
    // The version is stamped on a copy, so a list read in an older version is saved as the current
    // one.
    written.version = StoredList::currentVersion;
    auto bytes = options_.store->encodeRecord(written.toJSON());
    if (!bytes) return std::unexpected(storeError(bytes.error()));
    auto stored = options_.store->setSetting(DesktopAgent::RuntimeStore::accountSettingKey(settingsKey, *account),
                                             DesktopCore::base64Encode(*bytes));
    if (!stored) return std::unexpected(storeError(stored.error()));
    return {};
}

// Switches accounts in three steps: clear the current account under the lock, stop its servers
// outside the lock, then install the new account under the lock again. While the servers stop
// there is no account, so readList() gives an empty list and no server can be approved or started
// for either account.
void LocalMCPManager::setAccount(const std::optional<AccountScope>& account)
{
    std::uint64_t generation = 0;
    std::vector<std::string> identifiers;
    {
        std::lock_guard guard(lock_);
        // Counted before the equality test on purpose. Suppose a switch to B is waiting for
        // servers to stop, so `account_` is empty, and a sign-out arrives: it equals the empty
        // account and returns here, but the raised count makes the switch to B give up below, and
        // the sign-out stands.
        generation = ++accountChange_;
        if (account_ == account) return;
        account_.reset();
        for (const auto& [id, entry] : running_) identifiers.push_back(id);
    }
    for (const std::string& id : identifiers) (void)stop(id, false);
    std::lock_guard guard(lock_);
    // A later call has taken over in the meantime; it decides the account, so this one leaves
    // everything as it is.
    if (accountChange_ != generation) return;
    infos_.clear();
    if (account && options_.store) {
        // A list kept under the old unscoped key moves to this account, once; a failed read or
        // copy keeps the old row for the next sign-in.
        (void)DesktopAgent::ApprovedFolders(options_.store).adoptLegacySetting(settingsKey, *account);
    }
    account_ = account;
}

// Only the memory preset uses the path; fromPreset() ignores it for the others.
LocalMCPManager::Result<MCPServerConfig> LocalMCPManager::configuration(const std::string& presetID,
                                                                        const std::map<std::string, std::string>& fields) const
{
    return MCPServerConfig::fromPreset(presetID, fields, memoryFile().string());
}

// Approval belongs to exact contents, not to an id. The stored fingerprint is compared with one
// computed now from `config`, so the same server with one changed environment value counts as not
// approved. A list that cannot be read also gives false.
bool LocalMCPManager::isApproved(const MCPServerConfig& config)
{
    if (!currentAccount()) return false;
    auto list = readList();
    if (!list) return false;
    for (const Stored& server : list->servers)
        if (server.config.id == config.id) return server.isApproved() && server.approvalFingerprint == config.fingerprint();
    return false;
}

// Checks the configuration against its preset, saves it as approved and enabled, then starts it.
// The approval is saved before the start, so it remains when the server fails to start and the
// caller receives that error.
LocalMCPManager::Result<MCPServerInfo> LocalMCPManager::approve(const MCPServerConfig& config, const std::string& fingerprint)
{
    const MCPPreset* preset = MCPPreset::preset(config.presetId);
    // The id must equal the preset's id, which limits the list to one server for each preset.
    if (!preset || config.id != config.presetId) return std::unexpected(MCPManagerError{"Deze lokale MCP-preset is niet toegestaan."});
    if (auto valid = validateLaunch(config.command, config.args, config.env, *preset); !valid) return std::unexpected(valid.error());
    // Recomputing the fingerprint ties the approval to what the user was shown: a configuration
    // that changed after that gives another hash and is refused.
    if (config.fingerprint() != fingerprint) return std::unexpected(MCPManagerError{"Installatie is niet goedgekeurd."});
    auto list = readList();
    if (!list) return std::unexpected(list.error());
    // Approving again replaces the earlier entry instead of adding a second one with the same id.
    std::erase_if(list->servers, [&](const Stored& server) { return server.config.id == config.id; });
    // ISO 8601 in UTC, to the second.
    const auto approvedAt = DesktopCore::Timestamp::fromTimePoint(std::chrono::floor<std::chrono::seconds>(options_.clock->wallNow())).iso8601();
    list->servers.push_back({config, approvedAt, fingerprint, true});
    if (auto written = writeList(*list); !written) return std::unexpected(written.error());
    return start(config.id, true);
}

// The gate that start() and remove() pass through. The stored entry is checked against the preset
// again at each use, because the list may have been saved under other presets: if a preset's
// pinned package version changes, the stored arguments no longer match and the server is refused
// until it is approved again.
LocalMCPManager::Result<LocalMCPManager::Stored> LocalMCPManager::approvedServer(const std::string& serverID)
{
    if (auto valid = validateIdentifier(serverID, "Server-ID"); !valid) return std::unexpected(valid.error());
    auto list = readList();
    if (!list) return std::unexpected(list.error());
    auto found =
        std::ranges::find_if(list->servers, [&](const Stored& server) { return server.config.id == serverID; });
    if (found == list->servers.end() || !found->isApproved()) return std::unexpected(MCPManagerError{notApproved});
    const MCPPreset* preset = MCPPreset::preset(found->config.presetId);
    if (!preset) return std::unexpected(MCPManagerError{notApproved});
    if (auto valid = validateLaunch(found->config.command, found->config.args, found->config.env, *preset); !valid)
        return std::unexpected(valid.error());
    return *found;
}

// An id that is not in the list changes nothing and still succeeds, provided the list can be
// written back. stop() looks the id up first for that reason.
LocalMCPManager::Result<void> LocalMCPManager::setEnabled(const std::string& serverID, bool enabled)
{
    auto list = readList();
    if (!list) return std::unexpected(list.error());
    for (Stored& server : list->servers)
        if (server.config.id == serverID) server.enabled = enabled;
    return writeList(*list);
}

// Call with `lock_` held, since it reads `infos_`. Only the restart count is carried over from the
// previous state; process id, times and tool count start afresh.
MCPServerInfo LocalMCPManager::makeInfo(const Stored& server, MCPServerInfo::Status status,
                                        std::optional<std::string> error) const
{
    MCPServerInfo info;
    info.id = server.config.id;
    info.presetId = server.config.presetId;
    info.name = server.config.name;
    info.status = status;
    info.error = std::move(error);
    if (auto previous = infos_.find(server.config.id); previous != infos_.end()) info.restartCount = previous->second.restartCount;
    info.enabled = server.enabled;
    info.capabilities = server.config.capabilities;
    return info;
}

// Runs the checks and prepares the program's path and environment, then leaves the process itself
// to launch(). With `enable` the choice is also saved; startEnabledServers() passes false, because
// its servers are enabled already.
LocalMCPManager::Result<MCPServerInfo> LocalMCPManager::start(const std::string& serverID, bool enable)
{
    auto server = approvedServer(serverID);
    if (!server) return std::unexpected(server.error());
    {
        std::lock_guard guard(lock_);
        // Starting a server that is already starting or running returns its current state. Both
        // maps must agree: an info without an entry in `running_` has no process behind it. The
        // lock is released after this test, so launch() repeats it.
        if (auto info = infos_.find(serverID); info != infos_.end() &&
                                               (info->second.status == MCPServerInfo::Status::starting || info->second.status == MCPServerInfo::Status::running) &&
                                               running_.contains(serverID))
            return info->second;
    }
    const MCPRuntimeAvailability available = commandAvailability(server->config.command);
    if (!available.isAvailable()) {
        std::lock_guard guard(lock_);
        // The reason is kept in `infos_` as well as returned, so servers() can show why the
        // program did not start.
        infos_[serverID] = makeInfo(*server, MCPServerInfo::Status::error, available.message);
        return std::unexpected(MCPManagerError{available.message.value_or("")});
    }
    if (server->config.presetId == "memory")
        if (auto path = server->config.env.find("MEMORY_FILE_PATH"); path != server->config.env.end()) {
            // The folder must exist before the server opens its file in it. Mode 0700 keeps it to
            // the owner, and is set again at each start, also when the folder was already there.
            const std::filesystem::path folder = std::filesystem::path(path->second).parent_path();
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            if (!error && ::chmod(folder.c_str(), 0700) != 0) error = std::error_code(errno, std::system_category());
            if (error) return std::unexpected(MCPManagerError{error.message()});
        }
    // Later assignments win: the server's own values override the base environment, and PATH comes
    // last so that neither of the two can replace the search path worked out for this executable.
    EnvironmentMap environment = options_.baseEnvironment;
    for (const auto& [name, value] : server->config.env) environment[name] = value;
    environment["PATH"] = options_.locator.searchPath(available.executable);
    MCPStdioConnection::Launch launchRecord{*available.executable, server->config.args, std::move(environment), std::nullopt};
    // Saved before the process starts, so a server that then fails its handshake stays enabled and
    // startEnabledServers() tries it again.
    if (enable)
        if (auto enabled = setEnabled(serverID, true); !enabled) return std::unexpected(enabled.error());
    // `server` is a copy read before the save; without this the info made from it would still
    // carry the old flag.
    if (enable) server->enabled = true;
    return launch(*server, std::move(launchRecord));
}

// Registers the server as starting, performs the handshake and the first tool listing without the
// lock, then records the outcome. Registering first makes a second start() return the starting
// state instead of creating another process, and lets stop() find the connection while the
// handshake is still going on.
LocalMCPManager::Result<MCPServerInfo> LocalMCPManager::launch(const Stored& server,
                                                               MCPStdioConnection::Launch launchRecord)
{
    const std::string serverID = server.config.id;
    auto running = std::make_shared<Running>();
    running->connection = std::make_shared<MCPStdioConnection>(std::move(launchRecord));
    MCPServerInfo starting;
    {
        std::lock_guard guard(lock_);
        // A start that overtook this one between its checks and here already runs the server.
        if (auto info = infos_.find(serverID); info != infos_.end() && running_.contains(serverID)
            && (info->second.status == MCPServerInfo::Status::starting || info->second.status == MCPServerInfo::Status::running))
            return info->second;
        starting = makeInfo(server, MCPServerInfo::Status::starting, std::nullopt);
        infos_[serverID] = starting;
        // Numbers start at 1 and are not reused within this manager, so handleExit() can tell
        // which start an exit belongs to.
        running->generation = ++launches_;
        running_[serverID] = running;
    }
    // Weak, so that neither a handler nor a detached thread keeps the manager alive; once it is
    // gone, lock() gives null and the work is dropped.
    const std::weak_ptr<LocalMCPManager> manager = weak_from_this();
    const std::uint64_t identity = running->generation;
    // The handlers run on the connection's threads; the work moves to a thread of its own so the
    // connection is never released on the thread it would have to join.
    running->connection->setExitHandler([manager, serverID, identity](int code) {
        std::thread([manager, serverID, identity, code] {
            if (auto self = manager.lock()) self->handleExit(serverID, identity, code);
        }).detach();
    });
    running->connection->setNotificationHandler([manager, serverID](const std::string& method, const std::optional<OrderedJSON>&) {
        if (method != "notifications/tools/list_changed") return;
        std::thread([manager, serverID] {
            if (auto self = manager.lock()) (void)self->refreshTools(serverID);
        }).detach();
    });
    // The handlers are installed before this call, so an exit or a changed tool list during the
    // handshake is noticed too. It can take as long as `startupTimeout`, which is why the lock is
    // not held.
    auto initialized = running->connection->initialize(options_.startupTimeout);
    if (!initialized) {
        running->connection->terminate(0.5);
        std::string message = initialized.error().message;
        // What the program wrote to its error output usually explains a failed start better than
        // the handshake error, so its last 2000 code points are added on a new line.
        if (const std::string tail = trimmedTail(running->connection->stderrText(), 2000); !tail.empty()) message += "\n" + tail;
        std::lock_guard guard(lock_);
        // Compared by pointer, because a stop() may have removed this entry and a newer start may
        // have put its own in its place; that one must stay.
        if (auto entry = running_.find(serverID); entry != running_.end() && entry->second == running) running_.erase(entry);
        starting.status = MCPServerInfo::Status::error;
        starting.error = message;
        starting.pid.reset();
        infos_[serverID] = starting;
        return std::unexpected(MCPManagerError{message});
    }
    auto listed = running->connection->listTools(30);
    std::lock_guard guard(lock_);
    // A failed listing does not fail the start: the server counts as running with no tools and a
    // tool count of 0. A later refreshTools() can still fill the list.
    running->tools = listed ? std::move(*listed) : std::vector<MCPToolInfo>{};
    MCPServerInfo info = starting;
    info.status = MCPServerInfo::Status::running;
    info.error.reset();
    info.pid = running->connection->runningProcessID();
    info.startedAt = nowMillis();
    info.toolCount = static_cast<std::int64_t>(running->tools.size());
    infos_[serverID] = info;
    return info;
}

// Stopping a server that is not running succeeds. With `disable` the choice is also saved, so
// startEnabledServers() will skip it.
LocalMCPManager::Result<void> LocalMCPManager::stop(const std::string& serverID, bool disable)
{
    if (auto valid = validateIdentifier(serverID, "Server-ID"); !valid) return std::unexpected(valid.error());
    std::shared_ptr<Running> entry;
    {
        std::lock_guard guard(lock_);
        if (auto found = running_.find(serverID); found != running_.end()) {
            // The entry leaves the map before the process is terminated. The exit that follows
            // then finds nothing in handleExit(), so a requested stop is not reported as a failure
            // with an exit code. The local shared pointer keeps the connection alive until it has
            // ended.
            entry = found->second;
            running_.erase(found);
        }
        if (auto info = infos_.find(serverID); info != infos_.end()) {
            info->second.status = MCPServerInfo::Status::stopped;
            info->second.pid.reset();
            info->second.stoppedAt = nowMillis();
        }
    }
    if (entry) entry->connection->terminate(2);
    if (disable) {
        auto list = readList();
        if (!list) return std::unexpected(list.error());
        // Without an account the list reads as empty and writeList() would fail; looking first
        // lets the stop succeed in that case.
        if (std::ranges::any_of(list->servers, [&](const Stored& server) { return server.config.id == serverID; }))
            if (auto changed = setEnabled(serverID, false); !changed) return std::unexpected(changed.error());
    }
    return {};
}

void LocalMCPManager::stopAll()
{
    // The ids are copied because stop() takes the lock itself and erases from `running_`, which
    // would upset a loop over the map.
    std::vector<std::string> identifiers;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, entry] : running_) identifiers.push_back(id);
    }
    for (const std::string& id : identifiers) (void)stop(id, false);
}

// Works only for a server that still passes approvedServer(); for any other id it returns that
// error and stops nothing.
LocalMCPManager::Result<std::vector<MCPServerInfo>> LocalMCPManager::remove(const std::string& serverID)
{
    if (auto server = approvedServer(serverID); !server) return std::unexpected(server.error());
    (void)stop(serverID, false);
    {
        std::lock_guard guard(lock_);
        // Without this, servers() would go on showing the removed server, since it also lists
        // infos that have no stored entry.
        infos_.erase(serverID);
    }
    auto list = readList();
    if (!list) return std::unexpected(list.error());
    std::erase_if(list->servers, [&](const Stored& server) { return server.config.id == serverID; });
    if (auto written = writeList(*list); !written) return std::unexpected(written.error());
    return servers();
}

// Starts the servers one after another, each waiting for its handshake and listing. A failure does
// not hold back the next server; its outcome is read from the returned list.
std::vector<MCPServerInfo> LocalMCPManager::startEnabledServers()
{
    auto list = readList();
    if (list)
        for (const Stored& server : list->servers)
            if (server.enabled && server.isApproved()) (void)start(server.config.id, false);
    return servers();
}

std::vector<MCPServerInfo> LocalMCPManager::servers()
{
    // Read before taking the lock, because readList() locks as well. If it fails, the servers
    // known in memory are still returned.
    auto list = readList();
    std::vector<MCPServerInfo> result;
    std::lock_guard guard(lock_);
    std::set<std::string> stored;
    if (list)
        for (const Stored& server : list->servers) {
            stored.insert(server.config.id);
            MCPServerInfo info;
            if (auto found = infos_.find(server.config.id); found != infos_.end()) {
                info = found->second;
            } else {
                info.id = server.config.id;
                info.presetId = server.config.presetId;
                info.name = server.config.name;
                info.capabilities = server.config.capabilities;
            }
            // The saved list decides this flag: an info made at start does not follow a later
            // setEnabled().
            info.enabled = server.enabled;
            result.push_back(std::move(info));
        }
    // Adds servers that have state in memory but no stored entry, which `stored` keeps from
    // appearing twice.
    for (const auto& [id, info] : infos_)
        if (!stored.contains(id)) result.push_back(info);
    std::ranges::stable_sort(result, {}, &MCPServerInfo::id);
    return result;
}

std::optional<MCPServerInfo> LocalMCPManager::info(const std::string& serverID) const
{
    std::lock_guard guard(lock_);
    auto found = infos_.find(serverID);
    if (found == infos_.end()) return std::nullopt;
    return found->second;
}

std::optional<MCPRuntimeAvailability> LocalMCPManager::availability(const std::string& presetID) const
{
    const MCPPreset* preset = MCPPreset::preset(presetID);
    if (!preset) return std::nullopt;
    return commandAvailability(preset->command);
}

// Looks the command up at each call, so a program installed in the meantime is found. On success
// the result holds the path and no message, otherwise a message and no path; start() relies on
// that path when the command is available.
MCPRuntimeAvailability LocalMCPManager::commandAvailability(const std::string& command) const
{
    if (auto executable = options_.locator.locate(command)) return {command, *executable, std::nullopt};
    std::string message;
    // The install hints name this system's package tools, not the Mac's package manager.
    if (command == "npx")
        message = "npx is niet gevonden op deze computer. Installeer Node.js (bijvoorbeeld met: sudo apt install nodejs npm) en probeer het opnieuw.";
    else if (command == "uvx")
        message = "uvx is niet gevonden op deze computer. Installeer uv (bijvoorbeeld met: pipx install uv) en probeer het opnieuw.";
    else
        message = command + " is niet gevonden op deze computer.";
    return {command, std::nullopt, message};
}

// Returns a copy of the last listing without asking the server, so a refresh cannot change it
// under the caller.
LocalMCPManager::Result<std::vector<MCPToolInfo>> LocalMCPManager::tools(const std::string& serverID) const
{
    std::lock_guard guard(lock_);
    const auto found = running_.find(serverID);
    if (found == running_.end()) return std::unexpected(MCPManagerError{"Server '" + serverID + "' not found"});
    return found->second->tools;
}

std::expected<MCPToolCallResult, LocalMCPManager::CallFailure>
LocalMCPManager::callTool(const std::string& serverID, const std::string& name, const JSONValue& arguments,
                          double timeoutSeconds, const DesktopCore::CancellationToken& token)
{
    std::shared_ptr<MCPStdioConnection> connection;
    {
        std::lock_guard guard(lock_);
        const auto found = running_.find(serverID);
        if (found == running_.end()) return std::unexpected(MCPManagerError{"Server '" + serverID + "' not found"});
        // Sharing the connection lets the call go on outside the lock even when stop() removes the
        // server from the map meanwhile.
        connection = found->second->connection;
    }
    if (DesktopCore::utf16Length(name) > maximumToolNameUnits) return std::unexpected(MCPManagerError{"Ongeldige MCP-toolnaam."});
    // The wait for the server happens outside the lock.
    auto result = connection->callTool(name, arguments, timeoutSeconds, token);
    if (result) return MCPToolCallResult{true, std::move(*result), std::nullopt};
    // The token is checked too, because a call stopped by its caller can surface as an ordinary
    // connection failure. A result that did arrive is returned above, even if the token was
    // cancelled in the meantime.
    if (result.error().cancelled || token.isCancelled()) return std::unexpected(CallCancelled{});
    return MCPToolCallResult{false, std::nullopt, result.error().message};
}

// Tools follow the order of `serverIDs`, and an id given twice counts once. Servers that are not
// running are passed over without an error. Each tool holds the manager weakly, so keeping a tool
// does not keep the servers alive.
std::vector<std::shared_ptr<DesktopAgent::AgentTool>> LocalMCPManager::managedTools(const std::vector<std::string>& serverIDs) const
{
    std::vector<std::shared_ptr<DesktopAgent::AgentTool>> result;
    const std::weak_ptr<LocalMCPManager> manager = std::const_pointer_cast<LocalMCPManager>(weak_from_this().lock());
    std::lock_guard guard(lock_);
    std::set<std::string> seen;
    for (const std::string& serverID : serverIDs) {
        // The command server's tools would hand the model a shell outside the run's own tools.
        if (serverID == "desktop-commander" || !seen.insert(serverID).second) continue;
        const auto info = infos_.find(serverID);
        // A server that is still starting has an entry already but no listed tools yet, so its
        // status is checked as well.
        if (info == infos_.end() || info->second.status != MCPServerInfo::Status::running) continue;
        auto found = running_.find(serverID);
        if (found == running_.end()) continue;
        for (const MCPToolInfo& tool : found->second->tools) result.push_back(std::make_shared<ManagedMCPTool>(serverID, tool, manager));
    }
    return result;
}

// Runs when a server reports a changed tool list. A server that has stopped by then is no error,
// and a failed listing leaves the earlier tools in place.
LocalMCPManager::Result<void> LocalMCPManager::refreshTools(const std::string& serverID)
{
    std::shared_ptr<Running> entry;
    {
        std::lock_guard guard(lock_);
        if (auto found = running_.find(serverID); found != running_.end()) entry = found->second;
    }
    if (!entry) return {};
    auto listed = entry->connection->listTools(30);
    if (!listed) return std::unexpected(MCPManagerError{listed.error().message});
    std::lock_guard guard(lock_);
    entry->tools = std::move(*listed);
    if (auto info = infos_.find(serverID); info != infos_.end()) info->second.toolCount = static_cast<std::int64_t>(entry->tools.size());
    return {};
}

// Handles an exit that nobody asked for. stop() and a failed launch take their entry out first, so
// their exits end at the test below.
void LocalMCPManager::handleExit(const std::string& serverID, std::uint64_t generation, int code)
{
    // Declared before the guard, so it is destroyed after it: if this is the last reference, the
    // connection is released once the lock is free.
    std::shared_ptr<Running> ended;
    std::lock_guard guard(lock_);
    auto found = running_.find(serverID);
    // If the process of start 3 reports its exit after start 4 has been registered, 3 differs from
    // 4 and the newer server is left alone.
    if (found == running_.end() || found->second->generation != generation) return;
    ended = found->second;
    running_.erase(found);
    // An error already recorded says more than "stopped", so it is kept. An exit with code 0
    // changes the status without adding a message.
    if (auto info = infos_.find(serverID); info != infos_.end() && info->second.status != MCPServerInfo::Status::error) {
        info->second.status = MCPServerInfo::Status::stopped;
        info->second.pid.reset();
        info->second.stoppedAt = nowMillis();
        if (code != 0) {
            std::string message = "MCP server stopped with code " + std::to_string(code);
            if (const std::string tail = trimmedTail(ended->connection->stderrText(), 2000); !tail.empty()) message += "\n" + tail;
            info->second.error = message;
        }
    }
}

} // namespace ToolsIntegrations
