// How Qt Multimedia's module is opened, once, by the first player.

#include "MediaPlayers/MediaPlayers.h"

#include "DesktopCore/Log.h"
#include "ModuleLoader/ModuleLoader.h"

namespace MediaPlayers {

// Hands out the players module's interface, with the loader's error converted to a QString.
// playersOrNone builds on it and turns that error into a log line and a null pointer.
std::expected<const Players*, QString> players()
{
    const auto& opened =
        ModuleLoader::entry<Players>("korvane-media-players.so", "korvaneMediaPlayers", KORVANE_MEDIA_PLAYERS_BUILD_FILE);
    if (!opened) return std::unexpected(QString::fromStdString(opened.error()));
    return *opened;
}

const Players* playersOrNone(std::string area)
{
    const auto opened = players();
    if (opened) return *opened;
    // Logged on each failing call, not just the first.
    DesktopCore::Logger("Korvane", std::move(area)).error("no media players: {}", opened.error().toStdString());
    return nullptr;
}

} // namespace MediaPlayers
