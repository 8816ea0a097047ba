// How the assistant editor's AI proposal is requested, kept and applied to the working copy.

#include "Korvane/Admin/Assistants/AssistantAiAuthoring.h"

#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Backend/BackendCallable.h"

#include <QPointer>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Turns the editor's working copy into a request for AI-written texts, runs it as a guarded
// operation of the admin model, and copies the answer into the working copy on demand.
// generateAssistantAiEdit takes one snapshot of the form, which feeds the checks, the payload and,
// once the reply is in, the baseline. applyAssistantAiProposal compares the form with that
// baseline, so a reply has to be recorded before it can be applied. The blocking call works on
// copies and leaves the state object alone. Lengths are measured after conversion from UTF-8 to
// UTF-16.
std::size_t utf16Length(const std::string& text) { return static_cast<std::size_t>(QString::fromStdString(text).size()); }

bool blank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

std::string textAt(const AssistantAiTexts& texts, std::string_view key)
{
    const auto found = texts.find(key);
    return found == texts.end() ? std::string() : found->second;
}

// The first `count` user-perceived characters, so a cut never splits a letter from its accents.
std::string firstCharacters(const std::string& text, qsizetype count)
{
    const auto whole = QString::fromStdString(text);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, whole);
    // toNextBoundary gives -1 at the end, so a text with fewer than `count` characters leaves the
    // counter short and is returned whole. With count 2 and "e", a combining accent, "x", "y", the
    // boundaries lie at 2 and 3, so left(3) keeps the accent with its letter.
    qsizetype characters = 0;
    while (characters < count && boundaries.toNextBoundary() >= 0) ++characters;
    if (characters < count || boundaries.position() < 0) return text;
    return whole.left(boundaries.position()).toStdString();
}

// The first `count` UTF-16 code units; a surrogate pair split by the cut leaves U+FFFD.
std::string firstCodeUnits(const std::string& text, qsizetype count)
{
    auto cut = QString::fromStdString(text);
    if (cut.size() <= count) return text;
    cut.truncate(count);
    // With count 3, "ab" plus an emoji is 4 units long and the cut leaves "ab" and half a pair. A
    // lone surrogate has no valid UTF-8 form, hence the replacement.
    if (cut.back().isHighSurrogate()) cut.back() = QChar(QChar::ReplacementCharacter);
    return cut.toStdString();
}

} // namespace

void NativeAssistantAiState::setRequest(std::string request)
{
    // A view that writes its field back while handling changed() stops here instead of looping.
    if (request_ == request) return;
    request_ = std::move(request);
    Q_EMIT changed();
}

void NativeAssistantAiState::setProposal(std::optional<AssistantRecord> proposal)
{
    proposal_ = std::move(proposal);
    Q_EMIT changed();
}

void NativeAssistantAiState::setBaseline(AssistantAiTexts baseline)
{
    if (baseline_ == baseline) return;
    baseline_ = std::move(baseline);
    Q_EMIT changed();
}

void NativeAssistantAiState::setHistory(std::vector<AssistantAiEntry> history)
{
    if (history_ == history) return;
    history_ = std::move(history);
    Q_EMIT changed();
}

void NativeAssistantAiState::setConfirm(bool confirm)
{
    if (confirm_ == confirm) return;
    confirm_ = confirm;
    Q_EMIT changed();
}

const std::vector<std::string>& assistantAiTextKeys()
{
    static const std::vector<std::string> keys{"naam", "beschrijving", "systeemPrompt", "eerstePrompt"};
    return keys;
}

std::optional<std::string> assistantAiSettingLabel(std::string_view value)
{
    const auto found =
        std::ranges::find(assistantAiSettingLabels, value, &std::pair<std::string_view, std::string_view>::first);
    if (found == assistantAiSettingLabels.end()) return std::nullopt;
    return std::string(found->second);
}

AssistantAiTexts assistantAiSnapshot(const AssistantRecord& values)
{
    AssistantAiTexts snapshot;
    // A copy, because the shared static list must stay at the four texts.
    auto keys = assistantAiTextKeys();
    keys.insert(keys.end(), {"brontekst", "zichtbaarheid", "ownership"});
    for (const auto& key : keys) {
        const auto* text = recordTextAt(values, key);
        // Storing an empty text rather than leaving the key out keeps the comparison with the
        // baseline from seeing an absent key and an empty text as different.
        snapshot.insert_or_assign(key, text ? *text : std::string());
    }
    return snapshot;
}

bool assistantAiFieldsValid(const AssistantAiTexts& snapshot)
{
    // A missing key reads as empty and passes its limit; for the two required texts the blank test
    // below catches it. An emoji outside the basic plane takes 2 of the 80 units of "naam".
    for (const auto& [key, limit] : assistantAiFieldLimits)
        if (utf16Length(textAt(snapshot, key)) > limit) return false;
    return !blank(textAt(snapshot, "naam")) && !blank(textAt(snapshot, "systeemPrompt"));
}

std::optional<AssistantAiTexts> assistantAiTextMap(const AssistantRecord& reply, std::string_view key)
{
    const auto found = reply.find(key);
    if (found == reply.end() || !found->second.mapValue()) return std::nullopt;
    AssistantAiTexts texts;
    for (const auto& [name, entry] : *found->second.mapValue()) {
        if (!entry.stringValue()) return std::nullopt;
        texts.insert_or_assign(name, *entry.stringValue());
    }
    return texts;
}

bool assistantAiRequestSendable(const std::string& request)
{
    return !blank(request) && utf16Length(request) <= maximumAssistantAiRequest;
}

std::optional<AssistantAiTexts> assistantAiProposedTexts(const NativeAssistantAiState& state)
{
    if (!state.proposal()) return std::nullopt;
    return assistantAiTextMap(*state.proposal(), "proposed");
}

AssistantRecord assistantAiPayload(const NativeAssistantAiState& state, const AssistantAiTexts& snapshot, const std::string& revision)
{
    AnyValue::Map current;
    for (const auto& key : assistantAiTextKeys()) current.insert_or_assign(key, AnyValue(textAt(snapshot, key)));
    const auto source = textAt(snapshot, "brontekst");
    AnyValue::Map settings{{"brontekst", AnyValue(source.empty() ? std::string("automatisch") : source)}};
    // Only a personal assistant has a visibility of its own; a school's or board's follows its owner.
    if (const auto ownership = textAt(snapshot, "ownership"); ownership.empty() || ownership == "personal") {
        // Also reached when ownership is empty, so a record without that key is treated as
        // personal.
        const auto visibility = textAt(snapshot, "zichtbaarheid");
        settings.insert_or_assign("zichtbaarheid", AnyValue(visibility.empty() ? std::string("persoonlijk") : visibility));
    }
    AssistantRecord payload{{"prompt", AnyValue(state.request())},
                            {"current", AnyValue(std::move(current))},
                            {"currentSettings", AnyValue(std::move(settings))},
                            {"history", AnyValue(assistantAiHistory(state.history(), assistantAiHistoryKept))}};
    // The entry goes back as received, also one that is no map of texts and so showed nothing.
    if (state.proposal())
        if (const auto previous = state.proposal()->find("proposed"); previous != state.proposal()->end()) {
            payload.insert_or_assign("previous", previous->second);
            // This revision accompanies only a previous proposal; editAssistantWithAi adds the
            // same value to every request under its own key.
            payload.insert_or_assign("revision", AnyValue(revision));
        }
    return payload;
}

void recordAssistantAiReply(NativeAssistantAiState& state, const AssistantAiTexts& snapshot, AssistantRecord reply)
{
    auto history = state.history();
    // Has to be read before setRequest empties it below. A text of at most 10,000 UTF-16 units
    // cannot hold more than 10,000 characters, so one that meets the sending limit is kept whole.
    history.push_back({"user", firstCharacters(state.request(), static_cast<qsizetype>(maximumAssistantAiRequest))});
    history.push_back({"assistant", firstCodeUnits(assistantAiText(reply, "explanation").value_or(""), 10'000)});
    // Each reply adds two turns: a history of 10 grows to 12 and loses its first 2.
    if (history.size() > assistantAiHistoryKept) history.erase(history.begin(), history.end() - assistantAiHistoryKept);
    // Each setter can emit changed() at once, so listeners see the steps in this order. The
    // baseline is in place before the proposal that will be checked against it.
    state.setBaseline(snapshot);
    state.setProposal(std::move(reply));
    state.setHistory(std::move(history));
    state.setRequest({});
}

bool applyAssistantAiProposal(NativeAssistantAiState& state, AssistantRecord& values, std::set<std::string, std::less<>>& dirty)
{
    // Covers all seven snapshot texts, so an edit to "ownership" blocks the proposal too, although
    // it is never copied.
    if (assistantAiSnapshot(values) != state.baseline()) return false;
    const auto proposed = assistantAiProposedTexts(state);
    if (!proposed) return false;
    for (const auto& key : assistantAiTextKeys())
        if (const auto text = proposed->find(key); text != proposed->end()) {
            values.insert_or_assign(key, AnyValue(text->second));
            dirty.insert(key);
        }
    // Settings that cannot be read as texts count as none, and the texts copied above still stand.
    // This must run before the proposal is dropped.
    const auto settings = assistantAiTextMap(*state.proposal(), "settings").value_or(AssistantAiTexts{});
    for (const auto key : assistantAiApplicableSettings)
        if (const auto value = settings.find(key); value != settings.end()) {
            values.insert_or_assign(std::string(key), AnyValue(value->second));
            dirty.insert(std::string(key));
        }
    state.setProposal(std::nullopt);
    return true;
}

AdminResult<AssistantRecord> editAssistantWithAi(const AdminScope& scope, AssistantRecord payload, const std::string& id,
                                                 const std::string& revision)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // insert_or_assign makes these values win over entries of the same name already in the
    // payload.
    payload.insert_or_assign("id", AnyValue(id));
    payload.insert_or_assign("env", AnyValue("production"));
    payload.insert_or_assign("tenant", AnyValue(scope.context.tenant.tenant));
    payload.insert_or_assign("action", AnyValue("propose"));
    payload.insert_or_assign("expectedRevision", AnyValue(revision));
    auto reply = BackendCallable(scope.services.functions, "editAssistantWithAi", assistantAiTimeoutSeconds).call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // The call may block for up to 600 seconds, in which access can end; the reply is then
    // withheld.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // A proposal made from another revision of the record would rest on texts the form does not hold.
    const auto* map = reply->mapValue();
    // A reply without a readable "revision" yields no value, which equals no sent text, so it is
    // refused as well.
    if (!map || assistantAiText(*map, "revision") != revision) return std::unexpected(unavailableFailure());
    return *map;
}

bool generateAssistantAiEdit(NativeAdminModel& model, NativeAssistantAiState& state, const AssistantRecord& values, const std::string& id,
                             const std::string& revision, std::function<void(bool)> done)
{
    auto snapshot = assistantAiSnapshot(values);
    // These checks run before any work is queued, and `done` hears false on this path too.
    if (model.busy() || !isAssistantRecordID(id) || !assistantAiFieldsValid(snapshot) || !assistantAiRequestSendable(state.request())) {
        if (done) done(false);
        return false;
    }
    // Complete before the operation starts, so typing during the call does not alter what was
    // sent.
    auto payload = assistantAiPayload(state, snapshot, revision);
    return model.performWithScope(
        [scope = model.scope(), payload = std::move(payload), id, revision, snapshot = std::move(snapshot),
         target = QPointer<NativeAssistantAiState>(&state)]() mutable -> AdminResult<NativeAdminModel::Apply> {
            auto reply = editAssistantWithAi(*scope, std::move(payload), id, revision);
            if (!reply) return std::unexpected(reply.error());
            // The state is updated in this returned function, not beside the blocking call. If the
            // editor has closed meanwhile, the QPointer is null and the reply is dropped.
            return [target, snapshot = std::move(snapshot), reply = std::move(*reply)](NativeAdminModel&) mutable {
                if (target) recordAssistantAiReply(*target, snapshot, std::move(reply));
            };
        },
        std::move(done));
}

} // namespace Korvane::Admin
