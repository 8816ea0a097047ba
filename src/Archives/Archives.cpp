// How the archives module is opened, once, on the first archive read or written.

#include "Archives/Archives.h"

#include "ModuleLoader/ModuleLoader.h"

namespace Archives {

std::expected<const Archiver*, std::string> archiver()
{
    return ModuleLoader::entry<Archiver>("korvane-archives.so", "korvaneArchives", KORVANE_ARCHIVES_BUILD_FILE);
}

} // namespace Archives
