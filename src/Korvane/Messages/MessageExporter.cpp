// How one answer is exported by the backend and its document downloaded.

#include "Korvane/Messages/MessageExporter.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Errors/ErrorMessages.h"

#include "CloudBackend/ResourcePaths.h"

#include <thread>

namespace Korvane {

std::expected<std::filesystem::path, std::string> MessageExporter::run(const QString& response,
                                                                       HistoryExportFormat format, bool includeHeaders,
                                                                       const Environment& environment)
{
    const auto translate = [&](std::string_view key) {
        return environment.translate ? environment.translate(key) : std::string(key);
    };
    if (response.trimmed().isEmpty()) return std::unexpected(translate("MESSAGE.NO_RESPONSE_AVAILABLE"));

    const DesktopCore::AnyValue payload = DesktopCore::AnyValue::map({
        {"response", response.toStdString()},
        {"exportNaar", std::string(id(format))},
        {"locale", environment.tenant},
        {"schoolId", environment.schoolID},
        {"logoSize", "small"},
        {"includeHeaders", includeHeaders},
    });
    auto reply = BackendCallable(environment.functions, "exporteerResponse", 200).call(payload);
    if (!reply) return std::unexpected(userMessage(reply.error()));
    return fetch(*reply, environment);
}

std::expected<std::filesystem::path, std::string> MessageExporter::fetch(const DesktopCore::AnyValue& reply,
                                                                         const Environment& environment)
{
    const auto translate = [&](std::string_view key) {
        return environment.translate ? environment.translate(key) : std::string(key);
    };
    const DesktopCore::AnyValue* fileID = reply.mapValue() ? reply["fileId"] : nullptr;
    if (!fileID || !fileID->stringValue() || fileID->stringValue()->empty())
        return std::unexpected(translate("DOCUMENT_EXPORT.ERROR"));

    // The record is read from the default database, never the tenant's; the identifier is the
    // backend's, so it must be one well-formed identifier before it becomes part of a path.
    const std::string id = *fileID->stringValue();
    if (!CloudBackend::isValidPathSegmentID(id)) return std::unexpected(translate("DOCUMENT_EXPORT.ERROR"));
    const auto database = environment.databases ? environment.databases(std::nullopt) : nullptr;
    const auto read = [&]() -> std::optional<DesktopCore::AnyValue::Map> {
        if (!database) return std::nullopt;
        auto snapshot = database->collection("bestanden").document(id).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        return snapshot->data();
    };
    const auto wait = environment.waitOneSecond ? environment.waitOneSecond
                                                : [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    const auto storagePath = waitForExportFile(read, wait);
    if (!storagePath) return std::unexpected(translate("DOCUMENT_EXPORT.OPEN_ERROR"));

    CloudFileStore files(environment.uid, environment.tenant,
                         {.storage = environment.storage, .databases = environment.databases,
                          .functions = environment.functions, .router = nullptr,
                          .temporaryFolder = environment.temporaryFolder, .newIdentifier = {}});
    auto local = files.downloadFile(*storagePath);
    if (!local) return std::unexpected(localizedDescription(local.error()));
    return *local;
}

} // namespace Korvane
