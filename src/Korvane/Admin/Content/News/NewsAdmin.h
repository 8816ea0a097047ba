// The console's news operations on the platform-wide news items.

#pragma once

#include "Korvane/Admin/Content/News/NewsRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Assistants/NativeAssistant.h"

#include "CloudBackend/ListenerRegistration.h"
#include "CloudBackend/Storage.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The admin model's news operations on "nieuws" of the platform-wide database. Every one refuses
// with the unavailable file error unless the user is a super administrator of "default".
namespace Korvane::Admin {

bool isNewsAdministrator(const AdminScope& scope);

// Every live news item, ascending by "order", read page by page from the server. Any thread.
AdminResult<std::vector<AdminManagedRecord>> loadNews(const AdminScope& scope);

// Stores the payload: a new item when `original` is none (its order the lowest minus one), else
// an update of `original`, which must still equal the stored item and not be mailing. One
// transaction; nothing written on a refusal. Any thread.
AdminResult<void> saveNews(const AdminScope& scope, const std::string& id, const std::optional<AdminManagedRecord>& original,
                           const Record& payload);

// "publish", "draft", "testen", "verzenden" or "delete" on the item as the caller holds it. Any thread.
AdminResult<void> applyNewsAction(const AdminScope& scope, const std::string& id, const Record& data, std::string_view action);

// Translations of the item's eight translatable texts through "translateContent" (300 s): language
// → field → text, only languages and fields of the news rules with texts of at most 100,000 UTF-8
// bytes. Refused without a text to translate; a text over that size is too large. Any thread.
inline constexpr double newsTranslationTimeoutSeconds = 300;
using NewsTranslations = std::map<std::string, std::map<std::string, std::string>>;
AdminResult<NewsTranslations> translateNews(const AdminScope& scope, const std::string& id, const Record& payload);

// Starts the "newsLinkedInPublish" workflow for the item as the caller holds it: refused unless
// the stored item is live and equal to `data`, and unless the workflow answers for itself with a
// status from 200 to 299. Any thread.
AdminResult<void> publishNewsToLinkedIn(const AdminScope& scope, const std::string& id, const Record& data);
// The news-writing assistant the backend keeps as a preset, for a host that starts a chat with
// it; platform super administrators only. `language`: the interface language code.
AdminResult<NativeAssistant> newsAssistantPreset(const AdminScope& scope, const std::string& language);

// The media a news item may use. `images`: the public pictures it may show, the platform's public
// media records of "bestanden" whoever stored them, each with "naam" its original file name, else
// its file, else its id. Otherwise the published videos of the library it may link, each with "naam"
// its title (else its file, else its id).
AdminResult<std::vector<AdminManagedRecord>> loadNewsMedia(const AdminScope& scope, bool images);
// The bytes of a news picture for the editor's preview: only a public picture record, at most 10 MiB.
AdminResult<DesktopCore::Bytes> newsImageData(const AdminScope& scope, CloudBackend::Storage& storage,
                                              const std::string& pictureID);

// Stores a prepared PNG (at most 5 MiB, PNG signature) as a public picture of the media library:
// the object "openbaar/native-news/<UUID>.png" and its "bestanden" record, named after `title`.
AdminResult<AdminManagedRecord> uploadNewsImage(const AdminScope& scope, CloudBackend::Storage& storage,
                                                const DesktopCore::Bytes& png, std::string_view title);

// The live list: every server snapshot of the live items, on the main thread (cache snapshots are
// dropped); an access failure or listener error as an error. The model must outlive nothing: a
// deleted model ends deliveries.
using NewsHandler = std::function<void(AdminResult<std::vector<AdminManagedRecord>>)>;
AdminResult<CloudBackend::ListenerRegistration> listenNews(NativeAdminModel& model, NewsHandler handler);

} // namespace Korvane::Admin
