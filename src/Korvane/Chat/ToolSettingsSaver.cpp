// The writes of a chat's tool settings, one save at a time.

#include "Korvane/Chat/ToolSettingsSaver.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QCoreApplication>

namespace Korvane {

ToolSettingsSaver::ToolSettingsSaver(Writer writer, Launcher launcher, QObject* parent)
    : QObject(parent), chain_(std::make_shared<Chain>(std::move(writer), std::move(launcher)))
{
    if (!chain_->launcher) chain_->launcher = [](std::function<void()> work) { inBackground(std::move(work)); };
}

void ToolSettingsSaver::save(ChatToolSettings::Map settings)
{
    if (chain_->writing) {
        chain_->waiting = std::move(settings);
        return;
    }
    start(chain_, std::move(settings), this);
}

// The chain outlives the saver: the settings popup may close, taking the saver with it, while a
// write runs, and the map waiting behind that write must still be stored.
void ToolSettingsSaver::start(std::shared_ptr<Chain> chain, ChatToolSettings::Map settings, QPointer<ToolSettingsSaver> saver)
{
    chain->writing = true;
    auto launcher = chain->launcher;
    launcher([chain = std::move(chain), saver, settings = std::move(settings)]() mutable {
        const bool success = chain->writer(settings);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [chain = std::move(chain), saver, success]() mutable {
                chain->writing = false;
                if (saver) Q_EMIT saver->written(success);
                if (chain->waiting) {
                    auto next = std::move(*chain->waiting);
                    chain->waiting.reset();
                    start(std::move(chain), std::move(next), saver);
                    return;
                }
                if (saver) Q_EMIT saver->idle();
            },
            Qt::QueuedConnection);
    });
}

} // namespace Korvane
