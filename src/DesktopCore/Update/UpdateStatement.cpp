// How a signed update statement is read and checked.

#include "DesktopCore/Update/UpdateStatement.h"

#include "DesktopCore/Base64.h"

#include <algorithm>

namespace DesktopCore {

namespace {

// Splits a signed file at its last signature line, checks the signature over everything before it,
// and only then reads the fields. takeField consumes the text from the front, so the fields must
// come in the fixed order with nothing between or after them. A deviation gives none, without a
// reason.
bool fitsOnALine(std::string_view value)
{
    return !value.empty() && std::ranges::none_of(value, [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
}

// The value of "name=value\n" at the start of `text`, advancing past it.
std::optional<std::string> takeField(std::string_view& text, std::string_view name)
{
    // The emptiness test guards the index that follows it when the text ends right after the name.
    if (!text.starts_with(name) || text.substr(name.size()).empty() || text[name.size()] != '=') return std::nullopt;
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    // For "sha512=ab" and a newline, the name is 6 long and the line ends at 9, so 9 - 6 - 1 = 2
    // characters are taken.
    std::string value(text.substr(name.size() + 1, end - name.size() - 1));
    text.remove_prefix(end + 1);
    if (!fitsOnALine(value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<UpdateStatement> UpdateStatement::readSigned(std::string_view file, const PublisherKey& key)
{
    if (file.size() > static_cast<std::size_t>(maximumFileSize)) return std::nullopt;
    const auto marker = file.rfind("\nsignature=");
    if (marker == std::string_view::npos) return std::nullopt;
    // The newline before "signature=" belongs to the signed bytes, hence the + 1.
    const std::string_view signedBytes = file.substr(0, marker + 1);
    std::string_view rest = file.substr(marker + 1);
    const auto signatureText = takeField(rest, "signature");
    if (!signatureText || !rest.empty()) return std::nullopt;
    const auto signature = base64Decode(*signatureText);
    if (!signature || !key.verifies(signedBytes, *signature)) return std::nullopt;

    std::string_view lines = signedBytes;
    if (!lines.starts_with(header) || lines.substr(header.size()).substr(0, 1) != "\n") return std::nullopt;
    lines.remove_prefix(header.size() + 1);
    UpdateStatement statement;
    auto sha = takeField(lines, "sha512");
    auto version = takeField(lines, "version");
    auto platform = takeField(lines, "platform");
    if (!sha || !version || !platform || !lines.empty()) return std::nullopt;
    return UpdateStatement{std::move(*sha), std::move(*version), std::move(*platform)};
}

} // namespace DesktopCore
