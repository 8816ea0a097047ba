// How a run's message fields, memory, images and the chat's title are written as it goes and ends.

#include "Korvane/Runs/RunRecorder.h"

#include "Korvane/ChatData/ChatTitleText.h"
#include "Korvane/ChatData/RunPolicy.h"
#include "Korvane/ChatData/RunUtilities.h"
#include "Korvane/Runs/TurnRecords.h"

#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace Korvane {

using DesktopAgent::AgentEvent;
using DesktopAgent::AgentRunResult;
using DesktopAgent::LiveTurn;
using DesktopAgent::RunStatus;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Strips blanks from both ends by index arithmetic: for "  Hi \n" the first kept index is 2 and
// the last is 3, so substr takes 3 - 2 + 1 = 2 characters. Only the six ASCII blanks count; a
// non-breaking space stays.
std::string trimmedText(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto start = text.find_first_not_of(blanks);
    // Blank or empty text has no first kept character, and substr would throw on npos as its
    // start, so it ends here with an empty string.
    if (start == std::string_view::npos) return {};
    return std::string(text.substr(start, text.find_last_not_of(blanks) - start + 1));
}

// An empty list still gives an array value, so the callers write "agentTodos" even when the turn
// has no to-dos, unlike the steps, which addSteps leaves out.
AnyValue todosOf(const LiveTurn& turn)
{
    AnyValue::Array todos;
    for (const auto& todo : turn.todos) todos.push_back(todo.toJSON().anyValue());
    return AnyValue(std::move(todos));
}

AnyValue::Array stepsOf(const LiveTurn& turn)
{
    AnyValue::Array steps;
    for (const auto& step : turn.steps) steps.push_back(step.firestoreFields());
    return steps;
}

// The message field is a list, but a turn holds one reasoning text, so the result has one element,
// or none when that text is empty.
AnyValue reasoningOf(const LiveTurn& turn)
{
    AnyValue::Array reasoning;
    if (!turn.reasoning.empty()) reasoning.emplace_back(turn.reasoning);
    return AnyValue(std::move(reasoning));
}

// Without steps the key is left out altogether, so the update carries no empty "agentSteps".
void addSteps(AnyValue::Map& fields, const LiveTurn& turn)
{
    if (auto steps = stepsOf(turn); !steps.empty()) fields.emplace("agentSteps", AnyValue(std::move(steps)));
}

} // namespace

RunRecorder::RunRecorder(const Environment& environment, DesktopCore::SerialQueue& writes)
    : environment_(environment), writes_(writes)
{
}

// The one path for message fields. Off the write queue it only queues the write and returns, so
// updates land in call order; on the queue it writes before returning. The outcome of the write is
// discarded, so a caller never learns that it failed.
void RunRecorder::updateMessage(const Job& job, AnyValue::Map fields)
{
    // Set last and by assignment, so the job's message id wins over any "id" the caller put in the
    // fields.
    fields.insert_or_assign("id", job.messageId);
    std::function<void()> write;
    // The lambda owns copies of the store, account, id and fields, because it may run after the
    // caller's job and this function's locals are gone.
    if (job.offline) {
        // A local chat's messages live only in the runtime's store.
        write = [store = environment_.store, account = account(), id = job.messageId, fields = std::move(fields)] {
            if (store) (void)DesktopAgent::OfflineChats(store).updateLocalChatMessage(account, id, fields);
        };
    } else {
        write = [store = environment_.flamelink, id = job.messageId, fields = std::move(fields)] {
            if (store) (void)store->updateDocument("chatberichten", id, fields);
        };
    }
    // Work already on the queue (the pictures' upload) writes in its own place, ahead of what was queued after it.
    if (writes_.isCurrent())
        write();
    else
        writes_.async(std::move(write));
}

// Memory belongs to the chat's record, not to the message, so this does not go through
// updateMessage. It shares the same queue, though, and so keeps its place among the message
// writes. The memory is captured by value and later changes by the caller are not seen.
void RunRecorder::recordAgentMemory(const Job& job, const AgentMemory& memory)
{
    writes_.async([store = environment_.flamelink, local = environment_.store, account = account(), offline = job.offline,
                   chatId = job.chatId, memory] {
        if (offline) {
            if (local)
                (void)DesktopAgent::OfflineChats(local).saveLocalChat(account, chatId,
                                                                      {{"deepAgentMemory", AnyValue(memory.fields())}});
            // A local chat stops here even when there is no local store, so its memory never
            // reaches the cloud document.
            return;
        }
        if (store) (void)store->updateDocument("chats", chatId, {{"id", chatId}, {"deepAgentMemory", AnyValue(memory.fields())}});
    });
}

void RunRecorder::storeCheckpoint(const Job& job, const DesktopAgent::CheckpointMetadata& checkpoint)
{
    updateMessage(job, {{"deepAgent", checkpoint.firestoreFields()}});
}

void RunRecorder::storePlan(const Job& job, const DesktopAgent::AgentPlan& plan)
{
    updateMessage(job, {{"agentPlan", plan.firestoreFields()}});
}

// Pictures are uploaded on the write queue, so they land before the final answer and never after it.
void RunRecorder::storeGeneratedImages(const Job& job, const AgentEvent::Image& image)
{
    // A local chat's pictures are neither uploaded nor recorded.
    if (job.offline || !environment_.cloudFiles) return;
    // The queue is the coordinator's and ends before the recorder does, so `this` outlives the work.
    writes_.async([this, files = environment_.cloudFiles, job, image] {
        // The file service is asked for when the work runs, not when it was queued, and it may be
        // absent by then.
        const auto cloud = files();
        if (!cloud) return;
        const GeneratedImageStore pictures{{environment_.uid, environment_.tenant}};
        AnyValue::Array paths;
        // A picture whose upload fails is skipped and the rest go on: with three pictures and one
        // failure, two paths are recorded. An id of "ab12" becomes "bestanden/ab12".
        for (const auto& picture : image.images)
            if (auto id = cloud->uploadImage(picture)) paths.emplace_back("bestanden/" + *id);
        // When no upload succeeded the message is left untouched, so it does not turn into a
        // picture message without pictures.
        if (paths.empty()) return;
        AnyValue::Map fields{{"beelden", AnyValue(std::move(paths))}, {"type", "beeld"}};
        if (image.modelIdentifier) fields.emplace("beeldModelIdentifier", *image.modelIdentifier);
        if (image.label) fields.emplace("beeldLabel", *image.label);
        // This runs on the write queue, so updateMessage writes at once instead of queueing behind
        // work that is already waiting.
        updateMessage(job, std::move(fields));
    });
}

// The result's response takes precedence; the text gathered in the live turn stands in only when
// that response is empty.
std::string RunRecorder::answer(const LiveTurn& turn, const AgentRunResult& result)
{
    return result.response.empty() ? turn.text : result.response;
}

// Only builds the fields; it sets no "response", since a paused run has no final answer yet. The
// checkpoint is what the message keeps for going on later.
AnyValue::Map RunRecorder::pausedFields(const LiveTurn& turn, const DesktopAgent::CheckpointMetadata& checkpoint)
{
    // The message stays in progress until the user decides.
    AnyValue::Map fields{{"status", "streaming"}, {"agentTodos", todosOf(turn)}, {"deepAgent", checkpoint.firestoreFields()}};
    addSteps(fields, turn);
    return fields;
}

// Builds the closing update without writing it. Optional parts (quiz, steps, URLs, checkpoint,
// plan) get a key only when present, while the to-dos and reasoning are written even when empty.
AnyValue::Map RunRecorder::finishedFields(const Job& job, const LiveTurn& turn, const AgentRunResult& result)
{
    // A recovered run's tools come after those the interrupted attempt used, each once.
    std::vector<std::string> toolUse = job.recovery ? job.recovery->toolUse() : std::vector<std::string>{};
    toolUse.insert(toolUse.end(), result.toolUse.begin(), result.toolUse.end());
    toolUse = uniqueStrings(toolUse);
    // Only the status `gestopt` is kept apart; every other status that reaches this point is
    // written as "afgerond". "stopReason" is sent as an explicit null rather than left out.
    AnyValue::Map fields{{"response", answer(turn, result)},
                         {"status", result.status == RunStatus::gestopt ? "gestopt" : "afgerond"},
                         {"toolUse", TurnRecords::stringList(toolUse)},
                         {"stopReason", nullptr},
                         {"reasoningBlocks", reasoningOf(turn)},
                         {"agentTodos", todosOf(turn)}};
    // Quiz data also sets the message's type, so the two keys are written together or not at all.
    if (turn.quizData) {
        fields.emplace("quizData", *turn.quizData);
        fields.emplace("type", "quiz");
    }
    addSteps(fields, turn);
    if (!result.nativeURLs.empty()) fields.emplace("internetUrls", TurnRecords::stringList(result.nativeURLs));
    if (result.checkpoint) fields.emplace("deepAgent", result.checkpoint->firestoreFields());
    if (result.plan) fields.emplace("agentPlan", result.plan->firestoreFields());
    return fields;
}

// The response is chosen in order: the recovery response, then the error, then a fixed text. The
// first test is for presence, so even an empty recovery response wins over the error.
AnyValue::Map RunRecorder::failedFields(const Job& job, const LiveTurn& turn, const AgentRunResult& result,
                                        const std::string& error)
{
    // A recovered run that fails again keeps the answer the interrupted attempt gave.
    AnyValue::Map fields{{"response", job.recoveryResponse ? *job.recoveryResponse
                                      : error.empty()      ? std::string("Fout bij generatie")
                                                           : error},
                         {"status", "error"},
                         {"reasoningBlocks", reasoningOf(turn)},
                         {"agentTodos", todosOf(turn)}};
    addSteps(fields, turn);
    // The prompt is rewritten only when redaction changed it; otherwise the update carries no
    // "prompt" key.
    if (result.redactedPrompt && *result.redactedPrompt != job.prompt) fields.emplace("prompt", *result.redactedPrompt);
    return fields;
}

// The flag tells whether the model's title was used. The emptiness test comes after cleaning and
// shortening, so a model title of which nothing remains falls back to the prompt and returns
// false.
std::pair<std::string, bool> RunRecorder::titleFrom(const std::optional<std::string>& modelTitle, std::string_view prompt)
{
    if (modelTitle) {
        auto title = ChatTitleText::truncatedTitle(ChatTitleText::cleanedChatTitle(*modelTitle), ChatTitleText::titleLimit);
        if (!title.empty()) return {std::move(title), true};
    }
    return {ChatTitleText::fallbackChatTitle(prompt), false};
}

void RunRecorder::recordTitle(const Job& job, std::string answer, std::string interactionId)
{
    // A continuation approved at the step limit has no prompt of its own; titled by that empty prompt, a chat
    // would lose its prompt's title to "Chat" and its search text the prompt's words. The submission names the turn.
    const std::string prompt = job.prompt.empty() ? job.submission.text : job.prompt;
    // Account and language are read now, on the caller's thread, and everything is captured by
    // value, so the queued work does not go back to the recorder. Reading the chat, asking a model
    // and writing the result happen in one queue task, and later writes wait for it.
    writes_.async([store = environment_.flamelink, transport = environment_.transport, tenant = environment_.tenant,
                   local = environment_.store, ollama = environment_.ollama, account = account(),
                   language = RunPolicy::requestLanguage(environment_.language()), job, prompt,
                   answer = std::move(answer), interactionId = std::move(interactionId)] {
        AnyValue::Map data;
        if (job.offline) {
            // A local chat's record is in the runtime's store; an unreadable one counts as empty.
            if (!local) return;
            // Two layers are tested: whether the read succeeded, and whether it found a record.
            if (auto stored = DesktopAgent::OfflineChats(local).localChatData(account, job.chatId); stored && *stored)
                data = std::move(**stored);
        } else if (store) {
            auto database = store->database("chats");
            if (!database) return;
            if (auto snapshot = (*database)->document("chats/" + job.chatId).get(); snapshot && snapshot->exists())
                data = snapshot->data();
        }
        // A chat whose record cannot be read, or is gone, is neither titled nor made searchable.
        if (data.empty()) return;
        // Returns a pointer into `data`, or null for a missing key, so `data` must stay unchanged
        // while these pointers are in use.
        const auto field = [&](std::string_view key) -> const AnyValue* {
            const auto found = data.find(std::string(key));
            return found == data.end() ? nullptr : &found->second;
        };
        AnyValue::Map fields{{"id", job.chatId}};
        std::string title;
        // Only a stored true keeps the existing title; a missing or non-boolean value counts as
        // untitled. On this path neither "titel" nor "heeftTitel" is written, and the title is
        // read just for the search text.
        if (const AnyValue* has = field("heeftTitel"); has && has->boolValue() == true) {
            const AnyValue* stored = field("titel");
            title = stored && stored->stringValue() ? *stored->stringValue() : "";
        } else {
            std::optional<std::string> modelTitle;
            // A local chat asks only the local model, and a cloud chat asks the service only when
            // its own model is not local. A cloud chat with a local model asks neither, so its
            // prompt is not sent out for a title and titleFrom uses the fallback.
            if (job.offline) {
                if (ollama) modelTitle = titleWithLocalModel(*ollama, job);
            } else if (!job.model.isLocal && transport) {
                JSONValue::Object request{
                    {"mode", "chat-title"},
                    {"requestId", DesktopAgent::newUUIDString()},
                    {"locale", tenant},
                    {"env", "production"},
                    {"language", language},
                    {"turn", JSONValue::object({{"chatId", job.chatId}, {"chatberichtId", job.messageId},
                                                {"interactionId", interactionId}})},
                    {"prompt", prompt},
                };
                // A failed request, or a reply without a text title, leaves modelTitle unset and
                // is not an error. This inner `data` is the reply's and hides the chat record of
                // the same name.
                if (auto reply = transport->request("chat-title", JSONValue(std::move(request)))) {
                    const JSONValue* data = (*reply)["data"];
                    const JSONValue* titel = data ? (*data)["titel"] : nullptr;
                    if (titel && titel->stringValue()) modelTitle = *titel->stringValue();
                }
            }
            auto [made, fromModel] = titleFrom(modelTitle, prompt);
            title = made;
            fields.emplace("titel", made);
            // A title made from the prompt is made again by the next finished turn.
            fields.emplace("heeftTitel", fromModel);
        }
        const AnyValue* search = field("zoekTekst");
        // Built after the title is settled, since the title goes into it. The stored search text
        // is passed along with this turn's prompt and answer; a missing or non-text value is
        // passed as none.
        fields.emplace("zoekTekst",
                       ChatTitleText::chatSearchText(search && search->stringValue() ? std::optional(*search->stringValue())
                                                                                     : std::nullopt,
                                                     title, prompt, answer));
        if (job.offline) {
            (void)DesktopAgent::OfflineChats(local).saveLocalChat(account, job.chatId, fields);
            // The cloud update below needs no test of `store`: without one, a cloud chat's `data`
            // stayed empty and the work ended earlier.
            return;
        }
        (void)store->updateDocument("chats", job.chatId, fields);
    });
}

// Runs on the write queue through recordTitle, and returns nothing when the call fails, which
// makes titleFrom use the prompt.
std::optional<std::string> RunRecorder::titleWithLocalModel(const DesktopAgent::OllamaClient& ollama, const Job& job)
{
    // Limits what the model has to read. Counting graphemes rather than bytes keeps the cut from
    // splitting a character.
    const auto prompt = DesktopCore::prefixGraphemes(job.prompt, 4000);
    const auto body = JSONValue::object(
        {{"model", job.model.identifier},
         {"stream", false},
         {"think", false},
         {"messages",
          JSONValue::array({JSONValue::object({{"role", "system"},
                                               {"content", "Give a short title (max 5 words) for this chat. Reply with the title only."}}),
                            JSONValue::object({{"role", "user"}, {"content", std::string(prompt)}})})}});
    std::string title;
    // The text is appended piece by piece, so it works whether the reply comes as one value or
    // several; values without text content are passed over.
    const auto streamed = ollama.chatStream(body, [&](JSONValue value) {
        const JSONValue* message = value["message"];
        const JSONValue* content = message ? (*message)["content"] : nullptr;
        if (content && content->stringValue()) title += *content->stringValue();
    });
    // Text gathered before a failure is dropped, so half a title is never used.
    if (!streamed) return std::nullopt;
    return trimmedText(title);
}

} // namespace Korvane
