// The records a submitted turn is stored as before it runs.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopCore/AnyValue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// The records a submitted turn is stored as before it runs: a new chat's record and the turn's
// message document, in the content store or, for a chat kept on this computer ("offline-..."), in
// the runtime's store.
struct TurnRecords {
    using Job = ChatRunCoordinator::Job;
    using Model = ChatRunCoordinator::Model;

    struct Stores {
        std::shared_ptr<FlamelinkStore> flamelink;
        std::shared_ptr<DesktopAgent::RuntimeStore> local;
        DesktopAgent::AccountScope account;
    };

    // What a message document names besides the job.
    struct MessageContext {
        std::string assistentId;
        std::string systemPrompt;
        // The workflow the chat is bound to.
        std::optional<std::string> workflowId{};
        std::optional<std::int64_t> workflowVersion{};
    };

    // Without upload permission the submission's files, repeated documents and pictures are left
    // out; its text stays.
    static ComposerSubmission allowed(ComposerSubmission submission, bool uploadsAllowed);
    // A new message of the chat, answering the submission.
    static Job job(std::string chatId, bool offline, ComposerSubmission submission, Model model,
                   std::optional<std::string> folder);

    // A list of texts and a submission's annotations as stored.
    static DesktopCore::AnyValue stringList(const std::vector<std::string>& strings);
    static DesktopCore::AnyValue annotationList(const ComposerSubmission& submission);

    // A new chat's record, named `title` until the first answer names it.
    static DesktopCore::AnyValue::Map chatDocument(const Job& job, std::string title, std::string systemPrompt,
                                                   const std::optional<std::string>& schoolId);
    // The turn's message, in progress; a turn over repeated documents is a "herhaler".
    static DesktopCore::AnyValue::Map messageDocument(const Job& job, MessageContext context);

    // Blocking (the write queue): each gives the failure's description, or none.
    // The chat and its first message; once both are stored the chat is linked to `projectId`.
    struct ChatCreation {
        bool chatStored = false;
        std::optional<std::string> failure;
    };
    static ChatCreation createChat(const Stores& stores, const Job& job, const DesktopCore::AnyValue::Map& chat,
                                   DesktopCore::AnyValue::Map message, const std::optional<std::string>& projectId);
    // A further message of the chat, in the local store or in "chatberichten".
    static std::optional<std::string> addMessage(const Stores& stores, const Job& job, DesktopCore::AnyValue::Map message);
};

} // namespace Korvane
