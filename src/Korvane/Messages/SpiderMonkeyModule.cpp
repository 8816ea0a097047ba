// The SpiderMonkey module: scripts in globals of their own on the one thread the library keeps, and its entry point.

#include "Korvane/Messages/ScriptModule.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Initialization.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/String.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace Korvane {

namespace {

struct Context {
    std::unique_ptr<JS::PersistentRootedObject> global;
};

const JSClass globalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// A formula's heap stays far below this; a runaway one ends in an error instead of taking the memory.
constexpr uint32_t heapLimit = 512u * 1024 * 1024;

// How deep scripts may recurse: well inside this thread's stack, so deep nesting ends in an
// error, not a crash.
size_t stackQuota()
{
    size_t size = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    if (size < 256 * 1024)
        size = 512 * 1024;
    return std::min<size_t>(size / 2, 4 * 1024 * 1024);
}

QString fromScript(JSContext* cx, JSString* string)
{
    QString text(qsizetype(JS_GetStringLength(string)), Qt::Uninitialized);
    if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(reinterpret_cast<char16_t*>(text.data()), size_t(text.size())),
                            string))
        return {};
    return text;
}

// The pending exception as text, which also clears it; uncatchable stops leave none.
QString takeError(JSContext* cx)
{
    if (!JS_IsExceptionPending(cx))
        return QStringLiteral("the script was stopped");
    JS::RootedValue exception(cx);
    if (!JS_GetPendingException(cx, &exception)) {
        JS_ClearPendingException(cx);
        return QStringLiteral("the script failed");
    }
    JS_ClearPendingException(cx);
    JS::RootedString text(cx, JS::ToString(cx, exception));
    JS_ClearPendingException(cx);
    return text ? fromScript(cx, text) : QStringLiteral("the script failed");
}

// The library allows one context a thread and must be shut down, every context gone, before the
// process exits, or its own static destructors crash. So every script of the process lives in the
// one context of this thread, which ends with the process: callers on other threads hand it their
// work and wait.
class ScriptThread {
public:
    static ScriptThread& instance()
    {
        static auto* thread = [] {
            auto* made = new ScriptThread;
            std::atexit([] { instance().stop(); });
            return made;
        }();
        return *thread;
    }

    // Runs `work` with the context on the script thread; nothing once the thread is gone.
    template <typename Result>
    std::expected<Result, QString> run(std::function<std::expected<Result, QString>(JSContext*)> work)
    {
        std::promise<std::expected<Result, QString>> promise;
        auto future = promise.get_future();
        {
            const std::lock_guard lock(m_lock);
            if (m_stopping)
                return std::unexpected(QStringLiteral("SpiderMonkey has shut down"));
            m_jobs.push_back([&promise, &work, this](JSContext* cx) {
                if (!cx)
                    promise.set_value(std::unexpected(m_startError));
                else
                    promise.set_value(work(cx));
            });
        }
        m_wake.notify_one();
        return future.get();
    }

    // Drops a script's global and its holder. Once the thread has shut the library down it has
    // dropped every global itself, and only the holder is left to delete here.
    void release(Context* context)
    {
        const auto released = run<bool>([this, context](JSContext*) -> std::expected<bool, QString> {
            m_live.erase(context);
            delete context;
            return true;
        });
        if (!released)
            delete context;
    }

    void adopt(Context* context) { m_live.insert(context); }

private:
    ScriptThread() : m_thread([this] { loop(); }) {}

    void stop()
    {
        {
            const std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void loop()
    {
        JSContext* cx = start();
        for (;;) {
            std::function<void(JSContext*)> job;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    break;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job(cx);
        }
        // Globals whose owners outlive the thread (thread-local caches of pool threads) go now.
        for (auto* context : m_live)
            context->global.reset();
        m_live.clear();
        if (cx)
            JS_DestroyContext(cx);
        if (m_initialised)
            JS_ShutDown();
    }

    JSContext* start()
    {
        m_initialised = JS_Init();
        if (!m_initialised) {
            m_startError = QStringLiteral("SpiderMonkey did not start");
            return nullptr;
        }
        JSContext* cx = JS_NewContext(heapLimit);
        if (!cx) {
            m_startError = QStringLiteral("no SpiderMonkey context");
            return nullptr;
        }
        JS_SetNativeStackQuota(cx, stackQuota());
        // MathJax's startup settles promises; they run from this queue, drained after each call.
        if (!js::UseInternalJobQueues(cx) || !JS::InitSelfHostedCode(cx)) {
            JS_DestroyContext(cx);
            m_startError = QStringLiteral("SpiderMonkey could not prepare its context");
            return nullptr;
        }
        return cx;
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void(JSContext*)>> m_jobs;
    bool m_stopping = false;
    bool m_initialised = false;
    QString m_startError;
    // Only the script thread touches these.
    std::set<Context*> m_live;
    std::thread m_thread;
};

// One script loaded into a global of its own; calls wait their turn on the script thread.
class SpiderMonkeyModuleScript final : public ScriptModule::Script {
public:
    explicit SpiderMonkeyModuleScript(Context* context) : m_context(context) {}
    ~SpiderMonkeyModuleScript() override { ScriptThread::instance().release(m_context); }
    std::expected<QString, QString> call(const char* function, const QString& text, bool flag) override;

private:
    Context* m_context; // owned by the script thread
};

class SpiderMonkeyEngine final : public ScriptModule::Engine {
public:
    std::expected<std::unique_ptr<ScriptModule::Script>, QString> load(const QByteArray& source, const QString& name) const override;
};

std::expected<std::unique_ptr<ScriptModule::Script>, QString> SpiderMonkeyEngine::load(const QByteArray& source, const QString& name) const
{
    ScriptThread& thread = ScriptThread::instance();
    auto made = thread.run<Context*>([&](JSContext* cx) -> std::expected<Context*, QString> {
        JS::RealmOptions options;
        JS::RootedObject global(cx, JS_NewGlobalObject(cx, &globalClass, nullptr, JS::FireOnNewGlobalHook, options));
        if (!global)
            return std::unexpected(takeError(cx));
        JSAutoRealm realm(cx, global);
        const QByteArray fileName = name.toUtf8();
        JS::CompileOptions compile(cx);
        compile.setFileAndLine(fileName.constData(), 1);
        JS::SourceText<mozilla::Utf8Unit> text;
        if (!text.init(cx, source.constData(), size_t(source.size()), JS::SourceOwnership::Borrowed))
            return std::unexpected(takeError(cx));
        JS::RootedValue result(cx);
        const bool evaluated = JS::Evaluate(cx, compile, text, &result);
        const QString error = evaluated ? QString() : takeError(cx);
        js::RunJobs(cx);
        if (!evaluated)
            return std::unexpected(error);
        auto* context = new Context;
        context->global = std::make_unique<JS::PersistentRootedObject>(cx, global);
        thread.adopt(context);
        return context;
    });
    if (!made)
        return std::unexpected(made.error());
    return std::make_unique<SpiderMonkeyModuleScript>(*made);
}

std::expected<QString, QString> SpiderMonkeyModuleScript::call(const char* function, const QString& text, bool flag)
{
    return ScriptThread::instance().run<QString>([&](JSContext* cx) -> std::expected<QString, QString> {
        if (!m_context->global)
            return std::unexpected(QStringLiteral("SpiderMonkey has shut down"));
        JS::RootedObject global(cx, *m_context->global);
        JSAutoRealm realm(cx, global);
        JS::RootedValueArray<2> arguments(cx);
        JSString* argument = JS_NewUCStringCopyN(cx, reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
        if (!argument)
            return std::unexpected(takeError(cx));
        arguments[0].setString(argument);
        arguments[1].setBoolean(flag);
        JS::RootedValue result(cx);
        const bool called = JS_CallFunctionName(cx, global, function, arguments, &result);
        std::expected<QString, QString> outcome = std::unexpected(QString());
        if (!called)
            outcome = std::unexpected(takeError(cx));
        else if (!result.isString())
            outcome = std::unexpected(QStringLiteral("the script returned no text"));
        else
            outcome = fromScript(cx, result.toString());
        js::RunJobs(cx);
        return outcome;
    });
}

} // namespace

} // namespace Korvane

extern "C" __attribute__((visibility("default"))) void* korvaneSpiderMonkey()
{
    static Korvane::SpiderMonkeyEngine engine;
    return static_cast<Korvane::ScriptModule::Engine*>(&engine);
}
