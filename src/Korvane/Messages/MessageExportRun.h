// The window's running exports of answers, from the notice to the saved file.

#pragma once

#include "Korvane/Messages/MessageExporter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace Korvane {

// Runs confirmed exports of answers for one window: the notice that the document is being made,
// the export off the main thread, then the offer to save the file (`saveExportedFile`: a save
// dialog, a copy there, the copy opened) or the failure as the notice.
class MessageExportRun : public QObject {
    Q_OBJECT
public:
    struct Services {
        MessageExporter::Environment exporter;
        // Sets (a text) or clears (none) the window's notice.
        std::function<void(std::optional<std::string>)> notice;
        // Where to save the file, proposed under `name`; none when the person cancels. The save
        // dialog by default.
        std::function<std::optional<QString>(const QString& name, HistoryExportFormat format)> chooseDestination;
        // Opens the saved copy; the desktop's default application by default.
        std::function<void(const QString& path)> openFile;
    };

    MessageExportRun(Services services, QWidget* dialogParent, QObject* parent = nullptr);

    // The request's suggested name is not used: the exported file's own name is proposed.
    void startMessageExport(const MessageExporter::Request& request, bool includeHeaders);
    void setDestinationChooser(std::function<std::optional<QString>(const QString&, HistoryExportFormat)> chooser)
    {
        m_services.chooseDestination = std::move(chooser);
    }
    void setFileOpener(std::function<void(const QString&)> opener) { m_services.openFile = std::move(opener); }

Q_SIGNALS:
    // One export ended: the saved copy's path, or none (failed, cancelled or not saved).
    void finished(const std::optional<QString>& saved);

private:
    Services m_services;
    QPointer<QWidget> m_dialogParent;
};

} // namespace Korvane
