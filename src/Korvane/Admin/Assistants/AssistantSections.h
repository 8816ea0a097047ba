// The rules of the assistant editor's lower sections over its working copy.

#pragma once

#include "Korvane/Admin/Assistants/AssistantAdmin.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/ChatData/NativeAttachment.h"
#include "Korvane/Edition/NativeBrand.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The assistant editor's lower sections: with whom it is shared, its tool and voice settings and its
// knowledge files. Each edits the editor's working copy and marks the keys it changes; none saves.
namespace Korvane::Admin {

using DirtyKeys = std::set<std::string, std::less<>>;

// ---- Sharing ---------------------------------------------------------------------------------------

struct AssistantAudience {
    std::string collection;
    std::string sharingKey;
    std::string labelKey;
};
// Staff, pupils and groups in the school edition; the others drop the school-only collections,
// which leaves the staff.
std::vector<AssistantAudience> assistantAudiences(NativeBrand brand);
inline constexpr std::size_t maximumAudienceReferences = 200;

// The "__ref" texts stored under the key; an entry of any other shape names nobody.
std::set<std::string, std::less<>> selectedReferences(const AssistantRecord& values, std::string_view sharingKey);
// Adds {"__ref": reference} when no entry holds it, or removes every entry that holds it. The list is
// read entry by entry, so entries with extra keys or of another shape stay as they are; the list is
// written back (empty too) and the key marked.
void setRecipientSelected(AssistantRecord& values, DirtyKeys& dirty, const std::string& sharingKey, const std::string& reference,
                          bool on);
// "naam" when a non-empty text, else first name, infix and surname joined, else "naam" or the id.
std::string recipientDisplayName(const AdminManagedRecord& row);
// Only records whose "_fl_meta_" status is "publish".
std::vector<AdminManagedRecord> publishedRecipients(std::vector<AdminManagedRecord> records);

struct RecipientRow {
    std::string id;
    std::string name;
    friend bool operator==(const RecipientRow&, const RecipientRow&) = default;
};
// The rows of one audience sorted by name, locale-aware with digit runs by value: the loaded rows and
// a placeholder (named by its id) for every stored reference without one; equal names keep the
// loaded order, placeholders last. Sort keys are kept per name, so the re-sort after a toggle
// computes none again.
class RecipientOrder {
public:
    explicit RecipientOrder(const QLocale& locale = QLocale());
    std::vector<RecipientRow> rows(const std::vector<AdminManagedRecord>& loaded, const std::set<std::string, std::less<>>& references,
                                   std::string_view collection);

private:
    const QCollatorSortKey& key(const std::string& name);
    QCollator collator_;
    std::map<std::string, QCollatorSortKey, std::less<>> keys_;
};

// ---- Tools and voice -------------------------------------------------------------------------------

// The "tool" entries of the "AiPolicyFields" text, in file order; none when any entry is malformed.
std::vector<NativeAiPolicyField> assistantToolFields(std::string_view json);
// "auto", "enabled", "disabled", "hidden" or "inherit" (no entry, or a map holding anything but texts).
std::string assistantToolSetting(const AssistantRecord& values, std::string_view tool);
// "inherit" removes the tool's entry; other entries, of any kind, stay.
void setAssistantToolSetting(AssistantRecord& values, DirtyKeys& dirty, const std::string& tool, const std::string& setting);
void setAssistantVoiceModel(AssistantRecord& values, DirtyKeys& dirty, const std::string& voiceModel);
// Also selects the "gemini-live" model.
void setAssistantGeminiVoice(AssistantRecord& values, DirtyKeys& dirty, const std::string& voice);
void setAssistantGeminiLanguage(AssistantRecord& values, DirtyKeys& dirty, const std::string& language);
using VoiceOptions = std::map<std::string, std::vector<std::string>, std::less<>>;
// An object of text arrays; anything else gives no options.
VoiceOptions decodeVoiceOptions(std::string_view json);
inline constexpr std::string_view voiceOptionsFile = "AssistantVoiceOptions.json";
// The options of the resource file; none when it cannot be read. Either failure, and a file that
// gives no options, is logged by the file's name, since the voice pickers then offer nothing.
std::optional<VoiceOptions> readVoiceOptions();

// ---- Knowledge files -------------------------------------------------------------------------------

// "bestandsNamen" then "afbeeldingNamen", each name once, sorted.
std::vector<std::string> assistantStoredFileNames(const AssistantRecord& values);
// The entry of "attachmentDisplayNames", else the stored name.
std::string assistantFileDisplayName(const AssistantRecord& values, const std::string& storedName);
// The extensions, compared in lower case, of the files listed with the picture icon.
inline constexpr std::array<std::string_view, 9> assistantImageExtensions{"jpg",  "jpeg", "png",  "gif", "bmp",
                                                                          "webp", "heic", "heif", "svg"};
// Whether the lower-cased extension is one of assistantImageExtensions.
bool isAssistantImageName(std::string_view storedName);
struct UploadedFileName {
    std::string storedName; // of a finished upload, or of a library file
    std::string shownName;
};
// Appends each selected file to its list once (images to "afbeeldingNamen") and names it from the
// uploads, then the library, then its stored name; "attachmentDisplayNames" is written every time.
void mergeAssistantFileSelection(AssistantRecord& values, DirtyKeys& dirty, const std::vector<NativeAttachment>& selected,
                                 const std::vector<UploadedFileName>& uploads, const std::vector<UploadedFileName>& library);
// Removes every occurrence from both lists, marking a list only when it changed; display names stay.
void removeAssistantStoredFile(AssistantRecord& values, DirtyKeys& dirty, const std::string& storedName);

} // namespace Korvane::Admin
