// What a chat started from a library item carries into every turn.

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
    // The turn with the context's files added: the context attachments ahead of the turn's own, and
    // the context's document names ahead of the turn's, each name once where it first stands.
    template <class Submission> Submission apply(Submission submission) const
    {
        applyFiles(submission.attachments, submission.fileNames);
        return submission;
    }

    // The registry, main thread only. Sign-out empties it: nothing of one account is found under the next.
    static void registerContext(const std::string& chatId, AssistantChatContext context);
    static std::optional<AssistantChatContext> lookup(const std::string& chatId);
    // Chats whose document names nothing that reads; a chat started under the identifier leaves it.
    static bool isUnresolved(const std::string& chatId);
    static void clear();

    // Where a chat document's item is read from; a source that cannot read gives none.
    struct Sources {
        std::function<std::optional<Map>(const std::string& recordID, const std::optional<std::string>& projectID)> readRecord;
        std::function<std::optional<Map>(const std::string& lessonID)> readLesson;
        std::optional<Map> account;
    };
    // The context of a chat document: its assistant, workflow, lesson, then role, each tried only
    // when named, moving on when its read fails; none when nothing reads.
    static std::optional<AssistantChatContext> fromChat(const Map& chat, const Sources& sources);

    struct Services {
        SignedInContext context;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
    };
    // Rebuilds a chat's context off the main thread (the chat document, then `fromChat`) and
    // registers it; `done` runs on the main thread with the context, or none. A chat document that
    // cannot be read is tried again next time; one that names nothing readable is not read again
    // during this run. A chat kept only on this computer has none.
    static void resolve(const std::string& chatId, Services services, std::function<void(std::optional<AssistantChatContext>)> done);

private:
    void applyFiles(DesktopCore::AnyValue::Array& attachments, std::vector<std::string>& turnFileNames) const;
};

} // namespace Korvane
