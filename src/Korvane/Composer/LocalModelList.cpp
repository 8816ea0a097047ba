// The models of the local Ollama server as the model picker lists them.

#include "Korvane/Composer/LocalModelList.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QPointer>

namespace Korvane {

// Fetches the server's models on a background thread and delivers them to the main thread, where
// the fields change together before changed() is emitted.
LocalModelList::LocalModelList(std::shared_ptr<DesktopAgent::OllamaClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client))
{
}

void LocalModelList::refresh()
{
    // A call during a running fetch is dropped, not queued; the flag falls when the result is
    // delivered.
    if (refreshing_ || !client_) return;
    refreshing_ = true;
    QPointer<LocalModelList> guard(this);
    inBackground([guard, client = client_] {
        auto listed = client->models();
        std::vector<DesktopModel> models;
        // A failed listing leaves the vector empty, so delivery replaces the earlier models and
        // marks the server disconnected.
        if (listed)
            for (const auto& info : *listed)
                if (!info.remote) models.push_back(DesktopModel::local(info.name));
        onMainThread(guard, [connected = listed.has_value(), models = std::move(models)](LocalModelList& list) mutable {
            list.refreshing_ = false;
            list.connected_ = connected;
            list.models_ = std::move(models);
            Q_EMIT list.changed();
        });
    });
}

} // namespace Korvane
