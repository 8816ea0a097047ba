// How the library asks the backend for a worksheet file, lets the user choose where it goes, writes and shows it.

#include "Korvane/Lessons/LibraryWorksheetDownload.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"

#include <QPointer>

#include <expected>
#include <utility>

namespace Korvane {

using CloudBackend::BackendError;

namespace {

std::expected<WorksheetFile, BackendError> fetchWorksheetFile(const AssistantBackend& backend, const AssistantItem& item, bool answers)
{
    auto reply = backend.callFunction("maakLesWerkblad", worksheetFilePayload(backend.tenant(), item.recordID, answers), 300);
    if (!reply) return std::unexpected(reply.error());
    auto file = worksheetFileFromReply(*reply, item.name());
    if (!file) return std::unexpected(BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::internal, file.error()));
    return std::move(*file);
}

} // namespace

void downloadWorksheetPdf(const SignedInContext& context, std::shared_ptr<CloudBackend::Functions> functions, const AssistantItem& item,
                          bool answers, const L10n& l10n, QObject* owner,
                          std::function<std::optional<std::string>(const WorksheetFile&)> chooseLocation,
                          std::function<void(const std::string&)> reveal, WorksheetDownloadDone done)
{
    // Without an owner the result is delivered whoever is left: a download outlives the screen that began it.
    const bool owned = owner != nullptr;
    const QPointer<QObject> guard(owner);
    inBackground([owned, guard, backend = AssistantBackend(std::move(functions), context.tenant.tenant), item, answers, &l10n,
                  chooseLocation = std::move(chooseLocation), reveal = std::move(reveal), done = std::move(done)] {
        auto file = fetchWorksheetFile(backend, item, answers);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [owned, guard, file = std::move(file), &l10n, chooseLocation, reveal, done] {
            if (owned && !guard) return;
            if (!file) {
                done(worksheetErrorMessage(file.error().message, l10n), std::nullopt);
                return;
            }
            // The dialog opens only once the backend has answered with a usable file.
            const auto path = chooseLocation ? chooseLocation(*file) : std::nullopt;
            if (!path) {
                done(std::nullopt, std::nullopt);
                return;
            }
            if (auto written = writeWorksheetFile(file->bytes, *path); !written) {
                done(l10n.text("LESSONS.WORKSHEET.ERROR"), std::nullopt);
                return;
            }
            if (reveal) reveal(*path);
            done(std::nullopt, *path);
        }, Qt::QueuedConnection);
    });
}

} // namespace Korvane
