// The writes of a chat's tool settings, one save at a time.

#include "Korvane/Chat/ToolSettingsSaver.h"

#include "Korvane/Backend/ModelThreads.h"

namespace Korvane {

ToolSettingsSaver::ToolSettingsSaver(Writer writer, Launcher launcher, QObject* parent)
    : QObject(parent), writer_(std::move(writer)), launcher_(std::move(launcher))
{
    if (!launcher_) launcher_ = [](std::function<void()> work) { inBackground(std::move(work)); };
}

void ToolSettingsSaver::save(ChatToolSettings::Map settings)
{
    if (writing_) {
        waiting_ = std::move(settings);
        return;
    }
    start(std::move(settings));
}

void ToolSettingsSaver::start(ChatToolSettings::Map settings)
{
    writing_ = true;
    const QPointer<ToolSettingsSaver> guard(this);
    launcher_([guard, writer = writer_, settings = std::move(settings)] {
        const bool success = writer(settings);
        onMainThread(guard, [success](ToolSettingsSaver& self) { self.finished(success); });
    });
}

void ToolSettingsSaver::finished(bool success)
{
    writing_ = false;
    Q_EMIT written(success);
    if (waiting_) {
        auto next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
        return;
    }
    Q_EMIT idle();
}

} // namespace Korvane
