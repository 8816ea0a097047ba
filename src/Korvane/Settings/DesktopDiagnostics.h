// What the advanced settings tab checks, restarts and exports.

#pragma once

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/AppCheck.h"
#include "CloudBackend/Auth.h"
#include "CloudBackend/Firestore.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/JSONValue.h"

#include <QObject>

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {
class RuntimeStore;
struct AccountScope;
}

namespace Korvane {

class WorkspaceModel;

// What the advanced tab checks and exports: the chain of connections the signed-in client
// depends on, the optional command-line tools and LibreOffice, a restart of the local tool
// servers, the support bundle and the local data export. Main thread; probes run off it.
class DesktopDiagnostics : public QObject {
    Q_OBJECT

public:
    enum class Stage { login, appCheck, environment, cloud };
    static constexpr std::array<Stage, 4> stages{Stage::login, Stage::appCheck, Stage::environment, Stage::cloud};
    static std::string_view rawValue(Stage stage);
    // The stage of one of the four names, none for any other text.
    static std::optional<Stage> stageFromRawValue(std::string_view text);
    // The two network probes answer within this, else read "timeout".
    static constexpr std::chrono::seconds probeLimit{10};
    static constexpr std::array<std::string_view, 5> toolCommands{"node", "npm", "npx", "uvx", "git"};

    struct Tool {
        std::string command;
        std::optional<std::string> path;
        friend bool operator==(const Tool&, const Tool&) = default;
    };

    struct Environment {
        std::shared_ptr<CloudBackend::Auth> auth;
        // None: the chain's device attestation reads "unavailable".
        std::shared_ptr<CloudBackend::AppCheck> appCheck;
        std::shared_ptr<CloudBackend::Firestore> database;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        std::map<std::string, std::string> processEnvironment;
        std::string homeFolder;
        DesktopBrand edition = DesktopBrand::current();
        std::string version;
        std::string build;
        // The user's application-support folder ($XDG_DATA_HOME); empty: none.
        std::filesystem::path dataFolder;
        // Looked in after `dataFolder`: on this system the former application kept its folders in
        // $XDG_CONFIG_HOME. Empty: none.
        std::filesystem::path configFolder;
    };

    // The process's environment, home, data and configuration folders.
    static Environment standardEnvironment();

    explicit DesktopDiagnostics(Environment environment, QObject* parent = nullptr);

    const std::map<Stage, std::string>& chain() const { return chain_; }
    // The stage's word, "unknown" while it has none.
    std::string word(Stage stage) const;
    const std::vector<Tool>& tools() const { return tools_; }
    const std::optional<std::string>& libreOffice() const { return libreOffice_; }
    bool running() const { return running_; }
    bool exporting() const { return exporting_; }
    bool restarting() const { return restarting_; }
    const std::optional<DesktopCore::Clock::WallTime>& checkedAt() const { return checkedAt_; }
    const Environment& environment() const { return environment_; }
    // The application's version and build, empty when unknown.
    const std::string& appVersion() const { return environment_.version; }
    const std::string& appBuild() const { return environment_.build; }

    // Probes the tools, then checks the four stages in order, publishing each word as it comes.
    // Once `cancel` fires, a stage still waiting for its probe reads "timeout" and the run ends.
    void run(const SignedInContext& context, std::function<void()> done = {},
             DesktopCore::CancellationToken cancel = {});
    // False at once while a run is active; else restarts the tool servers and reloads the
    // runtime's folders, local models and server list.
    void restartRuntime(WorkspaceModel& workspace, std::function<void(bool)> done);

    // /usr/bin/soffice, the LibreOffice program folder, then each PATH entry's soffice and libreoffice.
    static std::vector<std::string> libreOfficeCandidates(const std::map<std::string, std::string>& environment);
    // The first candidate that is an executable file.
    std::optional<std::string> findLibreOffice() const { return findLibreOffice(environment_.processEnvironment); }
    static std::optional<std::string> findLibreOffice(const std::map<std::string, std::string>& environment);
    // The first real folder named for the edition, then "velmora", holding "local-runtime" or "recordings":
    // under the data folder first, then under the configuration folder.
    std::optional<std::filesystem::path> legacyDataFolder() const;

    // The eleven members of the support bundle; nothing personal, and nothing of the machine it runs on.
    DesktopCore::JSONValue supportBundle() const;
    std::string supportBundleName() const;
    // Replaces `file` atomically with the bundle, owner-only from the start.
    bool exportSupportBundle(const std::filesystem::path& file) const;

    struct ExportResult {
        bool written = false;
        std::filesystem::path folder;
        std::size_t chats = 0;
    };
    // A stored value made ready for JSON: maps and arrays walked, dates as ISO 8601 text, bytes as
    // Base64, texts, numbers and null unchanged, anything else as its text description.
    static DesktopCore::JSONValue jsonSafe(const DesktopCore::AnyValue& value);
    // Writes the account's local chats (all of them), goals and projects into a new owner-only
    // folder inside `parent`, streamed, named only once complete. Refused while a run is active.
    ExportResult exportLocalData(WorkspaceModel& workspace, const std::filesystem::path& parent);
    // The same for a store and account directly (the benchmark's road).
    static ExportResult writeLocalData(const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                                       const DesktopAgent::AccountScope& scope, const std::string& tenant,
                                       const std::string& projectID, DesktopBrand edition,
                                       DesktopCore::Clock::WallTime now, const std::filesystem::path& parent);

Q_SIGNALS:
    void changed();

private:
    // Stores the value and tells observers only when it differs from the one held.
    template <typename T> void assign(T& property, T value)
    {
        if (property == value) return;
        property = std::move(value);
        Q_EMIT changed();
    }
    void store(Stage stage, std::string word);

    Environment environment_;
    std::map<Stage, std::string> chain_;
    std::vector<Tool> tools_;
    std::optional<std::string> libreOffice_;
    bool running_ = false;
    bool exporting_ = false;
    bool restarting_ = false;
    std::optional<DesktopCore::Clock::WallTime> checkedAt_;
};

} // namespace Korvane

// A tool is hashed over both its command and its path, as it is compared.
template <> struct std::hash<Korvane::DesktopDiagnostics::Tool> {
    std::size_t operator()(const Korvane::DesktopDiagnostics::Tool& tool) const noexcept
    {
        const auto command = std::hash<std::string>{}(tool.command);
        const auto path = std::hash<std::optional<std::string>>{}(tool.path);
        return command ^ (path + 0x9e3779b97f4a7c15ULL + (command << 6) + (command >> 2));
    }
};
