// The rules over file names, storage paths and storage links.

#pragma once

#include "DesktopCore/AnyValue.h"
#include "Korvane/FileRules/FileFailure.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The rules every stored file name, bucket path and download link follows, so that no stored name
// climbs out of its folder, no object lands outside the folders the backend allows and no link
// leads anywhere but the storage service. Every refusal is FileFailure::invalidName.
//
// Names of up to 240 UTF-16 units can be longer than the 255 bytes a Linux file name may take;
// code that writes such a name to the local disk maps ENAMETOOLONG to invalidName as well.

// The name as given, when it can be used as one path component: not empty, "." or "..", without
// "/", "\" or U+0000, and at most 1024 UTF-8 bytes. Other control characters and outer spaces pass.
std::expected<std::string, FileFailure> validatedFileName(std::string_view name);

// A safe name made from any text: NFKC, trimmed of white space, the part after the last "/" or
// "\", and each of < > : " / \ | ? * and U+0000..U+001F replaced by "_". Refused when that is
// empty, "." or "..", or longer than 240 UTF-16 units.
std::expected<std::string, FileFailure> sanitizedFileName(std::string_view text);

// The bucket object name of an upload: the lower-case UUID, ".", the lower-case extension of the
// sanitized name (1 to 32 UTF-16 units). The identifier must be a hyphenated UUID.
std::expected<std::string, FileFailure> storageObjectName(std::string_view fileID, std::string_view fileName);

// "tenantDocs/<tenant>/userDocs/<uid>/files/<fileID>/"; each identifier 1 to 128 of A-Z a-z 0-9 _ -.
std::expected<std::string, FileFailure> userFilesStoragePath(std::string_view tenant, std::string_view uid,
                                                             std::string_view fileID);

// The legacy media folder, where records that name no allowed folder keep their media.
inline constexpr std::string_view legacyMediaFolder = "flamelink/media/";

// A record's "storagePath" when it is one of openbaar/legacy/<id>/, tenantDocs/<id>/sharedDocs/
// files/<id>/ or tenantDocs/<id>/userDocs/<id>/files/<id>/; legacyMediaFolder otherwise.
std::string allowedStoragePath(const DesktopCore::AnyValue* record);

// The link when it is text and an "https" address (scheme compared with case) without user name
// whose host is the storage host or a subdomain of it (compared with case); none otherwise. A
// storage host on this computer (the local edition's loopback backend) is also taken over "http",
// that very host only.
std::optional<std::string> trustedStorageURL(const DesktopCore::AnyValue* value, std::string_view storageHost);
// With the configured backend's storage host.
std::optional<std::string> trustedStorageURL(const DesktopCore::AnyValue* value);

// The file name a storage path or download link ends in; an escaped object path in the link's
// last component ("flamelink%2Fmedia%2Ffoto.png") gives its last name. Possibly empty.
std::string storageFileName(std::string_view pathOrLink);

// A storage object path the client may ask for: relative, no empty, "." or ".." segment, no
// backslash, no control character.
bool isSafeStoragePath(std::string_view path);

} // namespace Korvane
