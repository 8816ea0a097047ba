// Where a new chat works, and the entries of the start screen's place menu.

#pragma once

#include "DesktopAgent/Store/StoreRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Where a new chat works: an approved folder, the account's default folder, or a desktop project.
struct ChatPlace {
    enum class Kind { defaultFolder, folder, project };
    Kind kind = Kind::defaultFolder;
    // The folder's path or the project's id; empty for the default folder.
    std::string value;

    static ChatPlace folder(std::string path) { return {Kind::folder, std::move(path)}; }
    static ChatPlace project(std::string id) { return {Kind::project, std::move(id)}; }
    static ChatPlace defaultFolder() { return {Kind::defaultFolder, {}}; }
    friend bool operator==(const ChatPlace&, const ChatPlace&) = default;
};

// The entries of the start screen's place menu: the desktop projects, then the default folder and
// the other approved folders, each once.
struct PlaceMenu {
    struct Entry {
        ChatPlace place;
        std::string label;
        // The full path of a folder; empty for a project.
        std::string help;
        bool project = false;
        bool checked = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::vector<Entry> projects;
    std::vector<Entry> folders;

    // `defaultSuffix` is the translated word that marks the default folder.
    static PlaceMenu build(const std::vector<DesktopAgent::DesktopProject>& projects,
                           const std::optional<std::string>& defaultRoot, const std::vector<std::string>& allowedRoots,
                           const ChatPlace& current, std::string_view defaultSuffix);
    // The last piece of the path, backslashes read as slashes; the path itself when nothing is left.
    static std::string shortName(std::string_view path);
    // The place a newly approved folder becomes.
    static ChatPlace approvedPlace(const std::string& stored, const std::optional<std::string>& defaultRoot);
};

} // namespace Korvane
