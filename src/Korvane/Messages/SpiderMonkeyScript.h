// One script loaded into SpiderMonkey, for typesetting formulas.

#pragma once

#include "Korvane/Messages/ScriptModule.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>

namespace Korvane {

// One script loaded into a global of its own in SpiderMonkey, whose JIT runs MathJax several times
// faster than QJSEngine. All scripts run on one thread the library keeps for itself; any thread may
// load and call them, and calls wait their turn. Without the library in the build, load() fails.
// The library is in a module the first load opens (ScriptModule.h).
class SpiderMonkeyScript {
public:
    ~SpiderMonkeyScript();
    SpiderMonkeyScript(const SpiderMonkeyScript&) = delete;
    SpiderMonkeyScript& operator=(const SpiderMonkeyScript&) = delete;

    static bool isBuiltIn();

    // Runs `source` (UTF-8) as a global script; `name` appears in error messages.
    static std::expected<std::unique_ptr<SpiderMonkeyScript>, QString> load(const QByteArray& source, const QString& name);

    // Calls the global function `function` with a string and a boolean; its result must be a string.
    // A thrown error, a recursion too deep for the stack or an exhausted heap come back as the error.
    std::expected<QString, QString> call(const char* function, const QString& text, bool flag);

private:
    explicit SpiderMonkeyScript(std::unique_ptr<ScriptModule::Script> script);
    std::unique_ptr<ScriptModule::Script> m_script;

};

} // namespace Korvane
