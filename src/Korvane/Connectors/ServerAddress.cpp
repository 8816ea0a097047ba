// The check of a server or sign-in address.

#include "Korvane/Connectors/ServerAddress.h"

#include "Korvane/Edition/NativeBrand.h"

#include <QString>

namespace Korvane {

// Turns text into a QUrl that has passed a fixed set of checks, or into nothing when one of them
// fails. The sign-in check tries the https check first, and falls back to a plain http page only
// when the edition's functions address is itself plain http on the loopback host.
std::optional<QUrl> validatedServerURL(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    const auto clean = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // Strict mode refuses malformed text instead of repairing it.
    const QUrl url(QString::fromUtf8(clean.data(), static_cast<qsizetype>(clean.size())), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (url.host().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment()) return std::nullopt;
    return url;
}

std::optional<QUrl> validatedSignInPage(std::string_view text)
{
    if (auto secure = validatedServerURL(text)) return secure;
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    const QUrl local(QString::fromStdString(NativeBrand::current().deployment().functionsBaseURL));
    const auto loopback = [](const QUrl& address) {
        return address.scheme() == QStringLiteral("http") &&
               (address.host() == QStringLiteral("127.0.0.1") || address.host() == QStringLiteral("localhost"));
    };
    if (!url.isValid() || !loopback(url) || !local.isValid() || !loopback(local)) return std::nullopt;
    if (url.host() != local.host() || url.port() != local.port() || !url.userName().isEmpty() || url.hasFragment())
        return std::nullopt;
    return url;
}

} // namespace Korvane
