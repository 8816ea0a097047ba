// How a stuck run is recognised and the notice or stop message it gets.

#include "DesktopAgent/Run/LoopGuard.h"

#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/TextMeasures.h"

#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <utility>

namespace DesktopAgent {

namespace {

// Cuts by user-perceived characters, so a limit does not split an accented letter or an emoji into
// broken bytes.
std::string prefix(std::string_view text, std::size_t characters)
{
    return std::string(DesktopCore::prefixGraphemes(text, characters));
}

// Goes through ICU because a byte-wise tolower would leave letters such as "É" unchanged.
std::string lowered(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower();
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// Yields an empty string when the texts are no object, or the key is missing or holds no text.
// stopMessage skips empty parts.
std::string stopText(const DesktopCore::JSONValue& texts, std::string_view key)
{
    const auto* object = texts.objectValue();
    const auto* value = object ? object->find(key) : nullptr;
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

} // namespace

// Works in two passes over the messages after the user's last one: the first indexes tool results
// by call id, the second walks the model's messages in order and updates the streaks. A model
// message counts as a step once at least one of its calls has a result.
LoopGuard::State LoopGuard::scan(const std::vector<AgentMessage>& messages)
{
    State state;
    std::size_t start = 0;
    for (std::size_t i = messages.size(); i-- > 0;) {
        // A requestOnly human message does not open a new window, so the streaks run on across it.
        // Without a match start stays 0 and the whole list is scanned.
        if (messages[i].role == AgentMessage::Role::human && !messages[i].requestOnly) {
            start = i + 1;
            break;
        }
    }
    std::unordered_map<std::string, const AgentMessage*> resultsByCall;
    for (std::size_t i = start; i < messages.size(); ++i) {
        const auto& message = messages[i];
        // The pointers stay valid because the messages are not changed during the scan. A later
        // result for the same call id replaces an earlier one.
        if (message.role == AgentMessage::Role::tool && message.toolCallID) resultsByCall[*message.toolCallID] = &message;
    }

    std::unordered_map<std::string, std::string> lastTextBySignature;
    std::optional<std::string> lastErrorKey;
    std::optional<std::string> lastReply;
    for (std::size_t i = start; i < messages.size(); ++i) {
        const auto& message = messages[i];
        if (message.role != AgentMessage::Role::ai) continue;
        bool isStep = false;
        bool progress = false;
        // Only failures need to clear this: a success with new text sets progress, and then the
        // flag is not read.
        bool allRepeated = true;
        std::optional<std::string> errorKey;
        std::string errorTool;
        std::string errorText;
        for (const auto& call : message.toolCalls) {
            auto found = resultsByCall.find(call.id);
            if (found == resultsByCall.end()) continue;
            isStep = true;
            const AgentMessage& result = *found->second;
            const std::string text = result.text();
            const std::string tool = result.name.value_or(call.name);
            const std::string signature = call.fingerprint();
            std::optional<std::string> previous;
            // Must be read before the entry is overwritten below, or each call would match itself.
            // Identical calls within one message are compared with each other too.
            if (auto seen = lastTextBySignature.find(signature); seen != lastTextBySignature.end()) previous = seen->second;
            lastTextBySignature[signature] = text;
            const bool failed = result.isError();
            if (!failed) {
                state.succeeded.push_back(tool);
                if (tool == "query_spreadsheet") state.results.push_back(prefix(text, 1500));
                // A first success or a changed result is progress; the same call returning the
                // same text again is not.
                if (!previous || *previous != text) progress = true;
            } else {
                // The first failing call stands for the whole step, so a step adds at most one to
                // the failures.
                if (!errorKey) {
                    errorKey = tool + "\n" + normalizedError(text);
                    errorTool = tool;
                    errorText = text;
                }
                // This compares the raw text, whereas the error key is normalised: "row 12
                // missing" followed by "row 13 missing" for one tool raises failures to 2 but
                // leaves repeats at 0.
                if (!previous || *previous != text) allRepeated = false;
            }
        }
        if (!isStep) continue;
        // One progressing call outweighs failed calls in the same step and ends all three streaks.
        if (progress) {
            state.failures = 0;
            state.repeats = 0;
            state.repeatedText = 0;
            lastErrorKey.reset();
            lastReply.reset();
            continue;
        }
        if (errorKey) {
            // Errors A, A, B give 1, 2, 1. A step of stale successes has no error key, so it
            // leaves the streak as it is.
            state.failures = lastErrorKey == errorKey ? state.failures + 1 : 1;
            lastErrorKey = errorKey;
            state.failingTool = errorTool;
            state.lastError = errorText;
        }
        // Five identical successful calls count 0, 1, 2, 3, 4, since the first one is progress.
        if (allRepeated) ++state.repeats;
        const std::string reply(trimWhitespaceAndNewlines(message.text()));
        // Shorter replies neither extend nor break the streak; the next long reply is compared
        // with the last long one.
        if (DesktopCore::graphemeCount(reply) >= 30) {
            state.repeatedText = lastReply && similar(*lastReply, reply) ? state.repeatedText + 1 : 1;
            lastReply = reply;
        }
    }
    return state;
}

std::optional<std::string> LoopGuard::evaluate(const std::vector<AgentMessage>& messages) const
{
    const State state = scan(messages);
    // Failures are tested first because identical failing calls raise both counts: after four of
    // them failures is 4 and repeats 3. The failing message can also name the tool and its error.
    if (state.failures > 3) return stopMessage(state, Reason::failing);
    if (state.repeats > 3 || (local && state.repeatedText > 3)) return stopMessage(state, Reason::repeating);
    return std::nullopt;
}

// Uses the same scan and the same order of tests as evaluate with limits one lower, so it also
// answers when evaluate would already stop the run.
std::optional<std::string> LoopGuard::correctionNotice(const std::vector<AgentMessage>& messages) const
{
    const State state = scan(messages);
    if (state.failures > 2)
        return "The tool " + state.failingTool.value_or("") + " has now failed " + std::to_string(state.failures) +
               " times in a row with the same error:\n" + prefix(state.lastError.value_or(""), 600) +
               "\nDo not send the same call again. Either change the arguments exactly as the error says (copy the "
               "example shape from the tool description), or do the task another way, or stop and tell the user "
               "honestly what worked and what did not.";
    if (state.repeats > 2 || (local && state.repeatedText > 2))
        return std::string("You are repeating the same step without making progress. Do not repeat it. Take a "
                           "different, concrete next step, or stop and tell the user honestly what worked and what "
                           "did not.");
    return std::nullopt;
}

std::string LoopGuard::stopMessage(const State& state, Reason reason) const
{
    const RuntimeCatalog& catalogue = texts();
    const DesktopCore::JSONValue stops = catalogue.stopTexts(language);

    std::vector<std::string> descriptions;
    for (const auto& name : state.succeeded) {
        std::string label = catalogue.actionLabel(name, language);
        // Compares labels and not tool names, so tools that share a label are listed once, in
        // order of first success.
        if (std::find(descriptions.begin(), descriptions.end(), label) == descriptions.end())
            descriptions.push_back(std::move(label));
    }

    static const RE2 errorPrefix("(?i)^\\s*Error:\\s*");
    std::string errorLine = state.lastError.value_or("");
    // The prefix goes before the cut at the line break, because its trailing \s* also takes line
    // breaks: "Error:\nDisk full" becomes "Disk full" and not an empty line.
    RE2::Replace(&errorLine, errorPrefix, "");
    errorLine = prefix(errorLine.substr(0, errorLine.find('\n')), 300);

    std::vector<std::string> parts;
    parts.push_back(stopText(stops, reason == Reason::failing ? "stoppedFailing" : "stoppedRepeating"));
    if (descriptions.empty()) {
        parts.push_back(stopText(stops, "nothing"));
    } else {
        std::string worked = stopText(stops, "worked") + " ";
        for (std::size_t i = 0; i < descriptions.size(); ++i) worked += (i ? ", " : "") + descriptions[i];
        parts.push_back(std::move(worked));
    }
    // Shows the last two results: with five, first is 3. The size test keeps the unsigned
    // subtraction from wrapping.
    const std::size_t first = state.results.size() > 2 ? state.results.size() - 2 : 0;
    for (std::size_t i = first; i < state.results.size(); ++i) parts.push_back(state.results[i]);
    if (reason == Reason::failing)
        parts.push_back(RuntimeCatalog::substitute(
            stopText(stops, "failed"),
            {{"action", catalogue.actionLabel(state.failingTool.value_or(""), language)}, {"error", errorLine}}));
    // offline takes precedence when local is set as well.
    parts.push_back(stopText(stops, offline ? "suggestOffline" : local ? "suggestLocal" : "suggestCloud"));

    std::string message;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!message.empty()) message += "\n\n";
        message += part;
    }
    return message;
}

std::string LoopGuard::normalizedError(std::string_view text)
{
    static const RE2 kwargs("with kwargs \\{[\\s\\S]*?\\} with error:");
    static const RE2 quoted("\"[^\"]*\"|'[^']*'|`[^`]*`");
    static const RE2 number("\\d+([.,]\\d+)?");
    static const RE2 space("\\s+");
    std::string result(text);
    // Runs first, while the braces and the text after them are still as the tool wrote them. The
    // match is non-greedy and ends at the first "} with error:".
    RE2::GlobalReplace(&result, kwargs, "with error:");
    RE2::GlobalReplace(&result, quoted, "\"\xE2\x80\xA6\"");
    RE2::GlobalReplace(&result, number, "#");
    RE2::GlobalReplace(&result, space, " ");
    // Cutting last means that the length of a replaced value does not shift where the 160
    // characters end.
    return prefix(lowered(trimWhitespaceAndNewlines(result)), 160);
}

// "Ik open Café 12" gives "cafe" and "open"; "ik" and "12" are shorter than three characters.
std::set<std::string> LoopGuard::wordSet(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower();
    if (U_SUCCESS(status)) {
        icu::UnicodeString decomposed = nfd->normalize(unicode, status);
        // If ICU fails, the text stays undecomposed, and a composed "é" then ends a word.
        if (U_SUCCESS(status)) unicode = decomposed;
    }
    std::set<std::string> words;
    std::string word;
    auto flush = [&] {
        if (word.size() >= 3) words.insert(word);
        word.clear();
    };
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        // Steps over both halves of a surrogate pair.
        i += U16_LENGTH(c);
        // Marks left by the decomposition fold away, so "café" reads as "cafe".
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        // The range test must come first, since isalnum is defined only for unsigned char values
        // and EOF. Other letters act as separators.
        if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c)))
            word.push_back(static_cast<char>(c));
        else
            flush();
    }
    // Stores a word that runs up to the end of the text.
    flush();
    return words;
}

// Divides the shared words by all distinct words: two sets of 9 sharing 8 give 8/10, which is just
// enough, while 7 shared give 7/11.
bool LoopGuard::similar(std::string_view first, std::string_view second)
{
    const auto a = wordSet(first);
    const auto b = wordSet(second);
    // Replies without usable words do not count as alike, and the divisor below cannot be zero.
    if (a.empty() || b.empty()) return false;
    std::size_t shared = 0;
    for (const auto& word : a) shared += b.contains(word) ? 1 : 0;
    const std::size_t either = a.size() + b.size() - shared;
    return static_cast<double>(shared) / static_cast<double>(either) >= 0.8;
}

} // namespace DesktopAgent
