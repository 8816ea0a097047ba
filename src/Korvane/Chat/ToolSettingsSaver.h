// The writes of a chat's tool settings, one save at a time.

#pragma once

#include "Korvane/Chat/ChatToolSettings.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace Korvane {

// Writes a chat's tool settings one save at a time. Each tap asks for a save of the whole map;
// while a write is under way only the newest map waits, and it is written once that write has
// ended, so an earlier map can never land after a later one; the waiting map is written even when
// the saver goes away first. A failed write is dropped: the next
// tap writes the whole map again.
class ToolSettingsSaver : public QObject {
    Q_OBJECT

public:
    // Stores the map (blocking); runs off the main thread. False on failure.
    using Writer = std::function<bool(const ChatToolSettings::Map&)>;
    // How a write is started: by default on the shared thread pool.
    using Launcher = std::function<void(std::function<void()>)>;

    explicit ToolSettingsSaver(Writer writer, Launcher launcher = {}, QObject* parent = nullptr);

    void save(ChatToolSettings::Map settings);
    bool busy() const { return chain_->writing; }

Q_SIGNALS:
    // Every write that ended, in the order they were made.
    void written(bool success);
    // No write runs or waits any more.
    void idle();

private:
    struct Chain {
        Chain(Writer writer, Launcher launcher) : writer(std::move(writer)), launcher(std::move(launcher)) {}
        Writer writer;
        Launcher launcher;
        bool writing = false;
        std::optional<ChatToolSettings::Map> waiting;
    };
    static void start(std::shared_ptr<Chain> chain, ChatToolSettings::Map settings, QPointer<ToolSettingsSaver> saver);

    std::shared_ptr<Chain> chain_;
};

} // namespace Korvane
