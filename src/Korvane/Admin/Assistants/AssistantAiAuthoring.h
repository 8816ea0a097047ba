// AI-drafted texts in the console's assistant editor.

#pragma once

#include "Korvane/Admin/Assistants/AssistantAdmin.h"
#include "Korvane/Assistants/Editor/AssistantAiReply.h"

#include <QObject>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// AI-drafted texts in the console's assistant editor: the administrator describes a change, the
// backend proposes the four texts and two settings, and the proposal is copied into the editor's
// working copy only after a confirmation and only while the form still holds the texts it was
// made from. Nothing is saved here; the editor's save stores the marked keys.
namespace Korvane::Admin {

// The conversation and the last proposal of one editor; it lives as long as the editor, while the
// section showing it may be rebuilt. Only a different value notifies, except `proposal`, which
// always does. Main thread.
class NativeAssistantAiState : public QObject {
    Q_OBJECT

public:
    explicit NativeAssistantAiState(QObject* parent = nullptr) : QObject(parent) {}

    const std::string& request() const { return request_; }
    const std::optional<AssistantRecord>& proposal() const { return proposal_; }
    const AssistantAiTexts& baseline() const { return baseline_; }
    const std::vector<AssistantAiEntry>& history() const { return history_; }
    bool confirm() const { return confirm_; }

    void setRequest(std::string request);
    void setProposal(std::optional<AssistantRecord> proposal);
    void setBaseline(AssistantAiTexts baseline);
    void setHistory(std::vector<AssistantAiEntry> history);
    void setConfirm(bool confirm);

Q_SIGNALS:
    void changed();

private:
    std::string request_;
    std::optional<AssistantRecord> proposal_;
    AssistantAiTexts baseline_;
    std::vector<AssistantAiEntry> history_;
    bool confirm_ = false;
};

// The four texts the AI may change, in display order.
const std::vector<std::string>& assistantAiTextKeys();
// The longest text of each, in UTF-16 code units, before a request may go.
inline constexpr std::array<std::pair<std::string_view, std::size_t>, 4> assistantAiFieldLimits{
    {{"naam", 80}, {"beschrijving", 500}, {"systeemPrompt", 60'000}, {"eerstePrompt", 4'000}}};
// The label key (table "Admin") shown for a proposed setting value.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> assistantAiSettingLabels{
    {{"automatisch", "DIALOGS.CHATBOT_FORM.SOURCE_TEXT_AUTO"},
     {"volledig_vereist", "DIALOGS.CHATBOT_FORM.SOURCE_TEXT_FULL"},
     {"openbaar", "ASSISTANTS.VISIBILITY.PUBLIC"},
     {"persoonlijk", "ASSISTANTS.VISIBILITY.PERSONAL"}}};
// The settings Apply copies (never "ownership").
inline constexpr std::array<std::string_view, 2> assistantAiApplicableSettings{"brontekst", "zichtbaarheid"};
// The label key of a proposed setting value; none for a value without one.
std::optional<std::string> assistantAiSettingLabel(std::string_view value);

inline constexpr std::size_t maximumAssistantAiRequest = 10'000;
inline constexpr std::size_t assistantAiHistoryKept = 10;
inline constexpr double assistantAiTimeoutSeconds = 600;

// The four texts, "brontekst", "zichtbaarheid" and "ownership" of the working copy: each the text
// stored under the key, else the empty text; always all seven.
AssistantAiTexts assistantAiSnapshot(const AssistantRecord& values);
// Every text within its limit, and a name and system prompt that are not blank.
bool assistantAiFieldsValid(const AssistantAiTexts& snapshot);
// Not blank and at most 10,000 UTF-16 code units.
bool assistantAiRequestSendable(const std::string& request);
// The map under `key` when every entry of it is a text; none when it is missing, no map, or holds a
// value of another type, so a half-readable proposal is neither shown nor applied.
std::optional<AssistantAiTexts> assistantAiTextMap(const AssistantRecord& reply, std::string_view key);
// The proposal's "proposed" texts when it holds them.
std::optional<AssistantAiTexts> assistantAiProposedTexts(const NativeAssistantAiState& state);

// The request: "prompt" as typed, the four texts of the snapshot, "brontekst" ("automatisch" when
// empty) and, for a personal assistant only, "zichtbaarheid" ("persoonlijk" when empty), the last
// ten turns, and after a reply holding "proposed" that entry as received as "previous" with "revision".
AssistantRecord assistantAiPayload(const NativeAssistantAiState& state, const AssistantAiTexts& snapshot, const std::string& revision);
// After a successful reply: the snapshot the request was made from becomes the baseline, the
// reply the proposal, the request and the explanation (each cut to 10,000) join the history,
// which keeps its last ten turns, and the request field empties.
void recordAssistantAiReply(NativeAssistantAiState& state, const AssistantAiTexts& snapshot, AssistantRecord reply);
// Copies the proposed texts and the two settings into the working copy and marks each key (also
// when unchanged); false, changing nothing, while the form differs from the baseline or without
// proposed texts. The proposal is dropped; baseline and history stay.
bool applyAssistantAiProposal(NativeAssistantAiState& state, AssistantRecord& values, std::set<std::string, std::less<>>& dirty);

// Blocking: "editAssistantWithAi" with the id, "production", the tenant, "propose" and the revision
// as "expectedRevision" added, access checked before and after. A reply that is no map, or whose
// "revision" is not the sent one, is refused. Any thread.
AdminResult<AssistantRecord> editAssistantWithAi(const AdminScope& scope, AssistantRecord payload, const std::string& id,
                                                 const std::string& revision);
// Main thread: the Generate action as the model's guarded operation. False at once, changing
// nothing, while the model is busy, for an id outside the pattern, invalid fields or a request
// that may not go; a failure becomes the model's error and leaves the state as it was.
bool generateAssistantAiEdit(NativeAdminModel& model, NativeAssistantAiState& state, const AssistantRecord& values, const std::string& id,
                             const std::string& revision, std::function<void(bool)> done = {});

} // namespace Korvane::Admin
