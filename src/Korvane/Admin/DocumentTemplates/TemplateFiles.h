// The rules over the Word files behind document templates: safe names, storage paths, imports and downloads.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The rules over the Word files behind document templates: safe names, where an imported file is
// stored, which files may be imported and which stored paths may be fetched. Pure; any thread.
namespace Korvane::Admin {

inline constexpr std::size_t maximumTemplateFileBytes = 8'388'608;
inline constexpr std::string_view wordContentType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// Controls, < > : " / \ | ? and * become "_"; every other character stays.
std::string safeFileNameCharacters(std::string_view name);

// Where a template's file is stored: its name, its folder ("tenantDocs/<tenant>/adminDocs/files/<id>/")
// and the two joined; all three empty when the inputs are refused.
struct TemplateFileLocation {
    std::string fileName;
    std::string folder;
    std::string storagePath;
    friend bool operator==(const TemplateFileLocation&, const TemplateFileLocation&) = default;
};
// The file name normalised (compatibility forms, blanks trimmed, the part after the last slash
// or backslash, unsafe characters replaced), 1 to 240 characters and not "." or ".."; the empty
// location for that, or a tenant or id that is not 1 to 128 of [A-Za-z0-9_-].
TemplateFileLocation templateFileLocation(std::string_view tenant, std::string_view id, std::string_view fileName);

// Whether a file may become a template: the scope editable, 1 to 8,388,608 bytes, a name ending in
// ".docx" in any case, and fewer than 100 templates already.
bool templateImportAllowed(bool canEdit, std::size_t bytes, std::string_view fileName, std::size_t templates);
// The template's name: the safe name without its ".docx", its first 120 characters, else "Word".
std::string importedTemplateName(std::string_view safeFileName);

// A stored path the console may fetch: under this tenant's administration documents or the shared
// media folder, never with "..".
bool templateDownloadAllowed(std::string_view tenant, std::string_view storagePath);

} // namespace Korvane::Admin
