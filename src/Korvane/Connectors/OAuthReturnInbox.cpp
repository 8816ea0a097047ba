// Where a connector sign-in's receipt waits after the browser returned it to the application.

#include "Korvane/Connectors/OAuthReturnInbox.h"

#include <QUrl>
#include <QUrlQuery>

namespace Korvane {

namespace {

// The value of the first item of a name, none when absent.
std::optional<QString> firstItem(const QUrlQuery& query, const QString& name)
{
    // The first item wins even when it is empty: "attempt=&attempt=a" yields an empty value, which
    // parseReturn() then refuses.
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
    descriptor.emplace("platform", DesktopCore::AnyValue(std::string(desktopClientPlatform)));
    // The same string that the inbox compares schemes with, so the identifier sent out and the
    // returns accepted stay in step.
    descriptor.emplace("appId", DesktopCore::AnyValue(applicationURLScheme(brand)));
    return descriptor;
}

// Works on the raw text. For the authority "me@oauth-return:80" it drops everything up to the last
// "@", then everything from the first ":", and leaves "oauth-return". Without an "@" the index is
// -1, so the cut starts at 0; without a ":" left(-1) keeps the whole text.
QString OAuthReturnInbox::writtenHost(const QString& address)
{
    const auto colon = address.indexOf(QLatin1Char(':'));
    // A scheme of at least one character followed by "//" is required; otherwise there is no host
    // to return.
    if (colon <= 0 || address.mid(colon + 1, 2) != QStringLiteral("//")) return {};
    const auto start = colon + 3;
    auto end = start;
    while (end < address.size() && !QStringLiteral("/?#").contains(address.at(end)))
        ++end;
    auto authority = address.mid(start, end - start);
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    return authority.left(authority.indexOf(QLatin1Char(':')));
}

std::optional<std::pair<std::string, std::string>> OAuthReturnInbox::parseReturn(const QString& address,
                                                                               std::string_view scheme)
{
    const QUrl url(address);
    const auto urlScheme = url.scheme();
    if (!url.isValid() || urlScheme.isEmpty()) return std::nullopt;
    if (urlScheme.toLower() != QString::fromUtf8(scheme.data(), static_cast<qsizetype>(scheme.size())).toLower())
        return std::nullopt;
    // Compared with the text as written, because QUrl's lower-cased host would also let
    // "OAuth-Return" through.
    if (writtenHost(address) != QLatin1String(returnHost.data(), static_cast<qsizetype>(returnHost.size())))
        return std::nullopt;
    const QUrlQuery query(url);
    const auto attempt = firstItem(query, QStringLiteral("attempt"));
    const auto receipt = firstItem(query, QStringLiteral("receipt"));
    // Both values are needed: the receipt is stored under its attempt, and neither is of use when
    // empty.
    if (!attempt || !receipt || attempt->isEmpty() || receipt->isEmpty()) return std::nullopt;
    return std::pair{attempt->toStdString(), receipt->toStdString()};
}

OAuthReturnInbox::OAuthReturnInbox(DesktopBrand brand) : scheme_(applicationURLScheme(brand)) {}

OAuthReturnInbox& OAuthReturnInbox::shared()
{
    // Created at the first call with the edition current at that moment, and kept for the rest of
    // the process.
    static OAuthReturnInbox inbox(DesktopBrand::current());
    return inbox;
}

// Scheme and host alone decide the result. A return without a usable attempt and receipt still
// yields true and calls the activator, but leaves the stored receipts alone.
bool OAuthReturnInbox::handle(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty() || url.scheme().toLower().toStdString() != scheme_) return false;
    if (writtenHost(address).toStdString() != returnHost) return false;
    if (auto parsed = parseReturn(address, scheme_)) {
        // Clearing first means the inbox holds at most one receipt: a return for attempt "b"
        // discards one still waiting for "a".
        receipts_.clear();
        receipts_.emplace(std::move(parsed->first), std::move(parsed->second));
    }
    if (activator_) activator_();
    return true;
}

// A receipt can be taken once; a second call for the same attempt finds none. The value is moved
// out before the erase, which would destroy it.
std::optional<std::string> OAuthReturnInbox::take(const std::string& attempt)
{
    const auto found = receipts_.find(attempt);
    if (found == receipts_.end()) return std::nullopt;
    auto receipt = std::move(found->second);
    receipts_.erase(found);
    return receipt;
}

} // namespace Korvane
