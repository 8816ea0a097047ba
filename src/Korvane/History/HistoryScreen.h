// The history place's frame: its model, made when the place first comes into view, and the content for it.

#pragma once

#include "Korvane/History/HistoryExporter.h"
#include "Korvane/History/HistoryModel.h"
#include "Korvane/Messages/MessageExporter.h"
#include "Korvane/Session/SignedInContext.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class HistoryContent;
class L10n;
class WorkspaceModel;

// The history place: a progress indicator until the model exists, then `HistoryContent` for it.
class HistoryScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        WorkspaceModel* workspace = nullptr;
        SignedInContext context;
        // The catalogue's models; none: identifiers are their own labels.
        std::function<std::vector<DesktopModel>()> models;
        // Reads one assistant's "naam" through the assistant library, with the cloud project a chat
        // of it belongs to; none: the assistants stay unnamed.
        std::function<std::optional<std::string>(const std::string& id, const std::optional<std::string>& projectId)> assistantName;
        // A folder's canonical form; none: "~" expanded and links resolved for an existing directory.
        std::function<std::optional<std::string>(const std::string&)> resolveFolder;
        MessageExporter::Environment exporter;
        // Where to save an export proposed under `name`; none when the person cancels. The save dialog by default.
        std::function<std::optional<QString>(const QString& name, HistoryExportFormat format)> chooseDestination;
        // Opens a saved export; the desktop's default application by default.
        std::function<void(const QString& path)> openFile;
    };

    HistoryScreen(Services services, L10n& l10n, QWidget* parent = nullptr);
    ~HistoryScreen() override;

    // None until the screen first comes into view.
    HistoryModel* model() const { return model_.get(); }
    // None while there is no model.
    HistoryContent* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Services services_;
    L10n& l10n_;
    std::unique_ptr<HistoryModel> model_;
    QWidget* progress_ = nullptr;
    HistoryContent* content_ = nullptr;
};

} // namespace Korvane
