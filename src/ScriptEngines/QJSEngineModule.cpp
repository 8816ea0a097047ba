// The script engines' module: Qt's QJSEngine behind the interface, and its entry point.

#include "ScriptEngines/ScriptEngines.h"

#include <QJSEngine>
#include <QJSValue>
#include <QJSValueList>

namespace ScriptEngines {

namespace {

// Converts each argument from the type its variant holds to a QJSValue, keeping the order. An
// alternative that QJSValue cannot be built from would fail to compile here.
QJSValueList scriptArguments(const std::vector<Argument>& arguments)
{
    QJSValueList list;
    list.reserve(qsizetype(arguments.size()));
    for (const auto& argument : arguments)
        list.append(std::visit([](const auto& value) { return QJSValue(value); }, argument));
    return list;
}

// Holds a QJSValue and wraps each result in a new QtValue that the caller owns. Failures travel as
// values too: an Error thrown by a called function comes back as a result whose isError is true,
// not as a C++ exception.
class QtValue final : public Value {
public:
    explicit QtValue(QJSValue value) : value_(std::move(value)) {}

    bool isError() const override { return value_.isError(); }
    bool isString() const override { return value_.isString(); }
    bool isObject() const override { return value_.isObject(); }
    bool isCallable() const override { return value_.isCallable(); }
    QString toString() const override { return value_.toString(); }
    std::unique_ptr<Value> property(const QString& name) const override
    {
        // A property that does not exist gives a wrapped undefined value, never a null pointer.
        return std::make_unique<QtValue>(value_.property(name));
    }
    std::unique_ptr<Value> call(const std::vector<Argument>& arguments) const override
    {
        return std::make_unique<QtValue>(value_.call(scriptArguments(arguments)));
    }
    std::unique_ptr<Value> callWithInstance(const Value& instance, const std::vector<Argument>& arguments) const override
    {
        // Every value this module hands out is a QtValue.
        const auto& self = static_cast<const QtValue&>(instance);
        // The instance becomes "this" inside the called function. The cast is unchecked, so it
        // relies on no other implementation of Value being passed in.
        return std::make_unique<QtValue>(value_.callWithInstance(self.value_, scriptArguments(arguments)));
    }

private:
    QJSValue value_;
};

// Owns one QJSEngine, so globals set by one evaluate call are still there for the next.
class QtEngine final : public Engine {
public:
    std::unique_ptr<Value> evaluate(const QString& source, const QString& fileName) override
    {
        return std::make_unique<QtValue>(engine_.evaluate(source, fileName));
    }
    std::unique_ptr<Value> globalObject() override { return std::make_unique<QtValue>(engine_.globalObject()); }
    bool hasError() const override { return engine_.hasError(); }
    // QJSEngine returns the error it catches; that value is dropped here, and the caller only sees
    // the pending error cleared.
    void catchError() override { engine_.catchError(); }
    // The flag stays set until it is set back to false, and scripts run in the meantime are
    // aborted.
    void setInterrupted(bool interrupted) override { engine_.setInterrupted(interrupted); }
    bool isInterrupted() const override { return engine_.isInterrupted(); }

private:
    QJSEngine engine_;
};

// Holds no state, so one shared instance is enough; every make gives a separate engine with its
// own global object.
class QtEngines final : public Engines {
public:
    std::unique_ptr<Engine> make() const override { return std::make_unique<QtEngine>(); }
};

} // namespace

} // namespace ScriptEngines

extern "C" __attribute__((visibility("default"))) void* korvaneScriptEngines()
{
    // Built on the first call and owned by the module, so the caller must not delete it.
    static ScriptEngines::QtEngines engines;
    // A void pointer forgets its type, so the conversion to the interface comes first; the
    // receiver must cast back to exactly Engines.
    return static_cast<ScriptEngines::Engines*>(&engines);
}
