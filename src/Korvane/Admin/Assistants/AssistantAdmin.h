// The organisation's assistants in the console: the management list's pages, the editor's state and its calls.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/ChatData/ChatCatalog.h"

#include <QLocale>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The organisation's assistants in the console: pages of "manageAssistant"'s management list.
namespace Korvane::Admin {

using AssistantRecord = DesktopCore::AnyValue::Map;

// 1-128 of A-Z, a-z, 0-9, "_" and "-"; items with any other id are never shown.
bool isAssistantRecordID(std::string_view id);

struct AssistantPage {
    std::vector<AdminManagedRecord> records; // in reply order, ids outside the pattern dropped
    std::optional<std::string> cursor;       // none when no further page
};
// A reply's page: "records" that is not a list reads as empty, a "cursor" that is not text as none.
AssistantPage decodeAssistantPage(const DesktopCore::AnyValue& reply);
// A reset replaces the list; a next page appends only the ids not shown yet, the shown ones unchanged.
std::vector<AdminManagedRecord> mergeAssistantPage(std::vector<AdminManagedRecord> current, std::vector<AdminManagedRecord> page,
                                                   bool reset);
// "naam" when text, else the id.
std::string assistantName(const AdminManagedRecord& record);
// The records whose name holds the trimmed search, ignoring letter case by the locale's rules (a
// Turkish "I" is the capital of "ı"); every record for a blank search.
std::vector<std::size_t> visibleAssistants(const std::vector<AdminManagedRecord>& records, const QString& search,
                                           const QLocale& locale);

// Blocking: "manageAssistant" with the action, the tenant, "production" and the school added, waiting
// up to 600 s (a copy or delete of a large assistant takes long). Any thread.
inline constexpr double manageAssistantTimeoutSeconds = 600;
AdminResult<DesktopCore::AnyValue> manageAssistant(const AdminScope& scope, const std::string& schoolID, std::string_view action,
                                                   DesktopCore::AnyValue::Map payload);
// Main thread: one page, the next after `cursor` or the first without one.
void loadAssistantPage(NativeAdminModel& model, std::optional<std::string> cursor, std::function<void(AdminResult<AssistantPage>)> done);

// The editor's state from the "editor" reply: the record (else the first ownership option), the
// revision, the stored status ("draft" when none), and whether it may be changed and deleted. A
// record whose "type" is not "assistent" is read-only; a new one is writable with an ownership
// option and is saved whole.
struct AssistantEditorState {
    AssistantRecord values;
    std::optional<std::string> revision;
    std::string status = "draft";
    bool writable = false;
    bool deletable = false;
    bool copyable = false;
    bool canShareBoard = false;
    // The ownership option records the backend offers; each carries every field of its ownership.
    std::vector<AssistantRecord> ownerships;
    std::set<std::string, std::less<>> dirty;
};
AssistantEditorState assistantEditorState(const DesktopCore::AnyValue& reply, bool isNew);
// The stored ownership, "personal" without one.
std::string assistantOwnership(const AssistantRecord& values);
// The stored visibility, else "openbaar" for a new assistant and "persoonlijk" for a stored one.
std::string assistantVisibility(const AssistantRecord& values, bool isNew);
// The "ownership" texts of the option records in order, else only the current ownership.
std::vector<std::string> ownershipChoices(const AssistantEditorState& state);
// The label keys of the three ownerships "personal", "school" and "board".
const std::map<std::string, std::string, std::less<>>& assistantOwnershipLabels();
// The label key of "personal", "school" or "board"; none for another value.
std::optional<std::string> ownershipLabelKey(std::string_view ownership);
// Copies every key of the first option record of that ownership into the values, each marked dirty;
// false, changing nothing, when no record has it.
bool applyOwnership(AssistantEditorState& state, const std::string& ownership);
inline constexpr std::size_t maximumAssistantFieldBytes = 100'000;
inline constexpr std::size_t maximumAssistantRecordBytes = 1'048'576;
// "naam" and "systeemPrompt" (and, unless a voice assistant, "beschrijving" and "model") as non-blank
// texts; no text over 100,000 bytes of UTF-8.
bool assistantRecordValid(const AssistantRecord& values);
// What a save sends: the dirty keys of an existing assistant, all of a new one with "type" "assistent".
AssistantRecord assistantFieldsToSave(const AssistantRecord& values, const std::set<std::string, std::less<>>& dirty, bool isNew);

// Main thread: the "editor" reply for the assistant (a new one asks with "type" only).
void loadAssistantEditor(NativeAdminModel& model, const std::string& id, bool isNew,
                         std::function<void(AdminResult<DesktopCore::AnyValue>)> done);
// Main thread. False at once, sending nothing, for an id outside the pattern, a status other than
// "publish", "review" or "draft", fields over 1,048,576 bytes of JSON, or a busy model; otherwise the
// guarded "save" (or, with `remove`, "delete") with "expectedRevision" when known.
bool saveAssistant(NativeAdminModel& model, const std::string& id, const AssistantRecord& fields, const std::string& status,
                   const std::optional<std::string>& revision, bool remove, std::function<void(bool)> done = {});

// Main thread. False at once without a revision, for an id outside the pattern or a busy model;
// otherwise the guarded "management-copy" under a new id, for everyone ("openbaar") or personal.
bool copyAssistant(NativeAdminModel& model, const std::string& id, const std::optional<std::string>& revision,
                   const std::string& visibility, std::function<void(bool)> done = {});

// Main thread: the published records of one audience collection ("medewerkers", "leerlingen",
// "groepen") of the selected school, outside the busy guard. Read in pages of 10,000: every further
// page makes the server evaluate the whole query again, and a school's audience fits in one.
inline constexpr std::int64_t recipientPageSize = 10'000;
void loadAssistantRecipients(NativeAdminModel& model, const std::string& collection,
                             std::function<void(AdminResult<std::vector<AdminManagedRecord>>)> done);
// Main thread: the catalogue's chat models the organisation's "aiModelConfig" offers staff.
void loadAssistantChatModels(NativeAdminModel& model,
                             std::function<void(AdminResult<std::vector<ChatModelOption>>)> done);

} // namespace Korvane::Admin
