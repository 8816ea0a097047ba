// How scripts are loaded and called in SpiderMonkey on the thread it keeps.

#include "Korvane/Messages/SpiderMonkeyScript.h"

#ifdef KORVANE_HAVE_SPIDERMONKEY
#include "ModuleLoader/ModuleLoader.h"
#endif

namespace Korvane {

namespace {

#ifdef KORVANE_HAVE_SPIDERMONKEY
// The module's engine, opened once and kept for the process's life.
std::expected<const ScriptModule::Engine*, QString> engine()
{
    // The symbol name must match the module's exported C function. That function returns its
    // engine as a void pointer made from an Engine pointer, so the type named here must stay the
    // same.
    const auto& opened = ModuleLoader::entry<ScriptModule::Engine>("korvane-spidermonkey.so", "korvaneSpiderMonkey",
                                                                  KORVANE_SPIDERMONKEY_BUILD_FILE);
    if (!opened) return std::unexpected(QString::fromStdString(opened.error()));
    return *opened;
}
#else
// The same signature as above lets load() report a build without the library like any other
// failure.
std::expected<const ScriptModule::Engine*, QString> engine()
{
    return std::unexpected(QStringLiteral("the build has no SpiderMonkey"));
}
#endif

} // namespace

SpiderMonkeyScript::SpiderMonkeyScript(std::unique_ptr<ScriptModule::Script> script) : m_script(std::move(script)) {}

// Destroying m_script hands the release of its global to the script thread and waits for it, so
// this can block behind queued work.
SpiderMonkeyScript::~SpiderMonkeyScript() = default;

// This reflects the build alone and opens nothing, so load() can still fail when it returns true.
bool SpiderMonkeyScript::isBuiltIn()
{
#ifdef KORVANE_HAVE_SPIDERMONKEY
    return true;
#else
    return false;
#endif
}

std::expected<std::unique_ptr<SpiderMonkeyScript>, QString> SpiderMonkeyScript::load(const QByteArray& source, const QString& name)
{
    auto opened = engine();
    if (!opened)
        return std::unexpected(opened.error());
    auto script = (*opened)->load(source, name);
    if (!script)
        return std::unexpected(script.error());
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<SpiderMonkeyScript>(new SpiderMonkeyScript(std::move(*script)));
}

std::expected<QString, QString> SpiderMonkeyScript::call(const char* function, const QString& text, bool flag)
{
    // This blocks the calling thread until the script thread has run the call.
    return m_script->call(function, text, flag);
}

} // namespace Korvane
