// The local server's chat functions: model turns relayed to a model server, and scripted streams for tests.

#include "CloudBackend/Server/ChatFunctions.h"

#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/IntegrationFunctions.h"
#include "CloudBackend/Server/Transcription.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/LineReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

namespace CloudBackend {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Answers the chat calls of the local server, chiefly by turning a caller's body into messages for
// a model server's streaming chat endpoint, and the streamed lines back into chunks and one final
// reply. The call's mode, and whether it brings a prompt without a conversation, decide the
// message list, the form of the chunks and the shape of the reply. A queue shared with a test
// function can stand in for the model on prompt-form turns. The other handlers confirm files and
// start transcriptions, look up storage paths and check reports, without using the relay.
std::string messageID()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Padded to 16 hexadecimal digits, so ids have one length: the value 255 gives
    // "run-00000000000000ff".
    return fmt::format("run-{:016x}", random());
}

// The text of a provider-form content: a string, or the text parts of a list.
std::string contentText(const AnyValue* content)
{
    // Parts are joined without a separator, and parts of another kind, such as images, are passed
    // over: ["a", {type: "text", text: "b"}] gives "ab". Absent content gives an empty text.
    if (!content) return {};
    if (const auto* text = content->stringValue()) return *text;
    std::string joined;
    if (const auto* parts = content->arrayValue()) {
        for (const auto& part : *parts) {
            if (const auto* text = part.stringValue()) joined += *text;
            const AnyValue* type = part["type"];
            const AnyValue* partText = part["text"];
            if (type && type->stringValue() && *type->stringValue() == "text" && partText && partText->stringValue())
                joined += *partText->stringValue();
        }
    }
    return joined;
}

// Maps the caller's message types to the roles sent to the model server. Any type not named here,
// "human" for instance, counts as the user's.
std::string_view ollamaRole(std::string_view type)
{
    if (type == "ai" || type == "assistant") return "assistant";
    if (type == "system" || type == "developer") return "system";
    if (type == "tool") return "tool";
    return "user";
}

// A model turn asked with "prompt" and "systeemPrompt" and no conversation: its pieces come back as
// "token" chunks and its answer as {"data": {"response"}}.
bool isPromptForm(const AnyValue& body, std::string_view mode)
{
    // A quiz evaluation may also bring a prompt, so it is excluded by name; otherwise its prompt
    // would be added to the messages twice.
    const AnyValue* prompt = body["prompt"];
    return mode == "model" && !body["messages"] && !body["quizResultaat"] && prompt && prompt->stringValue();
}

// Builds the message list from whichever form the body has: conversation, quiz, prompt or title
// request. The blocks are tested one after the other and append to the same list, so their order
// is the order the model reads.
JSONValue ollamaMessages(const AnyValue& body, std::string_view mode)
{
    JSONValue::Array messages;
    if (const auto* given = body["messages"] ? body["messages"]->arrayValue() : nullptr) {
        for (const auto& message : *given) {
            const AnyValue* type = message["type"];
            const AnyValue* data = message["data"];
            // A message without a text type or without "data" is left out, and the rest of the
            // conversation still goes through.
            if (!type || !type->stringValue() || !data) continue;
            const auto role = ollamaRole(*type->stringValue());
            JSONValue::Object turn{{"role", role}, {"content", contentText((*data)["content"])}};
            // The calls an answer made and the results they gave go back to the model with the conversation.
            JSONValue::Array calls;
            // Calls are read only from assistant turns. A call without a name is dropped, and one
            // without "args" gets an empty object, so "arguments" is present in each call sent.
            if (const AnyValue* given = (*data)["tool_calls"]; given && given->arrayValue() && role == "assistant")
                for (const auto& call : *given->arrayValue()) {
                    const AnyValue* name = call["name"];
                    if (!name || !name->stringValue()) continue;
                    const AnyValue* args = call["args"];
                    calls.push_back(JSONValue::object(
                        {{"function", JSONValue::object({{"name", *name->stringValue()},
                                                         {"arguments", args ? JSONValue::fromAny(*args)
                                                                            : JSONValue(JSONValue::Object{})}})}}));
                }
            // Set only when calls remain, so an ordinary answer carries no empty list.
            if (!calls.empty()) turn.insertOrAssign("tool_calls", JSONValue(std::move(calls)));
            // Tells the model which function a result belongs to; names on other roles are not
            // passed on.
            if (const AnyValue* name = (*data)["name"]; name && name->stringValue() && role == "tool")
                turn.insertOrAssign("tool_name", *name->stringValue());
            messages.push_back(JSONValue(std::move(turn)));
        }
    }
    // A quiz evaluation carries the questions and answers instead of a conversation.
    if (const AnyValue* quiz = body["quizResultaat"]; quiz && quiz->mapValue() && mode == "model") {
        // The system prompt has to come before the user's turn; an empty one is left out instead
        // of being sent as an empty message.
        if (const AnyValue* system = body["systeemPrompt"]; system && system->stringValue() && !system->stringValue()->empty())
            messages.push_back(JSONValue::object({{"role", "system"}, {"content", *system->stringValue()}}));
        // Prompt P, questions Q and answers A become one user turn, "P", blank line, "Q", blank
        // line, "A". A part that is missing or not text is skipped along with its blank line.
        std::string text = contentText(body["prompt"]);
        for (const auto* key : {"vragenlijst", "antwoorden"})
            if (const AnyValue* part = (*quiz)[key]; part && part->stringValue()) text += "\n\n" + *part->stringValue();
        messages.push_back(JSONValue::object({{"role", "user"}, {"content", text}}));
    }
    // The text-generation form (minutes, improvements): a prompt and a system prompt, no conversation.
    if (isPromptForm(body, mode)) {
        if (const AnyValue* system = body["systeemPrompt"]; system && system->stringValue() && !system->stringValue()->empty())
            messages.push_back(JSONValue::object({{"role", "system"}, {"content", *system->stringValue()}}));
        messages.push_back(JSONValue::object({{"role", "user"}, {"content", contentText(body["prompt"])}}));
    }
    if (mode == "chat-title") {
        // Collects whichever of the three texts are present, each ended by a newline, so that
        // question and answer don't run together.
        std::string text;
        for (const auto* key : {"prompt", "response", "text"})
            if (const AnyValue* value = body[key]; value && value->stringValue()) text += *value->stringValue() + "\n";
        // Inserted at the front because a conversation in the body has already filled the list,
        // and the instruction must precede it.
        messages.insert(messages.begin(),
                        JSONValue::object({{"role", "system"},
                                           {"content", "Give a short title (at most six words) for this chat. "
                                                       "Answer with the title only."}}));
        if (!text.empty()) messages.push_back(JSONValue::object({{"role", "user"}, {"content", text}}));
    }
    return JSONValue(std::move(messages));
}

// The functions the caller offers the model, as the model server takes them; none without any.
std::optional<JSONValue> ollamaTools(const AnyValue& body)
{
    const AnyValue* tools = body["tools"];
    const AnyValue* functions = tools ? (*tools)["functions"] : nullptr;
    // An empty list counts as no functions, so the request goes out without a "tools" member.
    if (!functions || !functions->arrayValue() || functions->arrayValue()->empty()) return std::nullopt;
    return JSONValue::fromAny(*functions);
}

// A call the model server streamed, in the provider form the caller reads.
std::optional<AnyValue> providerToolCall(const JSONValue& call)
{
    // The name is required and a call without one is dropped. Arguments may arrive as an object or
    // as JSON text; both end up as a value in "args".
    const JSONValue* function = call["function"];
    const JSONValue* name = function ? (*function)["name"] : nullptr;
    if (!name || !name->stringValue() || name->stringValue()->empty()) return std::nullopt;
    // The starting value also serves as the fallback: absent arguments, or text that does not
    // parse, leave an empty object and the call still goes through.
    JSONValue args{JSONValue::Object{}};
    if (const JSONValue* given = (*function)["arguments"]) {
        if (const auto* text = given->stringValue()) {
            if (auto parsed = JSONValue::parse(*text)) args = std::move(*parsed);
        } else {
            args = *given;
        }
    }
    thread_local std::mt19937_64 random{std::random_device{}()};
    // The id is made here and not taken from the server's line. The mask keeps 48 bits, which is
    // exactly 12 hexadecimal digits.
    return AnyValue::map({{"id", fmt::format("call_{:012x}", random() & 0xffffffffffffULL)},
                          {"name", *name->stringValue()},
                          {"args", args.anyValue()},
                          {"type", "tool_call"}});
}

// A report's payload is well formed when it names a message and a chat, one of the four reasons,
// a locale and an environment; an explanation, when present, is text.
bool isWellFormedReport(const AnyValue& payload)
{
    // All four must be non-empty texts; the first that fails ends the check.
    for (const std::string_view key : {"chatberichtId", "chatId", "locale", "env"})
        if (const std::string* value = text(payload, key); !value || value->empty()) return false;
    const std::string* reason = text(payload, "reason");
    static constexpr std::array<std::string_view, 4> reasons{"aanstootgevend", "onjuist", "ongepast", "anders"};
    if (!reason || std::find(reasons.begin(), reasons.end(), *reason) == reasons.end()) return false;
    const AnyValue* explanation = payload["toelichting"];
    // Absent passes, and so does an empty text; only a value of another type is refused.
    return !explanation || explanation->stringValue();
}

// The first match wins: "model" as text, then its "identifier", then "modelIdentifier", then the
// built-in name. A "model" of another shape falls through to the later choices. The name need not
// exist on the server, since the relay can replace it.
std::string modelIdentifier(const AnyValue& body)
{
    if (const AnyValue* model = body["model"]) {
        if (const auto* text = model->stringValue()) return *text;
        if (const AnyValue* identifier = (*model)["identifier"]; identifier && identifier->stringValue())
            return *identifier->stringValue();
    }
    if (const AnyValue* identifier = body["modelIdentifier"]; identifier && identifier->stringValue())
        return *identifier->stringValue();
    return "llama3.2";
}

// Chunk sequences a test queued for the next prompt-form turns, each answered instead of the model.
class ScriptedStreams {
public:
    // One prepared turn: the chunks are emitted in order, then the result is returned. Without a
    // result the turn ends in an error, which lets a test play a stream that breaks off.
    struct Script {
        AnyValue::Array chunks;
        std::optional<AnyValue> result;
    };
    // Called by the test function while take is called by the relay, possibly on another thread,
    // hence the lock in both.
    void push(Script script)
    {
        const std::lock_guard guard(lock_);
        scripts_.push_back(std::move(script));
    }
    // Hands out scripts in the order they were queued, each of them once. An empty queue gives
    // nothing, and the relay goes on to the model.
    std::optional<Script> take()
    {
        const std::lock_guard guard(lock_);
        if (scripts_.empty()) return std::nullopt;
        auto script = std::move(scripts_.front());
        scripts_.pop_front();
        return script;
    }

private:
    std::mutex lock_;
    std::deque<Script> scripts_;
};

// Runs one model turn per call. Everything about a turn lives in local variables of the call
// operator; the members are set up once and shared by all calls.
class ModelRelay {
public:
    ModelRelay(std::string server, LocalBackend* backend, std::shared_ptr<ScriptedStreams> scripts)
        : server_(std::move(server)), backend_(backend), scripts_(std::move(scripts))
    {
    }

    std::expected<AnyValue, BackendError> operator()(const AnyValue& request, const CallContext& context,
                                                     const StreamMessageHandler& emit)
    {
        const AnyValue& body = callPayload(request);
        const AnyValue* modeValue = body["mode"];
        // A missing mode, or one that is not text, counts as "model".
        const std::string mode = modeValue && modeValue->stringValue() ? *modeValue->stringValue() : "model";
        // The integration modes and "task-completion" are handed over before any message is built,
        // so they need no model server here.
        if (isIntegrationRelayMode(mode)) return integrationRelay(mode, body);
        if (mode == "task-completion") return taskCompletion(body);
        if (mode != "model" && mode != "chat-title")
            return std::unexpected(functionsError(
                StatusCode::unimplemented, fmt::format("De lokale backend ondersteunt de AI-modus \"{}\" niet.", mode)));
        // Settled once, since it steers three later points that must agree: whether a script may
        // answer, how chunks look and which reply ends the turn.
        const bool promptForm = isPromptForm(body, mode);
        // Only a prompt-form turn takes from the queue; a conversation or title request in between
        // leaves the scripts where they are.
        if (promptForm && scripts_) {
            if (auto script = scripts_->take()) {
                for (const auto& chunk : script->chunks) emit(chunk);
                if (!script->result) return std::unexpected(streamWithoutResult());
                return *script->result;
            }
        }

        const JSONValue messages = ollamaMessages(body, mode);
        std::optional<JSONValue> tools;
        // A title request never offers functions, even when the body lists them, because its
        // answer must be plain text.
        if (mode == "model") tools = ollamaTools(body);
        std::string model = modelIdentifier(body);
        // Shared by all chunks of the turn and by the final message, so the receiver can tell that
        // they belong together. A second attempt keeps it too.
        const std::string id = messageID();
        std::string answer;
        AnyValue::Array toolCalls;
        std::optional<BackendError> failure;
        std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError> response = std::unexpected(DesktopCore::HttpError{});
        // Runs at most twice: the loop's step sets retried after the first pass, and the test
        // below breaks on it after the second.
        for (bool retried = false;; retried = true) {
            DesktopCore::HttpRequest http;
            http.method = "POST";
            http.url = server_ + "/api/chat";
            http.headers.push_back({"Content-Type", "application/json"});
            JSONValue::Object turn{{"model", model}, {"messages", messages}, {"stream", true}};
            if (tools) turn.insertOrAssign("tools", *tools);
            http.body = JSONValue(std::move(turn)).jsonString();
            // The two limits serve different cases: a model may take up to 15 minutes to answer,
            // while a server that is not running should be noticed within seconds.
            http.timeout = std::chrono::seconds(900);
            http.connectTimeout = std::chrono::seconds(5);
            // Each attempt starts empty, so nothing gathered by a refused first attempt ends up in
            // the second one's answer.
            answer.clear();
            toolCalls.clear();
            failure.reset();
            // The network cuts the stream at arbitrary places, while onLine needs whole JSON
            // lines; the reader joins the pieces.
            DesktopCore::LineReader lines;
            // Handles one line of the stream and returns whether to read on. Empty lines and lines
            // that are not JSON are skipped without ending the turn.
            const auto onLine = [&](std::string_view line) {
                if (line.empty()) return true;
                auto parsed = JSONValue::parse(line);
                if (!parsed) return true;
                // The server can report an error in the middle of a stream whose status was fine,
                // so it is kept in failure and the reading stops.
                if (const JSONValue* error = (*parsed)["error"]; error && error->stringValue()) {
                    failure = functionsError(StatusCode::unavailable,
                                             fmt::format("De modelserver gaf een fout: {}", *error->stringValue()));
                    return false;
                }
                const JSONValue* message = (*parsed)["message"];
                // Calls are gathered across all lines and handed over in the final message; they
                // are not emitted as chunks.
                if (const JSONValue* calls = message ? (*message)["tool_calls"] : nullptr; calls && calls->arrayValue())
                    for (const auto& call : *calls->arrayValue())
                        if (auto made = providerToolCall(call)) toolCalls.push_back(std::move(*made));
                const JSONValue* content = message ? (*message)["content"] : nullptr;
                // Text is both collected and passed on at once. In "chat-title" mode it is only
                // collected, because the title is trimmed before the caller gets it.
                if (content && content->stringValue() && !content->stringValue()->empty()) {
                    answer += *content->stringValue();
                    if (promptForm)
                        emit(AnyValue::map({{"type", "token"}, {"content", *content->stringValue()}}));
                    else if (mode == "model")
                        emit(AnyValue::map({{"type", "model_chunk"},
                                            {"chunk", AnyValue::map({{"id", id}, {"content", *content->stringValue()}})}}));
                }
                return true;
            };
            // The callback's result ends the transfer as soon as the reader asks for no more,
            // which happens when onLine returns false. Cancelling the call ends it as well.
            response = client_.send(
                http,
                [&](std::string_view chunk) { return lines.feed(chunk, onLine) == DesktopCore::LineReader::Status::more; },
                context.cancellation);
            // The last line may lack its newline and would otherwise be lost. After an error line
            // the remainder is not handled.
            if (auto rest = lines.finish(); rest && !failure) onLine(*rest);
            // The catalogue's model names are not the server's: a model it does not have is answered by
            // the first one it lists, so a chat on any cloud model runs on this machine.
            if (retried || failure || !response || response->status != 404) break;
            auto own = serverModel(context.cancellation);
            // Without another name to try, a second request would only repeat the same 404, so the
            // first response stands.
            if (!own || *own == model) break;
            model = std::move(*own);
        }
        // Looked at before the response, because the server's own message says more than the state
        // in which the stopped transfer left it.
        if (failure) return std::unexpected(*failure);
        if (!response) {
            // A turn the caller cancelled is told apart from a server that can't be reached, which
            // share this branch.
            if (response.error().failure == DesktopCore::HttpFailure::cancelled)
                return std::unexpected(functionsError(StatusCode::cancelled, "cancelled"));
            return std::unexpected(functionsError(
                StatusCode::unavailable, fmt::format("Geen modelserver bereikbaar op {}: {}", server_,
                                                     response.error().message)));
        }
        // Also catches the 404 that remains when no other model was found or the second attempt
        // failed likewise.
        if (!response->isSuccess())
            return std::unexpected(functionsError(
                StatusCode::unavailable, fmt::format("De modelserver op {} antwoordde met HTTP {}.", server_,
                                                     response->status)));

        if (mode == "chat-title") {
            // Models tend to wrap a title in quotes or end it with a newline. The loops strip
            // newlines, spaces and double quotes from both ends in any mixture; a title of nothing
            // else ends up empty.
            std::string title = answer;
            while (!title.empty() && (title.back() == '\n' || title.back() == ' ' || title.back() == '"')) title.pop_back();
            while (!title.empty() && (title.front() == '\n' || title.front() == ' ' || title.front() == '"'))
                title.erase(title.begin());
            return AnyValue::map({{"success", true}, {"message", ""}, {"data", AnyValue::map({{"titel", title}})}});
        }
        // Asked to, the answer goes straight into the message document of the tenant's database.
        if (const AnyValue* stream = body["streamToFirestore"]; stream && stream->boolValue() == true) {
            // Both values are checked as single segments before use, the one as a document id and
            // the other as a database name.
            const AnyValue* messageId = body["chatberichtId"];
            const AnyValue* locale = body["locale"];
            if (!messageId || !messageId->stringValue() || !isValidPathSegmentID(*messageId->stringValue()) || !locale ||
                !locale->stringValue() || !isValidPathSegmentID(*locale->stringValue()))
                return std::unexpected(functionsError(StatusCode::invalidArgument, "chatberichtId of locale ontbreekt of is ongeldig."));
            // Here "locale" selects the tenant's database, with "default" translated to the name
            // of the default one.
            const std::string database = *locale->stringValue() == "default" ? std::string(defaultDatabaseName)
                                                                                : *locale->stringValue();
            auto written = backend_->firestore(database)
                               ->collection("chatberichten")
                               .document(*messageId->stringValue())
                               .set({{"response", answer}, {"status", "afgerond"}}, true);
            if (!written) return std::unexpected(written.error());
            // The answer is in the document by now, so this reply carries no "data".
            return AnyValue::map({{"success", true}, {"message", ""}});
        }
        // Must precede the message form below, since a prompt-form caller reads "response" and not
        // a message with an id and calls.
        if (promptForm) return AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", answer}})}});
        // The text repeats what the chunks already brought, now complete, and adds the gathered
        // calls under the same id.
        const auto message = AnyValue::map({
            {"type", "ai"},
            {"data", AnyValue::map({{"id", id},
                                    {"content", answer},
                                    {"tool_calls", std::move(toolCalls)},
                                    {"additional_kwargs", AnyValue::Map{}},
                                    {"response_metadata", AnyValue::Map{}}})},
        });
        return AnyValue::map({{"success", true}, {"message", ""}, {"data", AnyValue::map({{"message", message}})}});
    }

private:
    // The first model the server lists ("/api/tags"), or none.
    std::optional<std::string> serverModel(const DesktopCore::CancellationToken& cancellation)
    {
        DesktopCore::HttpRequest http;
        http.url = server_ + "/api/tags";
        http.timeout = std::chrono::seconds(10);
        http.connectTimeout = std::chrono::seconds(5);
        const auto response = client_.send(http, cancellation);
        // Any failure gives no name, and the caller then reports the original 404 instead of a
        // fault in this side request.
        if (!response || !response->isSuccess()) return std::nullopt;
        const auto parsed = JSONValue::parse(response->body);
        const JSONValue* models = parsed ? (*parsed)["models"] : nullptr;
        if (!models || !models->arrayValue() || models->arrayValue()->empty()) return std::nullopt;
        const JSONValue* name = models->arrayValue()->front()["name"];
        return name && name->stringValue() && !name->stringValue()->empty() ? std::optional(*name->stringValue()) : std::nullopt;
    }

    std::string server_;
    // Not owned: the relay sits in this backend's registry and uses the pointer only during a
    // call, so the backend has to outlive its calls.
    LocalBackend* backend_;
    // Null when the test hooks are off; every turn then goes to the model.
    std::shared_ptr<ScriptedStreams> scripts_;
    DesktopCore::HttpClient client_;
};

} // namespace

// Registers the functions according to the options. Both the script function and file confirmation
// are left out of the registry when their option is off, so calling them then is like calling an
// unknown name.
void registerChatFunctions(LocalBackend& backend, ChatFunctionOptions options)
{
    auto& registry = backend.functionRegistry();
    // The same queue goes to the relay and to the script function, which is how a script pushed by
    // one call answers a later one.
    auto scripts = options.testHooks ? std::make_shared<ScriptedStreams>() : nullptr;
    auto relay = std::make_shared<ModelRelay>(std::move(options.modelServer), &backend, scripts);
    if (scripts)
        registry.registerFunction(
            "scriptGenerationStream",
            [scripts](const AnyValue& payload, const CallContext&,
                      const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
                const AnyValue* chunks = payload["chunks"];
                if (!chunks || !chunks->arrayValue())
                    return std::unexpected(functionsError(StatusCode::invalidArgument, "chunks ontbreekt."));
                ScriptedStreams::Script script{*chunks->arrayValue(), std::nullopt};
                // A result that is absent or not a map is left unset, and the scripted turn will
                // then end in an error after its chunks.
                if (const AnyValue* result = payload["result"]; result && result->mapValue()) script.result = *result;
                scripts->push(std::move(script));
                return AnyValue::map({{"success", true}});
            });
    // The handler holds the relay through a shared pointer, so copies of the handler use the same
    // HTTP client and script queue.
    registry.registerFunction("generateAIResponse",
                              [relay](const AnyValue& payload, const CallContext& context,
                                      const StreamMessageHandler& emit) { return (*relay)(payload, context, emit); });

    // The default database, which the file functions below use whatever tenant the caller has.
    auto db = backend.firestore();
    if (options.confirmsFiles) {
        auto transcriptions = std::make_shared<Transcriptions>(backend);
        registry.registerFunction(
            "verwerkBestand",
            [db, transcriptions](const AnyValue& payload, const CallContext& context,
                                 const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
                const AnyValue* fileId = payload["fileId"];
                if (!fileId || !fileId->stringValue() || !isValidPathSegmentID(*fileId->stringValue()))
                    return std::unexpected(functionsError(StatusCode::invalidArgument, "fileId ontbreekt of is ongeldig."));
                auto record = db->collection("bestanden").document(*fileId->stringValue()).get();
                if (!record) return std::unexpected(record.error());
                // A record that does not exist gives no owner and falls into the refusal below.
                const AnyValue* owner = record->exists() ? record->get("ownerUid") : nullptr;
                // A missing file, one without an owner and one of somebody else get the same
                // answer, so the reply does not reveal which ids exist.
                if (!owner || !owner->stringValue() || !context.uid || *owner->stringValue() != *context.uid)
                    return std::unexpected(functionsError(StatusCode::notFound, "Bestand niet gevonden."));
                // A transcription request is answered at once; the record follows with its outcome.
                const AnyValue* only = payload["transcriptionOnly"];
                const AnyValue* language = payload["transcriptionLanguage"];
                // The mere presence of a language asks for a transcription, whatever
                // "transcriptionOnly" says. A language that is not text still counts and is passed
                // on as an empty code.
                if ((only && only->boolValue() == true) || language) {
                    const std::string code = language && language->stringValue() ? *language->stringValue() : "";
                    // Marked before the work starts; set afterwards, "verwerken" could overwrite
                    // an outcome that was already written. If the mark fails, no transcription
                    // begins.
                    auto marked = db->collection("bestanden").document(*fileId->stringValue()).update(
                        CloudBackend::DocumentData{{"status", AnyValue("verwerken")}});
                    if (!marked) return std::unexpected(marked.error());
                    transcriptions->transcribe(*fileId->stringValue(), code);
                }
                // Without a transcription request the call changes nothing and only confirms that
                // the file exists and is the caller's.
                return AnyValue::map({{"success", true}, {"fileId", *fileId->stringValue()}});
            });
    }
    registry.registerFunction(
        "resolveLegacyMediaPaths",
        [db](const AnyValue& payload, const CallContext&,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            AnyValue::Map files;
            const AnyValue* names = payload["fileNames"];
            if (!names || !names->arrayValue())
                return std::unexpected(functionsError(StatusCode::invalidArgument, "fileNames ontbreekt."));
            for (const auto& name : *names->arrayValue()) {
                if (!name.stringValue()) continue;
                auto found = db->collection("bestanden").where("file", FilterOperator::equal, name).limit(1).get();
                // A name that is unknown, or whose read fails, is simply left out, so one bad name
                // does not cost the caller the others. The answer may hold fewer entries than were
                // asked for.
                if (!found || found->empty()) continue;
                // The reply is keyed by the name that was asked for. A name asked for twice gives
                // one entry, as emplace keeps the first.
                if (const AnyValue* path = found->documents.front().get("storagePath"); path && path->stringValue())
                    files.emplace(*name.stringValue(), AnyValue::map({{"storagePath", *path->stringValue()}}));
            }
            return AnyValue::map({{"files", AnyValue(std::move(files))}});
        });
    // What happens to a report beyond its confirmation is not this server's concern.
    registry.registerFunction(
        "reportAiContent",
        [](const AnyValue& request, const CallContext& context,
           const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            // Sign-in is checked before the payload, so an anonymous caller learns nothing about
            // which fields are missing.
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Log eerst in."));
            if (!isWellFormedReport(callPayload(request)))
                return std::unexpected(functionsError(StatusCode::invalidArgument, "De melding is onvolledig."));
            return AnyValue::map({{"success", true}});
        });
}

} // namespace CloudBackend
