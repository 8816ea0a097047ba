// The models of the local Ollama server as the model picker lists them.

#pragma once

#include "Korvane/Workspace/DesktopModel.h"

#include "DesktopAgent/Ollama/OllamaClient.h"

#include <QObject>

#include <memory>
#include <vector>

namespace Korvane {

// The models of the local Ollama server, as the model picker lists them; refreshed in the
// background each time the picker is shown. Main thread only.
class LocalModelList : public QObject {
    Q_OBJECT

public:
    explicit LocalModelList(std::shared_ptr<DesktopAgent::OllamaClient> client, QObject* parent = nullptr);

    const std::vector<DesktopModel>& models() const { return models_; }
    bool connected() const { return connected_; }
    void refresh();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<DesktopAgent::OllamaClient> client_;
    std::vector<DesktopModel> models_;
    bool connected_ = false;
    bool refreshing_ = false;
};

} // namespace Korvane
