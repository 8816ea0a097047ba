// Bringing a stored turn back to a run: recovery, regeneration and rewinding.

#pragma once

#include "Korvane/ChatData/CallableProviderTransport.h"
#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runs/RunHooks.h"

#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopCore/SerialQueue.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;
class RunRecorder;

// What brings a stored turn back to a run: a run that was interrupted with tool calls of unknown
// outcome continued on its own message, an answer given again (the current one kept as a version,
// or, where answered messages are immutable, a copy that answers again), and a chat taken back to
// the checkpoint an earlier message left. Its writes go through the coordinator's write queue.
class RunRecovery {
public:
    using Job = ChatRunCoordinator::Job;
    using Model = ChatRunCoordinator::Model;

    // The environment, the queue and the recorder must outlive the part.
    RunRecovery(const ChatRunCoordinator::Environment& environment, DesktopCore::SerialQueue& writes, RunRecorder& recorder,
                RunHooks hooks);

    // See ChatRunCoordinator::regenerate, recoverRun and restoreCheckpoint.
    void regenerate(const ChatMessage& message, const std::string& chatId, Model model, std::optional<std::string> folder,
                    DesktopCore::AnyValue::Map toolSettings);
    void recover(const std::string& chatId, const ChatMessage& message, Model model, std::optional<std::string> folder,
                 bool localChat, std::vector<std::string> acceptedCallIds);
    // See ChatRunCoordinator::submissionFromMessage: rebuiltSubmission off the main thread.
    void submissionFromMessage(const ChatMessage& message, DesktopCore::AnyValue::Map toolSettings, bool localChat,
                               std::function<void(ComposerSubmission)> done);
    void restore(int index, std::vector<ChatMessage> messages, const std::string& chatId,
                 std::function<void(std::optional<std::string>)> done);

    // The tool calls of an interrupted run the user must decide on, by message.
    void holdUncertain(const std::string& messageId, std::vector<DesktopAgent::UncertainToolCall> calls);
    const std::vector<DesktopAgent::UncertainToolCall>* uncertainCalls(const std::string& messageId) const;
    const std::map<std::string, std::vector<DesktopAgent::UncertainToolCall>>& uncertain() const { return uncertain_; }
    void dropUncertain(const std::string& messageId);

    // A stored message's first submission, without its pictures.
    static ComposerSubmission storedSubmission(const ChatMessage& message);
    // How a stored picture is turned into what the model sees; none for a file that is no picture.
    using PictureConverter = std::function<std::optional<std::string>(const std::filesystem::path& file)>;
    // Blocking: the stored submission with `toolSettings`, and with the stored pictures downloaded
    // again for a cloud chat, each sent as `convert` gives it; one that cannot be fetched, or is no
    // picture, is left out. No `cloudFiles` or no `convert` fetches none.
    static ComposerSubmission rebuiltSubmission(const ChatMessage& message, DesktopCore::AnyValue::Map toolSettings,
                                                bool localChat,
                                                const std::function<std::shared_ptr<CloudFileStore>()>& cloudFiles,
                                                const PictureConverter& convert);
    // The interrupted run continued on its message with the calls the user accepted, keeping what
    // the interrupted attempt did; a local chat's run stays offline.
    static Job recoveryJob(const std::string& chatId, ChatMessage message, Model model,
                           std::optional<std::string> folder, bool localChat,
                           const std::vector<std::string>& acceptedCallIds, ComposerSubmission submission);

    // The blocking steps of those flows, off the main thread.
    struct Regeneration {
        std::shared_ptr<FlamelinkStore> store;
        CallableProviderTransport::FunctionsProvider functions;
        const FunctionGroupRouter* router = nullptr;
        std::shared_ptr<DesktopAgent::RuntimeStore> runtime;
        DesktopAgent::AccountScope account;
        // None fetches no stored pictures (uploads closed, or a local chat).
        std::function<std::shared_ptr<CloudFileStore>()> cloudFiles;
        PictureConverter convert;
        std::string tenant;
        std::optional<std::string> schoolId;
        // The request language.
        std::string language;
        // A chat kept on this computer regenerates without the backend.
        bool local = false;
        ChatMessage message;
        std::string chatId;
        Model model;
        std::optional<std::string> folder;
        // The chat record names the model only when the chat ran on another one until now.
        bool modelChanged = true;
        // The stored submission as the upload check left it, with the chat's tool switches.
        ComposerSubmission submission;
        std::int64_t nowMillis = 0;
    };
    // What a regeneration needs, read on the main thread: the stored submission passes the same
    // upload check as a new one, and its pictures are fetched again only for a cloud chat.
    static Regeneration regeneration(const ChatRunCoordinator::Environment& environment, ChatMessage message,
                                     std::string chatId, Model model, std::optional<std::string> folder,
                                     DesktopCore::AnyValue::Map toolSettings);
    // What the organisation is asked before a cloud chat's message is answered again.
    static DesktopCore::AnyValue::Map policyPreview(const Regeneration& regeneration);
    struct Prepared {
        // A text key, or with `refusal` the backend's refusal as received.
        std::optional<std::string> error;
        bool refusal = false;
        // A text key.
        std::optional<std::string> notice;
        std::optional<Job> job;
    };
    // Blocking (the write queue): the message reset for its new answer, and the job that gives it.
    static Prepared prepareRegeneration(Regeneration regeneration);

    struct Restored {
        // The store's description of the failure, or the catalogue key of a failure of our own.
        std::optional<std::string> failure;
        bool failureIsKey = false;
        // The messages deleted, and the prompt of the first of them.
        std::size_t count = 0;
        std::string prompt;
    };
    // Blocking (the write queue): deletes the message at `index` and those after it and points the
    // chat's memory at the checkpoint the message before left (none before the first). `index` must
    // lie within `messages`.
    static Restored rewind(const std::shared_ptr<FlamelinkStore>& store,
                           const std::shared_ptr<DesktopAgent::RuntimeStore>& runtime,
                           const DesktopAgent::AccountScope& account, bool local, std::size_t index,
                           const std::vector<ChatMessage>& messages, const std::string& chatId);

private:
    const ChatRunCoordinator::Environment& environment_;
    DesktopCore::SerialQueue& writes_;
    RunRecorder& recorder_;
    RunHooks hooks_;
    std::map<std::string, std::vector<DesktopAgent::UncertainToolCall>> uncertain_;
};

} // namespace Korvane
