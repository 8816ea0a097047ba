// The export of one answer into a local document.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Messages/MessageExport.h"

#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"

#include <QString>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Korvane {

// The export of one answer: the backend makes the document ("exporteerResponse"), the export waits
// for its file record in the default database and downloads the file into the private folder of
// temporary copies. Blocking: run it off the main thread.
class MessageExporter {
public:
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

    // The local copy of the document, or the failure's text, ready to show.
    static std::expected<std::filesystem::path, std::string> run(const QString& response, HistoryExportFormat format,
                                                                 bool includeHeaders, const Environment& environment);
    // The rest of an export once the backend answered: its "fileId", the wait for the file record
    // and the download.
    static std::expected<std::filesystem::path, std::string> fetch(const DesktopCore::AnyValue& reply,
                                                                   const Environment& environment);
};

} // namespace Korvane
