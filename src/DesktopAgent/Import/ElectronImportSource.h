// One data folder of the former desktop application, and what a look into it found.

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {

// One data folder of the former desktop application.
struct ElectronImportSource {
    enum class Kind {
        brand,     // "brand": the folder of the running edition ("velmora-desktop", ...)
        shared385, // "shared385": the folder "velmora" that the editions shared
    };

    std::filesystem::path profile;
    Kind kind = Kind::brand;
    // The running edition's cloud project; recordings of other projects are not imported.
    std::string projectId;

    static std::string_view rawValue(Kind kind);
    // Any other text gives no kind.
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    std::filesystem::path databaseURL() const { return profile / "local-runtime" / "deep-agent-checkpoints.sqlite"; }
    std::filesystem::path recordingsURL() const { return profile / "recordings"; }
    std::filesystem::path keyFileURL() const { return profile / "desktop-data-key"; }

    friend bool operator==(const ElectronImportSource&, const ElectronImportSource&) = default;
};

// What a source holds for one account.
struct ElectronImportProbe {
    std::int64_t threads = 0;
    std::int64_t offlineChats = 0;
    std::int64_t projects = 0;
    std::int64_t recordingFolders = 0;
    // The source has a key file: its sealed values need the former data key.
    bool needsKey = false;

    bool hasContent() const { return threads + offlineChats + projects + recordingFolders > 0; }

    friend bool operator==(const ElectronImportProbe&, const ElectronImportProbe&) = default;
};

} // namespace DesktopAgent

// Over all three fields.
template <> struct std::hash<DesktopAgent::ElectronImportSource> {
    std::size_t operator()(const DesktopAgent::ElectronImportSource& source) const noexcept;
};
