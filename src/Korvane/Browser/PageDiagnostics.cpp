// The browser panel page's recent console messages and failed loads, and the checks of its addresses.

#include "Korvane/Browser/PageDiagnostics.h"

#include "DesktopCore/TextMeasures.h"

#include <QRegularExpression>
#include <QUrl>

namespace Korvane {

using DesktopCore::JSONValue;

namespace {

// A field that is absent or not a string becomes an empty string, so a record built from an
// incomplete event still has all its members. The limit counts graphemes, not bytes, and the
// result is a copy independent of the event.
std::string cut(const JSONValue* value, std::size_t limit)
{
    if (!value || !value->stringValue()) return {};
    return std::string(DesktopCore::prefixGraphemes(*value->stringValue(), limit));
}

// Removes from the front, where the records first seen earliest stand: 31 records lose one. A
// repeat does not move its record, so a message that keeps recurring still ages by its first
// appearance.
void capToLimit(JSONValue::Array& list)
{
    if (list.size() > PageDiagnostics::recordLimit)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - PageDiagnostics::recordLimit));
}

} // namespace

void PageDiagnostics::appendRecord(JSONValue::Array& list, JSONValue record, std::string_view key)
{
    // Null stands both for a missing key and for a value that is not a string; the comparison
    // below treats the two alike.
    const auto keyText = [key](const JSONValue& entry) -> const std::string* {
        const auto* value = entry[key];
        return value ? value->stringValue() : nullptr;
    };
    const auto* wanted = keyText(record);
    for (auto& entry : list) {
        const auto* present = keyText(entry);
        // Two records that both lack a text under key also count as the same.
        const bool same = (wanted && present && *wanted == *present) || (!wanted && !present);
        if (!same) continue;
        auto* object = entry.objectValue();
        if (!object) continue;
        const auto* count = object->find("count");
        // A record without a count stands for one occurrence, so the first repeat writes 2 and the
        // next 3.
        const auto previous = count ? count->intValue().value_or(1) : 1;
        object->insertOrAssign("count", JSONValue(previous + 1));
        return;
    }
    list.push_back(std::move(record));
    capToLimit(list);
}

bool PageDiagnostics::record(const JSONValue& event)
{
    const auto* kindValue = event["kind"];
    if (!event.objectValue() || !kindValue || !kindValue->stringValue()) return false;
    const auto& kind = *kindValue->stringValue();
    if (kind == "resource") {
        const auto* typeValue = event["type"];
        const std::string type = typeValue && typeValue->stringValue() ? *typeValue->stringValue() : "other";
        const bool affectsPage = type == "script" || type == "stylesheet" || type == "mainFrame";
        // Records are compared by the address after cutting, so two addresses that share their
        // first 300 characters are counted as one. The earlier record keeps its own type and
        // result.
        appendRecord(resourceErrors_,
               JSONValue::object({{"type", type},
                                  {"url", cut(event["url"], 300)},
                                  {"result", cut(event["result"], 100)},
                                  {"affectsPage", affectsPage}}),
               "url");
        return true;
    }
    const auto* uncaught = event["uncaught"];
    // Only the message decides what is a repeat: a text logged as a warning and then as an error
    // stays one warning with count 2.
    appendRecord(consoleMessages_,
           JSONValue::object({{"level", kind == "warning" ? "warning" : "error"},
                              {"message", cut(event["text"], 1000)},
                              {"uncaught", uncaught && uncaught->boolValue() ? *uncaught->boolValue() : false}}),
           "message");
    return true;
}

void PageDiagnostics::clear()
{
    consoleMessages_.clear();
    resourceErrors_.clear();
}

namespace BrowserAddress {

bool isLocalAddress(std::optional<std::string_view> address)
{
    if (!address) return false;
    const QUrl url(QString::fromUtf8(address->data(), static_cast<qsizetype>(address->size())));
    if (!url.isValid()) return false;
    // The scheme as written: a page address in capitals is not taken for a local page.
    const auto colon = address->find(':');
    // Without a colon the scheme is empty and the next check refuses the address.
    const auto scheme = address->substr(0, colon == std::string_view::npos ? 0 : colon);
    if (scheme != "http" && scheme != "https") return false;
    const QString host = url.host().toLower();
    // The whole host must match, so "localhost.example.com" is not local; the port plays no part.
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1" || host == u"[::1]";
}

std::optional<std::string> pageOrigin(std::optional<std::string_view> address)
{
    if (!address) return std::nullopt;
    const QUrl url(QString::fromUtf8(address->data(), static_cast<qsizetype>(address->size())));
    // Addresses such as "about:blank" or a relative path have no host or scheme and so no origin.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(u':')) host = u'[' + host + u']';
    QString result = url.scheme() + QStringLiteral("://") + host;
    // QUrl reports -1 when the address names no port.
    if (url.port() >= 0) result += u':' + QString::number(url.port());
    return result.toStdString();
}

} // namespace BrowserAddress

} // namespace Korvane
