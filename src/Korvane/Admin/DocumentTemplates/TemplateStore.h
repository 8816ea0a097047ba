// The store of the document template lists of the organisation and of each school.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include "CloudBackend/Storage.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Bytes.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The document-template lists of the organisation and of each school ("branding"."documentTemplates"
// in their records): the list with the right to change it, and its whole-list save that refuses a
// list changed elsewhere.
namespace Korvane::Admin {

inline constexpr std::size_t maximumDocumentTemplates = 100;
// The refusal of a save over a list another editor changed since the load.
inline constexpr std::string_view templatesChangedElsewhereKey = "NATIVE.CHANGED_ELSEWHERE";
// The refusal when the backend did not confirm that the list's files are in use.
inline constexpr std::string_view templatesSaveErrorKey = "BRANDING.SAVE_ERROR";

// One list as loaded: a snapshot; the save expects the stored list to be `templates` still.
struct NativeTemplateScope {
    // The organisation's record in "tenants" of the platform database, or the school's in "scholen" of the tenant's.
    CloudBackend::DocumentReference reference;
    std::optional<std::string> school;
    DesktopCore::AnyValue::Array templates;
    std::vector<std::string> departments;
    bool canEdit = false;
    friend bool operator==(const NativeTemplateScope&, const NativeTemplateScope&) = default;
};

// Per entry in order: its non-empty "fileId", else its text "id"; entries with neither are skipped.
std::vector<std::string> templateFileIDs(const DesktopCore::AnyValue::Array& templates);
// "tenant" and "env", and "schoolId" for a school only.
DesktopCore::AnyValue::Map templateFunctionPayload(std::string_view tenant, const std::optional<std::string>& school);

// Without a school the organisation's list ("badmin" or "super" only, editable with the right to
// update the record); with one, that published school's list, editable for "admin" or "super" when
// the school is one of `schools`. Any thread.
AdminResult<NativeTemplateScope> fetchTemplateScope(const AdminScope& scope, const std::string& schoolID,
                                              const std::vector<AdminSchool>& schools);
// The save's transaction: refused, writing nothing, unless the record at `reference` exists and still
// holds `expected`; then the list becomes `templates`, the record marked as modified now by `uid`.
std::expected<void, CloudBackend::BackendError> commitDocumentTemplates(CloudBackend::Transaction& transaction,
                                                                        const CloudBackend::DocumentReference& reference,
                                                                        const DesktopCore::AnyValue::Array& expected,
                                                                        const DesktopCore::AnyValue::Array& templates, const std::string& uid);

// The order of the audience's people: by "name" as the current locale compares it (a missing name is
// empty text), ties by "path" so the list reads the same each time.
bool audienceNameOrder(const DesktopCore::AnyValue::Map& a, const DesktopCore::AnyValue::Map& b);

// Refused for a scope that may not be edited or over 100 entries; the files of a non-empty list are
// adopted first ("adoptDocumentTemplateFiles"), then one transaction writes the list when the
// stored one is still the loaded one (and the school still one of `schools`), else
// "NATIVE.CHANGED_ELSEWHERE" and nothing is written. Any thread.
AdminResult<void> writeDocumentTemplates(const AdminScope& scope, const std::vector<AdminSchool>& schools,
                                         const NativeTemplateScope& target, const DesktopCore::AnyValue::Array& templates);

// The refusal of a file that may not become a template.
inline constexpr std::string_view templateUploadErrorKey = "BRANDING.TEMPLATE_UPLOAD_ERROR";

// The body of the import's folder transaction for the console whose scope is given: access checked
// first, then the tenant's folder (under "root") and the user's (under the tenant's) read in
// "folders" of the default database, and only those missing written. Any thread.
AdminResult<void> ensureAdminDocumentFolders(CloudBackend::Transaction& transaction, const AdminScope& scope);

// A Word file as a new template at the end of the list: checked (`templateImportAllowed`), stored
// under the tenant's administration documents with its file record in the platform's "bestanden",
// its fields read by "analyseerWordTemplate", then the list saved as `writeDocumentTemplates` does.
// Gives the new template's id. Any thread.
AdminResult<std::string> importDocumentTemplate(const AdminScope& scope, CloudBackend::Storage& storage,
                                                const std::vector<AdminSchool>& schools, const NativeTemplateScope& target,
                                                const DesktopCore::Bytes& bytes, std::string_view fileName);

// The template's stored Word file, written whole as "template-<UUID>.docx" (0600) in `folder`; a
// missing path, one the console may not fetch, or an empty object is "file unavailable". Any thread.
AdminResult<std::filesystem::path> fetchDocumentTemplateFile(const AdminScope& scope, CloudBackend::Storage& storage,
                                                             const DesktopCore::AnyValue& entry, const std::filesystem::path& folder);


// Main thread: "authorDocumentTemplateWithAi" (600 s) in the model's guarded frame, with "tenant",
// "env" and a non-empty school's "schoolId" added. Refused at once (false) without access, when the
// console may not be opened, while busy or for another name. `done` gets the reply map, or the text
// to show: the failure's, or unavailable for a reply that is no map or a school changed meanwhile.
bool callTemplateFunction(NativeAdminModel& model, const std::string& name, const std::optional<std::string>& school,
                          DesktopCore::AnyValue::Map payload,
                          std::function<void(std::expected<DesktopCore::AnyValue::Map, std::string>)> done);


// Main thread: the guarded import; the list's files are released after it. `done` gets the new
// template's id, or the failure of the import or of its refusal.
bool uploadDocumentTemplate(NativeAdminModel& model, std::shared_ptr<CloudBackend::Storage> storage, const NativeTemplateScope& target,
                            DesktopCore::Bytes bytes, std::string fileName, std::function<void(AdminResult<std::string>)> done = {});

} // namespace Korvane::Admin
