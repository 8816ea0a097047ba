// The script engines' module: Qt's QJSEngine behind the interface, and its entry point.

#include "ScriptEngines/ScriptEngines.h"

#include <QJSEngine>
#include <QJSValue>
#include <QJSValueList>

namespace ScriptEngines {

namespace {

QJSValueList scriptArguments(const std::vector<Argument>& arguments)
{
    QJSValueList list;
    list.reserve(qsizetype(arguments.size()));
    for (const auto& argument : arguments)
        list.append(std::visit([](const auto& value) { return QJSValue(value); }, argument));
    return list;
}

class QtValue final : public Value {
public:
    explicit QtValue(QJSValue value) : m_value(std::move(value)) {}

    bool isError() const override { return m_value.isError(); }
    bool isString() const override { return m_value.isString(); }
    bool isObject() const override { return m_value.isObject(); }
    bool isCallable() const override { return m_value.isCallable(); }
    QString toString() const override { return m_value.toString(); }
    std::unique_ptr<Value> property(const QString& name) const override
    {
        return std::make_unique<QtValue>(m_value.property(name));
    }
    std::unique_ptr<Value> call(const std::vector<Argument>& arguments) const override
    {
        return std::make_unique<QtValue>(m_value.call(scriptArguments(arguments)));
    }
    std::unique_ptr<Value> callWithInstance(const Value& instance, const std::vector<Argument>& arguments) const override
    {
        // Every value this module hands out is a QtValue.
        const auto& self = static_cast<const QtValue&>(instance);
        return std::make_unique<QtValue>(m_value.callWithInstance(self.m_value, scriptArguments(arguments)));
    }

private:
    QJSValue m_value;
};

class QtEngine final : public Engine {
public:
    std::unique_ptr<Value> evaluate(const QString& source, const QString& fileName) override
    {
        return std::make_unique<QtValue>(m_engine.evaluate(source, fileName));
    }
    std::unique_ptr<Value> globalObject() override { return std::make_unique<QtValue>(m_engine.globalObject()); }
    bool hasError() const override { return m_engine.hasError(); }
    void catchError() override { m_engine.catchError(); }
    void setInterrupted(bool interrupted) override { m_engine.setInterrupted(interrupted); }
    bool isInterrupted() const override { return m_engine.isInterrupted(); }

private:
    QJSEngine m_engine;
};

class QtEngines final : public Engines {
public:
    std::unique_ptr<Engine> make() const override { return std::make_unique<QtEngine>(); }
};

} // namespace

} // namespace ScriptEngines

extern "C" __attribute__((visibility("default"))) void* korvaneScriptEngines()
{
    static ScriptEngines::QtEngines engines;
    return static_cast<ScriptEngines::Engines*>(&engines);
}
