#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// What a chat started from a library item carries into every turn: the item's prompt, tools,
// documents and images, and for workflows the version that runs. One per chat identifier, in
// memory on the main thread; after a restart it is rebuilt from the chat document and the record
// it names.
struct AssistantChatContext {
    using Kind = AssistantItem::Kind;
    using Map = DesktopCore::AnyValue::Map;

    Kind kind = Kind::assistant;
    std::string recordID;
    std::string name;
    std::string summary;
    std::string systemPrompt;
    std::string firstPrompt;
    std::vector<std::string> fileNames;
    std::vector<std::string> imageNames;
    Map toolSettings;
    std::optional<std::string> imageModel;
    std::optional<std::int64_t> workflowVersion;

    // The chat document wins over the record for the prompt and the tools.
    static AssistantChatContext build(Kind kind, const std::string& recordID, const Map& record, const Map& chat);
    // The attachment records of the documents, then of the images ("role" "context").
    std::vector<Map> contextAttachments() const;

    // The registry, main thread only. Sign-out empties it: nothing of one account is found under the next.
    static void registerContext(const std::string& chatId, AssistantChatContext context);
    static std::optional<AssistantChatContext> lookup(const std::string& chatId);
    static void clear();

    struct Services {
        SignedInContext context;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
    };
    // Rebuilds a chat's context off the main thread (the chat document, then the record its link
    // field names) and registers it; `done` runs on the main thread with the context, or none when
    // the chat names no item or a read fails. A chat kept only on this computer has none.
    static void resolve(const std::string& chatId, Services services, std::function<void(std::optional<AssistantChatContext>)> done);
};

} // namespace Korvane
