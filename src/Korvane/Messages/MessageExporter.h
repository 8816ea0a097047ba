// The export of one answer into a local document.

#pragma once

#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Messages/MessageExport.h"

#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"

#include <QString>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace Korvane {

// The export of one answer: the backend makes the document ("exporteerResponse"), the export waits
// for its file record in the default database and downloads the file into the private folder of
// temporary copies. Blocking: run it off the main thread.
class MessageExporter {
public:
    // One answer to export, as the export sheet confirms it.
    struct Request {
        QString response;
        HistoryExportFormat format = HistoryExportFormat::word;
        QString suggestedName;

        // The format's name followed by the decimal hash of the response, stable within one run.
        std::string id() const;
        friend bool operator==(const Request&, const Request&) = default;
    };

    struct Environment {
        std::shared_ptr<CloudBackend::Functions> functions;
        FlamelinkStore::DatabaseProvider databases;
        // None: the configured backend's.
        std::shared_ptr<CloudBackend::Storage> storage;
        std::string uid;
        // The signed-in tenant's key, sent as "locale".
        std::string tenant;
        std::string schoolID;
        // Empty: the user's private cache folder of message files.
        std::filesystem::path temporaryFolder;
        // Between reads of the file record; tests pass one that returns at once.
        std::function<void()> waitOneSecond;
        // Texts in the interface language.
        std::function<std::string(std::string_view key)> translate;
    };

    // The request of an answer in a format, proposing `exportFileName` of both; `fallback` is the
    // name when the answer's first line has nothing left.
    static Request request(const QString& response, HistoryExportFormat format, QStringView fallback);

    // The local copy of the document, or the failure's text, ready to show.
    static std::expected<std::filesystem::path, std::string> export_(const QString& response, HistoryExportFormat format,
                                                                     bool includeHeaders, const Environment& environment);
    // The non-empty "fileId" string of the backend's reply to an export; none otherwise.
    static std::optional<std::string> replyFileId(const DesktopCore::AnyValue& reply);
    // The wait for the file record `fileId` and the download of its file.
    static std::expected<std::filesystem::path, std::variant<std::string, CloudFileFailure>>
    downloadExport(const std::string& fileId, const Environment& environment);
};

} // namespace Korvane
