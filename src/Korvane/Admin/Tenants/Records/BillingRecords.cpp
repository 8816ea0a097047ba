// The bookkeeping service's items as the backend relays them, the check of its links and the CRM snapshot.

#include "Korvane/Admin/Tenants/Records/BillingRecords.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <limits>

#ifndef KORVANE_BILLING_DOMAIN
// Turns loosely typed JSON about billing and contracts into checked values; a value of the wrong
// type is dropped or replaced by a default instead of raising an error. billingJSON converts a
// backend value, billingEntries picks the items with a usable id, and the title and total readers
// then work on an item's data. Both of those take their lines from billingProductLines, so they
// agree on which list counts. The link check and the snapshot decoding stand apart from that path.
// No state is carried between calls; the static locals are constants.
#define KORVANE_BILLING_DOMAIN "billing.korvane.test"
#endif

namespace Korvane::Admin {

namespace {

// All or nothing: one element that is not an object empties the whole result. An empty list and a
// wrong type look the same here, so callers that must tell them apart ask isListOfMaps first.
QList<QJsonObject> mapsOf(const QJsonValue& value)
{
    QList<QJsonObject> maps;
    if (!value.isArray()) return maps;
    for (const auto& element : value.toArray()) {
        if (!element.isObject()) return {};
        maps.append(element.toObject());
    }
    return maps;
}

// An empty array passes, since no element contradicts it.
bool isListOfMaps(const QJsonValue& value)
{
    if (!value.isArray()) return false;
    for (const auto& element : value.toArray())
        if (!element.isObject()) return false;
    return true;
}

// A text holding a decimal number with a point, nothing before or after it.
std::optional<double> decimal(const QJsonValue& value)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!value.isString() || !pattern.match(value.toString()).hasMatch()) return std::nullopt;
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    // A very long run of digits fits the pattern but overflows a double, so the conversion is
    // checked as well.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
}

// A text of nothing but spaces counts as absent, like a missing key or another type.
std::optional<QString> trimmedText(const QJsonObject& map, const char* key)
{
    const auto value = map.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    const auto trimmed = value.toString().trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

} // namespace

QJsonValue billingJSON(const DesktopCore::AnyValue& value)
{
    // Each condition asks whether the value holds that type, not whether it is truthy, so false, 0
    // and "" are relayed as themselves. Lists and maps recurse.
    if (const auto* text = value.stringValue()) return QString::fromStdString(*text);
    if (const auto flag = value.boolValue()) return *flag;
    if (const auto number = value.numberValue()) return *number;
    if (const auto* list = value.arrayValue()) {
        QJsonArray array;
        for (const auto& element : *list) array.append(billingJSON(element));
        return array;
    }
    if (const auto* map = value.mapValue()) {
        QJsonObject object;
        for (const auto& [key, member] : *map) object.insert(QString::fromStdString(key), billingJSON(member));
        return object;
    }
    return QJsonValue();
}

std::vector<NativeBillingEntry> billingEntries(const QJsonValue& value)
{
    std::vector<NativeBillingEntry> entries;
    // A single element that is not a map rejects the whole list, whereas a bad or repeated id
    // below costs only its own item.
    if (!isListOfMaps(value)) return entries;
    QSet<QString> seen;
    for (const auto& element : value.toArray()) {
        const auto map = element.toObject();
        const auto id = map.value(QStringLiteral("id"));
        // Ids are compared exactly, without trimming or case folding. The ids "a", "", 7, "a", "b"
        // give two entries, the first "a" and "b".
        if (!id.isString() || id.toString().isEmpty() || seen.contains(id.toString())) continue;
        seen.insert(id.toString());
        entries.push_back({id.toString(), map});
    }
    return entries;
}

QString billingServiceDomain() { return QStringLiteral(KORVANE_BILLING_DOMAIN); }

// Gives the parsed link only when every condition holds. An empty domain refuses every link;
// otherwise the suffix test would shrink to a lone dot.
std::optional<QUrl> billingPortalURL(const QString& link, const QString& billingDomain)
{
    // Strict parsing makes a malformed link invalid, where the tolerant mode would try to repair
    // it.
    const QUrl url(link, QUrl::StrictMode);
    // An "@" with nothing before it leaves the user part empty but still hides where the link goes.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty()
        || url.authority().contains(u'@') || billingDomain.isEmpty())
        return std::nullopt;
    // Both sides are lowered, so the case in which the domain is configured does not matter.
    const auto host = url.host().toLower();
    const auto domain = billingDomain.toLower();
    if (host != domain && !host.endsWith(u'.' + domain)) return std::nullopt;
    return url;
}

// The first key holding a list of maps wins even when that list is empty: an empty
// "subscription_products" hides a filled "details".
QList<QJsonObject> billingProductLines(const QJsonObject& data)
{
    for (const auto* key : {"subscription_products", "details"}) {
        const auto value = data.value(QLatin1String(key));
        if (isListOfMaps(value)) return mapsOf(value);
    }
    return {};
}

QString billingEntryTitle(const QJsonObject& data, const QString& fallback)
{
    const auto lines = billingProductLines(data);
    if (!lines.isEmpty()) {
        // toObject gives an empty object for a missing or mistyped product, so the lookup falls
        // through to the description. Only the type is tested: a title that is an empty text is
        // still returned.
        const auto product = lines.first().value(QStringLiteral("product")).toObject();
        if (product.value(QStringLiteral("title")).isString()) return product.value(QStringLiteral("title")).toString();
        if (lines.first().value(QStringLiteral("description")).isString())
            return lines.first().value(QStringLiteral("description")).toString();
    }
    const auto reference = data.value(QStringLiteral("reference"));
    return reference.isString() ? reference.toString() : fallback;
}

std::optional<double> billingEntryTotal(const QJsonObject& data)
{
    const auto stated = data.value(QStringLiteral("total_price_incl_tax"));
    // A stated total that is a text decides the matter. If it cannot be read as a decimal the
    // answer is none, and the lines are not added up in its place.
    if (stated.isString()) return decimal(stated);
    const auto lines = billingProductLines(data);
    if (lines.isEmpty()) return std::nullopt;
    double total = 0;
    for (const auto& line : lines) {
        // Whatever is not a decimal text counts as price 0, amount 1 or discount 0. The discount
        // is taken off once per line, not per unit: price "10.00", amount "3" and discount "5" add
        // 30 - 5 = 25.
        const auto price = decimal(line.value(QStringLiteral("product")).toObject().value(QStringLiteral("price"))).value_or(0);
        const auto amount = decimal(line.value(QStringLiteral("amount"))).value_or(1);
        const auto discount = decimal(line.value(QStringLiteral("discount"))).value_or(0);
        total += price * amount - discount;
    }
    return total;
}

std::pair<QString, std::optional<QString>> productLineTexts(const QJsonObject& line)
{
    QString name;
    const auto product = line.value(QStringLiteral("product"));
    if (product.isObject() && product.toObject().value(QStringLiteral("title")).isString())
        name = product.toObject().value(QStringLiteral("title")).toString();
    else if (line.value(QStringLiteral("description")).isString())
        name = line.value(QStringLiteral("description")).toString();
    // The amount is passed on as written and not parsed, so a text that billingEntryTotal would
    // replace by 1 still appears here.
    const auto amount = line.value(QStringLiteral("amount"));
    return {name, amount.isString() ? std::optional<QString>(amount.toString()) : std::nullopt};
}

std::optional<QDate> crmDate(const QString& text)
{
    if (text.size() != 10) return std::nullopt;
    const auto date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // Formatting the date again and comparing it with the input makes sure that the text is the
    // one canonical spelling of that day.
    if (!date.isValid() || date.toString(QStringLiteral("yyyy-MM-dd")) != text) return std::nullopt;
    return date;
}

NativeSubscriptionDetails NativeSubscriptionDetails::decode(const QJsonObject& snapshot)
{
    NativeSubscriptionDetails details;
    if (auto kind = trimmedText(snapshot, "soort")) {
        // The kind is matched without regard to case and stored in lower case; an unknown word
        // leaves the field absent.
        const auto lowered = kind->toLower();
        if (lowered == QLatin1String("jaar") || lowered == QLatin1String("maand") || lowered == QLatin1String("pilot")
            || lowered == QLatin1String("tovin"))
            details.kind = lowered;
    }
    const auto seats = snapshot.value(QStringLiteral("seats"));
    if (seats.isDouble() && std::isfinite(seats.toDouble()) && seats.toDouble() >= 0) {
        // Fractions are rounded down, so 24.9 becomes 24. The upper bound is tested before the
        // cast, and a larger number leaves the seats absent instead of being capped.
        const auto whole = std::floor(seats.toDouble());
        if (whole <= std::numeric_limits<qint32>::max()) details.seats = static_cast<qint64>(whole);
    }
    details.sector = trimmedText(snapshot, "sector");
    // Each key is paired with a pointer to its field. What is stored is the trimmed text itself;
    // crmDate only decides whether it may be kept.
    for (auto [key, field] : {std::pair{"startdatum", &details.startDate}, std::pair{"einddatum", &details.endDate}})
        if (auto text = trimmedText(snapshot, key); text && crmDate(*text)) *field = *text;
    // In "yyyy-MM-ddT..." the date's dashes sit at positions 4 and 7 and the T at 10, so a dash
    // beyond 10 can only belong to a negative zone offset.
    if (auto text = trimmedText(snapshot, "opgehaaldOp")) {
        auto moment = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (!moment.isValid()) moment = QDateTime::fromString(*text, Qt::ISODate);
        // Only a full internet date-time with its zone counts.
        if (moment.isValid() && text->contains(u'T') && (text->endsWith(u'Z') || text->contains(u'+') || text->lastIndexOf(u'-') > 10))
            details.fetchedAt = moment;
    }
    const auto issues = snapshot.value(QStringLiteral("meldingen"));
    // Unknown codes are kept here, in order and with repeats; issueKeys is where they are
    // filtered.
    if (issues.isArray())
        for (const auto& issue : issues.toArray())
            if (issue.isString()) details.issues.append(issue.toString());
    // Only a JSON true counts; the text "true" or the number 1 leaves the flag off.
    details.notInCrm = snapshot.value(QStringLiteral("nietInCrm")) == QJsonValue(true);
    return details;
}

QStringList NativeSubscriptionDetails::issueKeys() const
{
    // Only listed codes become keys, so an unknown one never reaches the translations.
    // "geen-klant" ends as "GEEN_KLANT" behind the common prefix.
    static const QStringList known{"geen-klant", "geen-afspraak", "meerdere-afspraken", "afspraak-verlopen", "sector-onbekend"};
    QStringList keys;
    for (const auto& issue : issues)
        if (known.contains(issue)) keys.append(QStringLiteral("NATIVE_BILLING.CRM_ISSUES.") + issue.toUpper().replace(u'-', u'_'));
    if (notInCrm) keys.append(QStringLiteral("NATIVE_BILLING.CRM_ISSUES.NIET_IN_CRM"));
    return keys;
}

} // namespace Korvane::Admin
