#include "Korvane/Connectors/OAuthReturnInbox.h"

#include <QUrlQuery>

namespace Korvane {

namespace {

// The value of the first item of a name, none when absent.
std::optional<QString> firstItem(const QUrlQuery& query, const QString& name)
{
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == name) return value;
    }
    return std::nullopt;
}

} // namespace

std::string applicationURLScheme(DesktopBrand brand)
{
    return std::string(brand.rawValue()) + "-desktop";
}

DesktopCore::AnyValue::Map desktopClientDescriptor(DesktopBrand brand)
{
    DesktopCore::AnyValue::Map descriptor;
    descriptor.emplace("mode", DesktopCore::AnyValue(std::string("app")));
    // The backend knows this value; the return itself goes through the scheme below.
    descriptor.emplace("platform", DesktopCore::AnyValue(std::string("macos")));
    descriptor.emplace("appId", DesktopCore::AnyValue(applicationURLScheme(brand)));
    return descriptor;
}

std::optional<std::pair<std::string, std::string>> OAuthReturnInbox::parseReturn(const QUrl& url,
                                                                               std::string_view scheme)
{
    const auto urlScheme = url.scheme();
    if (urlScheme.isEmpty()) return std::nullopt;
    if (urlScheme.toLower() != QString::fromUtf8(scheme.data(), static_cast<qsizetype>(scheme.size())).toLower())
        return std::nullopt;
    if (url.host(QUrl::FullyDecoded) != QLatin1String(returnHost.data(), static_cast<qsizetype>(returnHost.size())))
        return std::nullopt;
    const QUrlQuery query(url);
    const auto attempt = firstItem(query, QStringLiteral("attempt"));
    const auto receipt = firstItem(query, QStringLiteral("receipt"));
    if (!attempt || !receipt || attempt->isEmpty() || receipt->isEmpty()) return std::nullopt;
    return std::pair{attempt->toStdString(), receipt->toStdString()};
}

OAuthReturnInbox::OAuthReturnInbox(DesktopBrand brand) : scheme_(applicationURLScheme(brand)) {}

OAuthReturnInbox& OAuthReturnInbox::shared()
{
    static OAuthReturnInbox inbox(DesktopBrand::current());
    return inbox;
}

bool OAuthReturnInbox::handle(const QUrl& url)
{
    if (url.scheme().isEmpty() || url.scheme().toLower().toStdString() != scheme_) return false;
    if (url.host(QUrl::FullyDecoded).toStdString() != returnHost) return false;
    if (auto parsed = parseReturn(url, scheme_)) {
        receipts_.clear();
        receipts_.emplace(std::move(parsed->first), std::move(parsed->second));
    }
    if (activator_) activator_();
    return true;
}

std::optional<std::string> OAuthReturnInbox::take(const std::string& attempt)
{
    const auto found = receipts_.find(attempt);
    if (found == receipts_.end()) return std::nullopt;
    auto receipt = std::move(found->second);
    receipts_.erase(found);
    return receipt;
}

} // namespace Korvane
