// How pocketsphinx's module is opened, once, by the first recognition.

#include "OfflineSpeech/SphinxEngine.h"

#include "ModuleLoader/ModuleLoader.h"

namespace OfflineSpeech {

std::expected<const SphinxEngine*, std::string> sphinxEngine()
{
    return ModuleLoader::entry<SphinxEngine>("korvane-pocketsphinx.so", "korvanePocketsphinx", KORVANE_POCKETSPHINX_BUILD_FILE);
}

} // namespace OfflineSpeech
