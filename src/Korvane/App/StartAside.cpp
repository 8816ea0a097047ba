// How the fonts' configuration, Qt's font database, the Dutch catalogue and the root collation are read aside.

#include "Korvane/App/StartAside.h"

#include "DesktopCore/NaturalText.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <mutex>

#include <pthread.h>

namespace Korvane {

namespace {

std::mutex fontsMutex;
std::thread fonts;

} // namespace

StartAside::StartAside()
{
    {
        std::lock_guard lock(fontsMutex);
        fonts = std::thread([] {
            pthread_setname_np(pthread_self(), "StartFonts");
            // The configuration stays fontconfig's current one: Qt's font database finds it read.
            FcInit();
        });
    }
    catalogue_ = std::thread([] {
        pthread_setname_np(pthread_self(), "StartCatalogue");
        // Held under the catalogues' lock while it is read: a text asked for meanwhile waits for it.
        (void)TranslationCatalogs::shared()->catalog(TranslationCatalogs::sourceLanguage);
        // The collation rules every language builds on, which the library keeps for the process: the
        // sign-in screen's list of schools is the first to sort by name.
        (void)DesktopCore::NaturalOrder("root");
    });
}

StartAside::~StartAside()
{
    wait();
}

void StartAside::wait()
{
    awaitFontConfiguration();
    if (catalogue_.joinable()) catalogue_.join();
}

FontDatabaseAside::FontDatabaseAside()
    : filling_([] {
          pthread_setname_np(pthread_self(), "StartFontBase");
          awaitFontConfiguration();
          (void)QFontDatabase::families();
      })
{
}

FontDatabaseAside::~FontDatabaseAside()
{
    wait();
}

void FontDatabaseAside::wait()
{
    if (filling_.joinable()) filling_.join();
}

void awaitFontConfiguration()
{
    std::lock_guard lock(fontsMutex);
    if (fonts.joinable()) fonts.join();
}

} // namespace Korvane
