// The interface to SpiderMonkey, which lives in a module the first formula opens.

#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>

namespace Korvane::ScriptModule {

// SpiderMonkey is a large library that every start loaded and relocated for formulas the first
// window never shows; it stays in the module, which SpiderMonkeyScript opens on its first load.

class Script {
public:
    virtual ~Script() = default;
    virtual std::expected<QString, QString> call(const char* function, const QString& text, bool flag) = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::expected<std::unique_ptr<Script>, QString> load(const QByteArray& source, const QString& name) const = 0;
};

} // namespace Korvane::ScriptModule
