// How a confirmed export runs off the main thread and its file is offered to save and opened.

#include "Korvane/Messages/MessageExportRun.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/ExportedFileSaving.h"

#include <QWidget>

namespace Korvane {

MessageExportRun::MessageExportRun(Services services, QWidget* dialogParent, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_dialogParent(dialogParent)
{
}

void MessageExportRun::startMessageExport(const MessageExporter::Request& request, bool includeHeaders)
{
    if (m_services.notice) m_services.notice(L10n::shared().text("DOCUMENT_EXPORT.GENERATING"));
    // The export outlives the view that asked for it; its result arrives while this runner lives.
    QPointer<MessageExportRun> guard(this);
    inBackground([guard, environment = m_services.exporter, format = request.format, response = request.response, includeHeaders] {
        auto result = MessageExporter::export_(response, format, includeHeaders, environment);
        onMainThread(guard, [result = std::move(result), format](MessageExportRun& self) {
            if (!result) {
                if (self.m_services.notice)
                    self.m_services.notice(L10n::shared().text("DOCUMENT_EXPORT.ERROR") + " " + result.error());
                Q_EMIT self.finished(std::nullopt);
                return;
            }
            if (self.m_services.notice) self.m_services.notice(std::nullopt);
            // The save dialog proposes the exported file's own name, not the request's.
            Q_EMIT self.finished(saveExportedFile(*result, QString::fromStdString(result->filename().string()), format,
                                                  {.chooseDestination = self.m_services.chooseDestination,
                                                   .openFile = self.m_services.openFile,
                                                   .dialogParent = self.m_dialogParent}));
        });
    });
}

} // namespace Korvane
