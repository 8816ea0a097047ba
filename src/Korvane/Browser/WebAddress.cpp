// The one rule of which web addresses may be opened.

#include "Korvane/Browser/WebAddress.h"

#include <QString>

namespace Korvane {

std::optional<QUrl> validatedWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    if (url.host().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace Korvane
