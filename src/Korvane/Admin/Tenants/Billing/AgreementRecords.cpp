// The processing agreement's rules: its elements, texts, answers, signature, stored PDFs and customer reference.

#include "Korvane/Admin/Tenants/Billing/AgreementRecords.h"

#include <QDate>
#include <QJsonArray>
#include <QSet>
#include <QStringView>

#include <algorithm>

namespace Korvane::Admin {

namespace {

// Spelled with an explicit length of 8, the count that isAgreementSignature must see exceeded
// before it accepts any bytes.
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
const QString pngDataPrefix = QStringLiteral("data:image/png;base64,");

// A missing key, null or another type all come back as an empty array, so agreementElements can
// loop over the result without testing it.
QJsonArray arrayAt(const QJsonObject& object, const QString& key)
{
    const auto value = object.value(key);
    return value.isArray() ? value.toArray() : QJsonArray();
}

// One element that is not an object disqualifies the whole list. An empty array passes, which
// matters to agreementAttachments: an empty list still counts as found.
bool isListOfMaps(const QJsonValue& value)
{
    if (!value.isArray()) return false;
    for (const auto& element : value.toArray())
        if (!element.isObject()) return false;
    return true;
}

} // namespace

// A missing or non-text name becomes "". One such element is still distinct, but two share the
// name "" and agreementFault refuses the definition.
QString NativeAgreementElement::name() const
{
    const auto value = data.value(QStringLiteral("name"));
    return value.isString() ? value.toString() : QString();
}

// A missing or non-text type becomes "", which is none of the four types agreementFault accepts.
QString NativeAgreementElement::type() const
{
    const auto value = data.value(QStringLiteral("type"));
    return value.isString() ? value.toString() : QString();
}

// Pages that are not objects are dropped, while odd elements are kept so that agreementFault can
// see them. Two pages with 2 and 3 elements give 5 entries, the first page's 2 in front; a
// definition without pages gives an empty vector, itself a definition fault.
std::vector<NativeAgreementElement> agreementElements(const QJsonObject& definition)
{
    std::vector<NativeAgreementElement> elements;
    for (const auto& page : arrayAt(definition, QStringLiteral("pages"))) {
        if (!page.isObject()) continue;
        for (const auto& element : arrayAt(page.toObject(), QStringLiteral("elements")))
            // A non-object element is an element without keys: it has no type, so the definition is refused.
            elements.push_back({element.isObject() ? element.toObject() : QJsonObject()});
    }
    return elements;
}

QString localizedAgreementText(const QJsonValue& value, const QString& language)
{
    if (value.isString()) return value.toString();
    const auto map = value.isObject() ? value.toObject() : QJsonObject();
    // "en-GB" is looked up as "en". The first key present decides, even when its value is not
    // text: with "en" holding 5 and "default" holding "Hello", the result is "" and "default" is
    // not tried.
    for (const auto& key : {language.left(2), QStringLiteral("default"), QStringLiteral("nl")}) {
        const auto found = map.find(key);
        if (found != map.end()) return found->isString() ? found->toString() : QString();
    }
    return {};
}

QString escapedAgreementAnswer(const QString& answer)
{
    QString escaped = answer;
    // The ampersand has to go first. Replaced later, it would also hit the ones the other steps
    // insert, and "<" would end up as "&amp;lt;" instead of "&lt;".
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    escaped.replace(u'"', QStringLiteral("&quot;"));
    return escaped;
}

QString fillAgreementPlaceholders(const QString& text, const AgreementAnswers& answers)
{
    // One left-to-right pass rather than a replace per answer: what an answer brought in is never
    // searched again, so an answer holding "{other}" stays as the user typed it. Where several names
    // fit at one place, the first in the answers' order wins, as a replace per answer would have it.
    const QStringView whole(text);
    QString filled;
    filled.reserve(text.size());
    // Everything before this index is already in the result. With a = "{b}" and b = "x", "Hi {a},
    // {b}" matches at 3, moves this to 6, matches again at 8 and yields "Hi {b}, x".
    qsizetype copied = 0;
    for (auto at = text.indexOf(u'{'); at >= 0;) {
        const auto fits = [&](const QString& name) {
            const auto end = at + 1 + name.size();
            // The bound is tested first; it keeps both the index and the slice inside the text
            // when a brace stands near the end.
            return end < whole.size() && whole[end] == u'}' && whole.sliced(at + 1, name.size()) == name;
        };
        const auto found = std::ranges::find_if(answers, [&](const auto& answer) { return fits(answer.first); });
        if (found == answers.end()) {
            // Advances a single character and copies nothing yet, so the unmatched brace goes out
            // with the next piece. In "{{a}" the second brace still matches and the first stays.
            at = text.indexOf(u'{', at + 1);
            continue;
        }
        filled += whole.sliced(copied, at - copied);
        filled += escapedAgreementAnswer(found->second);
        // The 2 stands for the braces around the name.
        copied = at + found->first.size() + 2;
        at = text.indexOf(u'{', copied);
    }
    // Adds the tail after the last match, or the whole text when nothing matched.
    filled += whole.sliced(copied);
    return filled;
}

bool isAgreementSignature(const QByteArray& signature)
{
    return signature.size() > 8 && signature.size() <= maximumSignatureBytes && signature.startsWith(pngSignature);
}

// Parsing rejects days that do not exist, such as 2023-02-29; writing the date back and comparing
// rejects any spelling that parses but is not the exact form.
bool isAgreementDate(const QString& text)
{
    const auto date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() && date.toString(QStringLiteral("yyyy-MM-dd")) == text;
}

// Returns at the first fault found. The first loop judges the whole definition before the
// signature or an answer is looked at, so the second can rely on distinct names when it looks up
// answers.
std::optional<AgreementFault> agreementFault(const std::vector<NativeAgreementElement>& elements, const AgreementAnswers& answers,
                                             const std::optional<QByteArray>& signature)
{
    const AgreementFault definition{QStringLiteral("NATIVE_AGREEMENT.INVALID.DEFINITION"), {}};
    if (elements.empty()) return definition;
    QSet<QString> names;
    int pads = 0;
    for (const auto& element : elements) {
        names.insert(element.name());
        const auto type = element.type();
        if (type == QLatin1String("signaturepad")) ++pads;
        else if (type != QLatin1String("html") && type != QLatin1String("text") && type != QLatin1String("image")) return definition;
    }
    // A repeated name makes the set smaller than the list: "a", "a", "s" gives 2 against 3.
    // Distinct names matter because answers are keyed by name. Exactly one signature pad is
    // required, as there is one signature.
    if (names.size() != static_cast<qsizetype>(elements.size()) || pads != 1) return definition;
    if (!signature || !isAgreementSignature(*signature)) return AgreementFault{QStringLiteral("NATIVE_AGREEMENT.INVALID.SIGNATURE"), {}};
    for (const auto& element : elements) {
        if (element.type() != QLatin1String("text")) continue;
        const auto found = answers.find(element.name());
        // An unanswered element is treated as an empty answer, which only a required one fails.
        const auto answer = found == answers.end() ? QString() : found->second;
        // Counts UTF-16 units before trimming, for optional answers too: 2000 pass, 2001 do not.
        if (answer.size() > maximumAnswerUnits) return AgreementFault{QStringLiteral("NATIVE_AGREEMENT.INVALID.TOO_LONG"), element.name()};
        // Only the JSON value true makes an answer required, not the text "true". Spaces alone do
        // not satisfy it.
        if (element.data.value(QStringLiteral("isRequired")) == QJsonValue(true) && answer.trimmed().isEmpty())
            return AgreementFault{QStringLiteral("NATIVE_AGREEMENT.INVALID.REQUIRED"), element.name()};
        // An optional date may be left empty, but a single space is not empty and is reported as a
        // bad date.
        if (element.data.value(QStringLiteral("inputType")) == QJsonValue(QStringLiteral("date")) && !answer.isEmpty()
            && !isAgreementDate(answer))
            return AgreementFault{QStringLiteral("NATIVE_AGREEMENT.INVALID.DATE"), element.name()};
    }
    return std::nullopt;
}

bool isAgreementValid(const std::vector<NativeAgreementElement>& elements, const AgreementAnswers& answers,
                      const std::optional<QByteArray>& signature)
{
    return !agreementFault(elements, answers, signature);
}

std::optional<QByteArray> agreementImageBytes(const QJsonValue& imageLink, const QString& language)
{
    const auto link = localizedAgreementText(imageLink, language);
    if (!link.startsWith(pngDataPrefix)) return std::nullopt;
    // Only the part after the prefix is decoded, and one invalid character fails the whole picture
    // instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(link.mid(pngDataPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 turns characters beyond it into "?", which the strict decoding refuses.
    if (!decoded || decoded.decoded.size() > maximumSignatureBytes) return std::nullopt;
    return decoded.decoded;
}

// Used in both directions: uploadProcessingAgreement tests the file before any backend call,
// downloadDocument tests what it has decoded.
bool isAcceptablePDF(const QByteArray& bytes)
{
    return !bytes.isEmpty() && bytes.size() <= maximumAgreementPDFBytes && bytes.startsWith("%PDF-");
}

QList<QJsonObject> agreementAttachments(const QJsonObject& document)
{
    for (const auto& key : {QStringLiteral("attachments"), QStringLiteral("document_attachments")}) {
        const auto value = document.value(key);
        // Only a missing or malformed list leads on to the second key. An empty "attachments" is
        // returned as it is, even if "document_attachments" has entries.
        if (!isListOfMaps(value)) continue;
        QList<QJsonObject> list;
        for (const auto& element : value.toArray()) list.append(element.toObject());
        return list;
    }
    return {};
}

QString agreementDocumentTitle(const NativeBillingEntry& document)
{
    const auto reference = document.data.value(QStringLiteral("reference"));
    // A numeric reference is not converted to text; the id is used then.
    return reference.isString() ? reference.toString() : document.id;
}

bool isPortalKind(const QString& kind)
{
    // The match is exact and case-sensitive. customerPortalURL asks this first, so another kind
    // ends there without a backend call.
    return kind == QLatin1String("portal") || kind == QLatin1String("invoices") || kind == QLatin1String("subscriptions");
}

} // namespace Korvane::Admin
