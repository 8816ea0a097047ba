// The interface to Qt's JavaScript engine, which lives in a module opened on first use.

#pragma once

#include <QString>

#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace ScriptEngines {

// Qt Qml, a large library, was loaded and relocated at every start for scripts that only the model
// catalogue, the surveys and the formulas' fallback run, none before the first window; it stays in
// the module below, which the first of them opens.

// An argument of a call: a script sees a string or a Boolean.
using Argument = std::variant<QString, bool>;

// A script value kept across calls; it belongs to its engine and must not outlive it.
class Value {
public:
    virtual ~Value() = default;
    virtual bool isError() const = 0;
    virtual bool isString() const = 0;
    virtual bool isObject() const = 0;
    virtual bool isCallable() const = 0;
    virtual QString toString() const = 0;
    virtual std::unique_ptr<Value> property(const QString& name) const = 0;
    // Calls the value as a function; with `instance`, as its method (`this` is the instance).
    virtual std::unique_ptr<Value> call(const std::vector<Argument>& arguments) const = 0;
    virtual std::unique_ptr<Value> callWithInstance(const Value& instance, const std::vector<Argument>& arguments) const = 0;
};

// One engine; it runs scripts on the thread that made it, and only there.
class Engine {
public:
    virtual ~Engine() = default;
    // Runs `source` as a global script; its value, or the error it threw.
    virtual std::unique_ptr<Value> evaluate(const QString& source, const QString& fileName = {}) = 0;
    virtual std::unique_ptr<Value> globalObject() = 0;
    // An error thrown into native code and not yet caught; catchError() clears it.
    virtual bool hasError() const = 0;
    virtual void catchError() = 0;
    // From any thread: a running script ends with an error, and every later one, until cleared.
    virtual void setInterrupted(bool interrupted) = 0;
    virtual bool isInterrupted() const = 0;
};

class Engines {
public:
    virtual ~Engines() = default;
    virtual std::unique_ptr<Engine> make() const = 0;
};

// The module's engines, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const Engines*, std::string> engines();
// A new engine from engines(), or its error.
std::expected<std::unique_ptr<Engine>, std::string> makeEngine();

} // namespace ScriptEngines
