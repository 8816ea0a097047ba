// How one answer is exported by the backend and its document downloaded.

#include "Korvane/Messages/MessageExporter.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Errors/ErrorMessages.h"

#include "CloudBackend/ResourcePaths.h"

#include <QHashFunctions>

#include <string>
#include <thread>

namespace Korvane {

// Turns an answer into a local file in blocking steps: call the backend, take the file identifier
// from its reply, wait for the file's record, then download what the record points to. Every step
// can end the chain early, and export_ turns each failure into text for the user. The functions
// keep no state of their own; services, tenant and translations come from the Environment passed
// in. The request identity joins format and hash, so "pdf" and a hash of 123 give "pdf123", and
// the suggested name plays no part in it.
std::string MessageExporter::Request::id() const { return std::string(Korvane::id(format)) + std::to_string(qHash(response)); }

MessageExporter::Request MessageExporter::request(const QString& response, HistoryExportFormat format, QStringView fallback)
{
    return {response, format, exportFileName(response, format, fallback)};
}

std::expected<std::filesystem::path, std::string> MessageExporter::export_(const QString& response,
                                                                           HistoryExportFormat format, bool includeHeaders,
                                                                           const Environment& environment)
{
    const auto translate = [&](std::string_view key) {
        // Without a translator the key itself becomes the text, so a failure still has a message.
        return environment.translate ? environment.translate(key) : std::string(key);
    };
    // An answer of only white space is refused before the backend is called. The trimmed text
    // serves this test alone; the payload carries the answer as it was given.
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
    const auto fileId = replyFileId(*reply);
    // A call can succeed and still name no file; that is reported as a failed export.
    if (!fileId) return std::unexpected(translate("DOCUMENT_EXPORT.ERROR"));
    auto fetched = downloadExport(*fileId, environment);
    // The error is either text that is already translated, returned as it is, or a
    // CloudFileFailure that still has to be put into words. The parameter's type is a const
    // reference, so without decay the comparison with std::string would never hold.
    if (!fetched)
        return std::unexpected(std::visit(
            [](const auto& failure) -> std::string {
                if constexpr (std::is_same_v<std::decay_t<decltype(failure)>, std::string>)
                    return failure;
                else
                    return localizedDescription(failure);
            },
            fetched.error()));
    return std::move(*fetched);
}

std::optional<std::string> MessageExporter::replyFileId(const DesktopCore::AnyValue& reply)
{
    // The reply is indexed only once it is known to be a map. A missing key, a value that is not a
    // string and an empty string all give none, so a caller never receives an empty identifier.
    const DesktopCore::AnyValue* fileId = reply.mapValue() ? reply["fileId"] : nullptr;
    if (!fileId || !fileId->stringValue() || fileId->stringValue()->empty()) return std::nullopt;
    return *fileId->stringValue();
}

std::expected<std::filesystem::path, std::variant<std::string, CloudFileFailure>>
MessageExporter::downloadExport(const std::string& id, const Environment& environment)
{
    const auto translate = [&](std::string_view key) {
        return environment.translate ? environment.translate(key) : std::string(key);
    };
    // The record is read from the default database, never the tenant's; the identifier is the
    // backend's, so it must be one well-formed identifier before it becomes part of a path.
    if (!CloudBackend::isValidPathSegmentID(id)) return std::unexpected(translate("DOCUMENT_EXPORT.ERROR"));
    // nullopt stands for no tenant. Without a provider the pointer stays null and the read below
    // finds nothing on every try, which ends in the open error and not in a crash.
    const auto database = environment.databases ? environment.databases(std::nullopt) : nullptr;
    const auto read = [&]() -> std::optional<DesktopCore::AnyValue::Map> {
        if (!database) return std::nullopt;
        auto snapshot = database->collection("bestanden").document(id).get();
        // A failed read and a record that does not exist yet look the same to the wait, so both
        // lead to another try.
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        return snapshot->data();
    };
    const auto wait = environment.waitOneSecond ? environment.waitOneSecond
                                                : [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    const auto storagePath = waitForExportFile(read, wait);
    // The reason for the failed wait is dropped; the caller gets one text for all of them.
    if (!storagePath) return std::unexpected(translate("DOCUMENT_EXPORT.OPEN_ERROR"));

    CloudFileStore files(environment.uid, environment.tenant,
                         {.storage = environment.storage, .databases = environment.databases,
                          .functions = environment.functions, .router = nullptr,
                          .temporaryFolder = environment.temporaryFolder, .newIdentifier = {}});
    auto local = files.downloadFile(*storagePath);
    // The download's own error, unchanged: each exporter says it its own way.
    if (local) return *local;
    // The index selects the CloudFileFailure alternative, which keeps the error typed so the
    // caller can word it.
    std::variant<std::string, CloudFileFailure> failure(std::in_place_index<1>, local.error());
    return std::unexpected(std::move(failure));
}

} // namespace Korvane
