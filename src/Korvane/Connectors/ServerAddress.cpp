// The check of a server or sign-in address.

#include "Korvane/Connectors/ServerAddress.h"

#include <QString>

namespace Korvane {

std::optional<QUrl> validatedServerURL(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    const auto clean = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    const QUrl url(QString::fromUtf8(clean.data(), static_cast<qsizetype>(clean.size())), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (url.host().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment()) return std::nullopt;
    return url;
}

} // namespace Korvane
