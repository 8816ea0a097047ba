// How a thread's history is estimated, evicted into files, repaired and summarised.

#include "DesktopAgent/Run/ContextCompaction.h"

#include "DesktopAgent/Run/ContextLimits.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopAgent/Tools/TokenEstimate.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

namespace DesktopAgent::ContextCompaction {

using DesktopCore::JSONValue;

namespace {

std::string prefix(std::string_view text, std::size_t characters)
{
    return std::string(DesktopCore::prefixGraphemes(text, characters));
}

// The cast to unsigned char is needed because std::tolower is undefined for a negative char, which
// a byte of UTF-8 text above 127 can be.
std::string lowerCase(std::string text)
{
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upperCase(std::string text)
{
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Builds the text that stands in for an evicted message. The tail is added only from 3001
// characters on, where a head of 2000 and a tail of 1000 can no longer overlap: at 3001 exactly
// one character is left out between them.
std::string evictionNote(const std::string& path, std::string_view text)
{
    std::string preview = prefix(text, 2000);
    if (DesktopCore::graphemeCount(text) >= 3001) preview += "\n\xE2\x80\xA6\n" + ContextLimits::tail(text, 1000);
    return "Message content too large and was saved to the filesystem at: " + path +
           "\n\nYou can read the full content using the read_file tool with pagination (offset and limit "
           "parameters).\n\nHere is a preview showing the head and tail of the content:\n\n" +
           preview;
}

// Both reports of one summary run go through here with the same id, so LiveTurn::applyStep
// replaces the running step in place instead of adding a second one.
AgentTimelineStep summaryStep(const std::string& id, AgentTimelineStep::Status status)
{
    AgentTimelineStep step;
    step.id = id;
    step.label = std::string(summaryLabel);
    step.status = status;
    step.kind = AgentTimelineStep::Kind::memory;
    return step;
}

} // namespace

// Content is counted whole and the image URLs are then taken out again. With content at 9000
// tokens, two URLs of 4000 each and arguments of 200, the result is 1000 + 200 + 2 × 1500 = 4200.
// URLs counted on their own need not add up to their share of the whole, so the difference is held
// at 0 or above.
std::int64_t messageTokens(const AgentMessage& message)
{
    // Plain string content is counted as it stands; a part list is counted as its JSON text, keys
    // and punctuation included.
    const std::string content =
        message.content.stringValue() ? *message.content.stringValue() : message.content.jsonString();
    const std::int64_t counted = TokenEstimate::count(content);
    const auto images = message.imageURLs();
    std::int64_t inURLs = 0;
    for (const auto& url : images) inURLs += TokenEstimate::count(url);
    std::int64_t arguments = 0;
    for (const auto& call : message.toolCalls) arguments += TokenEstimate::count(call.args.jsonString());
    return std::max<std::int64_t>(counted - inURLs, 0) + arguments +
           imageTokens * static_cast<std::int64_t>(images.size());
}

std::int64_t estimateTokens(const std::vector<AgentMessage>& messages)
{
    std::int64_t sum = 0;
    for (const auto& message : messages) sum += messageTokens(message);
    return sum;
}

SummaryThresholds summaryThresholds(std::optional<std::int64_t> maxInputTokens)
{
    if (!maxInputTokens) return {150000, 30000};
    const std::int64_t limit = *maxInputTokens;
    // A limit of 200000 gives a trigger of 150000 and a keep of 20000; at 400000 the trigger would
    // be 300000 and is capped at 250000, while keep grows to 40000. Multiplying before dividing
    // loses less to integer rounding.
    return {std::min<std::int64_t>(limit * 3 / 4, 250000), limit / 10};
}

void evictLargeMessages(ThreadState& state, std::optional<std::int64_t> maxInputTokens, bool enabled,
                        const IdentifierSource& identifiers)
{
    if (!enabled || state.messages.empty()) return;
    // The search runs from the back because AI and tool messages may already follow the user's.
    // Request-only messages are passed over even when they have the human role.
    auto candidate = std::find_if(state.messages.rbegin(), state.messages.rend(), [](const AgentMessage& message) {
        return message.role == AgentMessage::Role::human && !message.requestOnly;
    });
    if (candidate == state.messages.rend()) return;
    AgentMessage& message = *candidate;
    // The key written at the end of this function marks a message as moved; without this check a
    // later call could evict the note itself.
    if (message.additionalKwargs && message.additionalKwargs->objectValue() &&
        message.additionalKwargs->objectValue()->find(evictedKey))
        return;
    const std::string text = message.text();
    // An input limit of 128000 allows 32000 tokens; from 200000 upwards the ceiling of 50000
    // decides, as it does without a limit.
    const std::int64_t limit = maxInputTokens ? std::min(*maxInputTokens / 4, evictionCeiling) : evictionCeiling;
    if (TokenEstimate::count(text) <= limit) return;

    // Dashes go before the cut so that the 12 characters are all digits of the identifier:
    // "0A1B2C3D-4E5F-..." becomes "0a1b2c3d4e5f".
    std::string identifier = identifiers();
    std::erase(identifier, '-');
    const std::string path = std::string(historyFolder) + lowerCase(identifier.substr(0, 12));
    state.files[path] = text;
    const std::string note = evictionNote(path, text);

    JSONValue::Array kept;
    if (const auto* parts = message.content.arrayValue()) {
        for (const auto& part : *parts) {
            const auto* object = part.objectValue();
            const auto* type = object ? object->find("type") : nullptr;
            // Text parts are left out, since their text now lives in the file; parts with another
            // type are copied and follow the note in their old order.
            if (type && type->stringValue() && *type->stringValue() != "text") kept.push_back(part);
        }
    }
    if (kept.empty()) {
        message.content = JSONValue(note);
    } else {
        JSONValue::Array content;
        content.push_back(JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(note)}}));
        for (auto& part : kept) content.push_back(std::move(part));
        message.content = JSONValue(std::move(content));
    }
    // Existing entries are kept and the marker is added to them. Anything that is not an object is
    // replaced by an empty one, so the objectValue() pointer used next is not null.
    JSONValue kwargs = message.additionalKwargs && message.additionalKwargs->objectValue()
                           ? *message.additionalKwargs
                           : JSONValue(JSONValue::Object{});
    kwargs.objectValue()->insertOrAssign(std::string(evictedKey), JSONValue(path));
    message.additionalKwargs = std::move(kwargs);
}

// Works on a copy and leaves the input as it is. For an AI message with calls a and b, followed by
// an answer to a and then a user message, the result is the AI message, the cancelled answer for
// b, the answer to a and the user message.
std::vector<AgentMessage> closeCancelledToolCalls(const std::vector<AgentMessage>& messages,
                                                  const IdentifierSource& identifiers)
{
    std::vector<AgentMessage> result;
    result.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const AgentMessage& message = messages[i];
        result.push_back(message);
        if (message.role != AgentMessage::Role::ai || message.toolCalls.empty()) continue;
        std::set<std::string> answered;
        for (std::size_t j = i + 1; j < messages.size(); ++j) {
            const AgentMessage& next = messages[j];
            // Answers count only up to the first message that is neither a tool message nor
            // request-only; one that comes later does not close the call.
            if (next.role != AgentMessage::Role::tool && !next.requestOnly) break;
            if (next.toolCallID) answered.insert(*next.toolCallID);
        }
        for (const auto& call : message.toolCalls) {
            if (answered.contains(call.id)) continue;
            AgentMessage cancelled = AgentMessage::tool("Tool call " + call.name + " with id " + call.id +
                                                            " was cancelled - another message came in before it "
                                                            "could be completed.",
                                                        call.id, call.name, true);
            cancelled.id = lowerCase(identifiers());
            result.push_back(std::move(cancelled));
        }
    }
    return result;
}

// The cuts at 4000 characters of text and 400 of arguments per call keep one huge message or call
// from crowding the others out of the summary prompt.
std::string renderTranscript(const AgentMessage& message)
{
    std::string label;
    switch (message.role) {
    case AgentMessage::Role::human: label = "User"; break;
    case AgentMessage::Role::ai: label = "Assistant"; break;
    case AgentMessage::Role::system: label = "System"; break;
    case AgentMessage::Role::tool: label = "Tool " + message.name.value_or(""); break;
    }
    std::string line = label + ": " + prefix(message.text(), 4000);
    if (!message.toolCalls.empty()) {
        for (const auto& call : message.toolCalls)
            line += "\n\xE2\x86\x92 " + call.name + "(" + prefix(call.args.jsonString(), 400) + ")";
    }
    return line;
}

// The state is written only in the last steps, once a non-empty summary is there. Every earlier
// return, a model error included, leaves the messages, the summary and the count as they were.
std::expected<bool, AgentError> summarizeConversation(ThreadState& state, const ChatModel& model,
                                                      const AgentEventHandler& emit, bool forced,
                                                      const DesktopCore::CancellationToken& token,
                                                      const IdentifierSource& identifiers)
{
    const auto thresholds = summaryThresholds(model.maxInputTokens());
    const auto& messages = state.messages;
    const std::size_t count = messages.size();
    if (count < 2) return false;
    const std::int64_t total = estimateTokens(messages);
    if (!forced && total <= thresholds.trigger) return false;
    // A forced run also has to find a cut in a short history: with a total of 20000 and a keep of
    // 30000 the limit drops to 5000.
    const std::int64_t keepLimit = forced ? std::min(total / 4, thresholds.keep) : thresholds.keep;

    std::optional<std::size_t> cut;
    std::int64_t sum = 0;
    // Walks from the newest message back, adding up tokens, and cuts at the first boundary where
    // the sum is above the limit; that message is itself kept. With a limit of 30000 and sums of
    // 12000 at an AI message, 31000 at a tool answer and 33000 at a user message, an unforced run
    // cuts at the user message.
    for (std::size_t i = count; i-- > 0;) {
        sum += messageTokens(messages[i]);
        const auto role = messages[i].role;
        // A tool message is never a boundary, so the kept part does not open with an answer whose
        // call was summarised away.
        const bool boundary = role == AgentMessage::Role::human || (forced && role == AgentMessage::Role::ai);
        if (sum > keepLimit && boundary) {
            cut = i;
            break;
        }
        // At least two messages must lie before the cut, so the walk gives up once no index of 2
        // or more is left. A boundary found at 0 or 1 leaves the loop first and is refused below.
        if (i < 2) return false;
    }
    if (!cut || *cut < 2) return false;

    const std::string stepID = "memory-" + upperCase(identifiers().substr(0, 8));
    // Reported only once a cut is certain, so a call with nothing to summarise shows no step.
    if (emit) emit(AgentEvent::step(summaryStep(stepID, AgentTimelineStep::Status::running)));

    std::string transcript;
    for (std::size_t i = 0; i < *cut; ++i) {
        if (i) transcript += "\n\n";
        transcript += renderTranscript(messages[i]);
    }
    std::string prompt =
        "You are a conversation summarizer. Summarize the conversation below so an assistant can continue the task "
        "without it. Keep the user's goals and requests, decisions, file paths that were read or changed, results of "
        "tools, open problems and the next steps. Be concise but complete. Write in the language of the "
        "conversation.\n";
    // The new summary replaces the old one, so the old one has to go into the prompt or what it
    // holds would be lost.
    if (state.summary) prompt += "\nEarlier summary:\n" + *state.summary + "\n";
    // Taking the tail means that a transcript above 400000 characters loses its oldest lines, not
    // its newest.
    prompt += "\n<conversation>\n" + ContextLimits::tail(transcript, 400000) + "\n</conversation>";

    ModelRequest request;
    request.messages.push_back(AgentMessage::human(std::move(prompt), lowerCase(identifiers())));
    request.role = ModelRequest::Role::auxiliary;
    auto answer = model.complete(request, token);
    if (!answer) return std::unexpected(std::move(answer).error());
    const std::string summary = answer->text();
    if (emit)
        emit(AgentEvent::step(summaryStep(stepID, summary.empty() ? AgentTimelineStep::Status::error
                                                                  : AgentTimelineStep::Status::completed)));
    if (summary.empty()) return false;
    state.summary = summary;
    // The count adds up over successive summaries: 40 from before and a cut at 12 give 52. It must
    // grow by exactly the number of messages erased next.
    state.summarizedCount += static_cast<std::int64_t>(*cut);
    state.messages.erase(state.messages.begin(), state.messages.begin() + static_cast<std::ptrdiff_t>(*cut));
    return true;
}

} // namespace DesktopAgent::ContextCompaction
