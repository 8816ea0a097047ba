// The processing agreement's rules as tables: which definitions, signatures and answers may be signed,
// placeholders and their escaping, localised texts, stored PDFs, customer references and portal links.

#include "Korvane/Admin/Tenants/Billing/AgreementRecords.h"
#include "Korvane/Admin/Tenants/Records/BillingRecords.h"

#include <QTimeZone>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace Korvane::Admin {
namespace {

// Malformed JSON, or JSON that is no object, becomes an empty object without an error, so a slip
// in a table row reads as {}. Single values are wrapped as {"v": ...} and taken out again, because
// fromJson is read here as an object.
QJsonObject parsed(const char* json) { return QJsonDocument::fromJson(json).object(); }

// The 8-byte PNG signature padded to the wanted size. It is no picture that could be decoded; it
// serves rules that look at the first bytes and the length. A size of 8 gives the bare signature.
QByteArray png(qsizetype size)
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    // The fill character makes the added bytes defined, so two calls with the same size compare
    // equal, as the image link test needs.
    bytes.resize(size, 'x');
    return bytes;
}

// Two required answers, a free one, a date and the pad.
const char* agreementJSON = R"({"title": "Verwerkersovereenkomst", "pages": [
  {"elements": [{"name": "intro", "type": "html", "html": "<p>{organisatie}</p>"},
                {"name": "organisatie", "type": "text", "title": "Organisatie", "isRequired": true},
                {"name": "opmerking", "type": "text", "title": "Opmerking"}]},
  {"elements": [{"name": "ingangsdatum", "type": "text", "inputType": "date", "title": "Ingangsdatum", "isRequired": true},
                {"name": "einddatum", "type": "text", "inputType": "date", "title": "Einddatum"},
                {"name": "handtekening", "type": "signaturepad", "title": "Handtekening"}]}]})";

// Each row starts from answers and a signature that pass and changes one thing, so the expected
// key can be traced to that change. The rows come in pairs around the limits: 1,048,576 bytes and
// 2000 units pass, one more of either is refused.
TEST(AgreementValidity, DefinitionsSignaturesAndAnswers)
{
    const auto elements = agreementElements(parsed(agreementJSON));
    // Three elements from each of the two pages, joined in page order. Index 3 is therefore the
    // first element of the second page, and the count is asserted before it is indexed.
    ASSERT_EQ(elements.size(), 6u);
    EXPECT_EQ(elements[3].name(), "ingangsdatum");
    // The two required answers and nothing else. 2024 is a leap year, so 29 February exists; the
    // same day in 2023 is refused below.
    const AgreementAnswers good{{"organisatie", "Demoschool"}, {"ingangsdatum", "2024-02-29"}};
    // Works on a copy, so one row's change never reaches the next.
    const auto answersWith = [&](const QString& name, const QString& answer) {
        auto answers = good;
        answers[name] = answer;
        return answers;
    };
    // The limit counts UTF-16 units, not characters: 1999 letters and this one character are 2000
    // characters but 2001 units, which is too long.
    const QString outside = QString::fromUtf16(u"\U0001F600"); // two UTF-16 units
    struct Case {
        const char* what;
        AgreementAnswers answers;
        // Without a value nothing was signed. That gives the same key as bytes that are too short,
        // too long or of another format.
        std::optional<QByteArray> signature;
        const char* fault; // nullptr: valid
    } cases[] = {
        {"filled and signed", good, png(200), nullptr},
        {"no signature", good, std::nullopt, "NATIVE_AGREEMENT.INVALID.SIGNATURE"},
        {"an 8-byte signature", good, png(8), "NATIVE_AGREEMENT.INVALID.SIGNATURE"},
        {"a PNG of 1 MiB", good, png(1'048'576), nullptr},
        {"a PNG of 1 MiB and a byte", good, png(1'048'577), "NATIVE_AGREEMENT.INVALID.SIGNATURE"},
        {"a JPEG", good, QByteArray("\xff\xd8\xff\xe0") + QByteArray(200, 'x'), "NATIVE_AGREEMENT.INVALID.SIGNATURE"},
        {"2000 units", answersWith("opmerking", QString(2000, u'a')), png(200), nullptr},
        {"2001 units", answersWith("opmerking", QString(2001, u'a')), png(200), "NATIVE_AGREEMENT.INVALID.TOO_LONG"},
        {"1999 units and one outside the basic plane", answersWith("opmerking", QString(1999, u'a') + outside), png(200),
         "NATIVE_AGREEMENT.INVALID.TOO_LONG"},
        {"a required answer of blanks", answersWith("organisatie", " \n\t "), png(200), "NATIVE_AGREEMENT.INVALID.REQUIRED"},
        {"a required answer missing", {{"ingangsdatum", "2024-02-29"}}, png(200), "NATIVE_AGREEMENT.INVALID.REQUIRED"},
        {"2024-02-30", answersWith("ingangsdatum", "2024-02-30"), png(200), "NATIVE_AGREEMENT.INVALID.DATE"},
        {"2024-2-01", answersWith("ingangsdatum", "2024-2-01"), png(200), "NATIVE_AGREEMENT.INVALID.DATE"},
        {"an optional date left empty", answersWith("einddatum", ""), png(200), nullptr},
        {"an optional date of 2023-02-29", answersWith("einddatum", "2023-02-29"), png(200), "NATIVE_AGREEMENT.INVALID.DATE"},
        {"a date with a time", answersWith("einddatum", "2024-03-01T00:00"), png(200), "NATIVE_AGREEMENT.INVALID.DATE"},
    };
    for (const auto& test : cases) {
        const auto fault = agreementFault(elements, test.answers, test.signature);
        // The message reads fault only when the check fails, and then it has a value. GoogleTest's
        // macros close their own if, so the else below belongs to this one.
        if (!test.fault) EXPECT_FALSE(fault) << test.what << ": " << fault->key.toStdString();
        else {
            ASSERT_TRUE(fault) << test.what;
            EXPECT_EQ(fault->key.toStdString(), test.fault) << test.what;
        }
        // The yes-or-no function must agree with the one that gives the reason, for the same three
        // inputs.
        EXPECT_EQ(isAgreementValid(elements, test.answers, test.signature), test.fault == nullptr) << test.what;
    }
}

// One definition per rule: no elements, elements without names, no pad, two pads, an unknown type,
// no type, one name used on two pages, and pages that are no array. They share a single key, since
// a signer can't mend a definition by answering differently.
TEST(AgreementValidity, DefinitionFaults)
{
    const char* definitions[] = {
        R"({"pages": []})",
        R"({"pages": [{"elements": [{"type": "html"}, {"type": "signaturepad"}]}]})",
        R"({"pages": [{"elements": [{"name": "a", "type": "html"}]}]})",
        R"({"pages": [{"elements": [{"name": "a", "type": "signaturepad"}, {"name": "b", "type": "signaturepad"}]}]})",
        R"({"pages": [{"elements": [{"name": "a", "type": "signaturepad"}, {"name": "b", "type": "checkbox"}]}]})",
        R"({"pages": [{"elements": [{"name": "a", "type": "signaturepad"}, {"name": "b"}]}]})",
        R"({"pages": [{"elements": [{"name": "a", "type": "signaturepad"}]}, {"elements": [{"name": "a", "type": "text"}]}]})",
        R"({"pages": {"elements": [{"name": "a", "type": "signaturepad"}]}})",
    };
    for (const auto* json : definitions) {
        // The signature is acceptable and the definitions require no answers, so the definition is
        // left as the cause.
        const auto fault = agreementFault(agreementElements(parsed(json)), {}, png(200));
        ASSERT_TRUE(fault) << json;
        EXPECT_EQ(fault->key, "NATIVE_AGREEMENT.INVALID.DEFINITION") << json;
    }
    // The counterpart that passes: one pad and an image. The image has no link, which does not
    // make the definition invalid.
    EXPECT_TRUE(isAgreementValid(agreementElements(parsed(R"({"pages": [{"elements": [{"name": "a", "type": "signaturepad"},
        {"name": "b", "type": "image"}]}]})")), {}, png(200)));
}

// The text is read once from left to right and an inserted answer is not read again. With a =
// "{b}" and b = "B", "{a} en {b}" becomes "{b} en B"; replacing name after name could turn the
// first part into "B" as well.
TEST(AgreementTexts, PlaceholdersAreEscapedInOnePass)
{
    // Answers are escaped, the text around them is not: "&lt;" in the text stays, while the same
    // answer becomes "&amp;lt;". Unknown names and unclosed braces stay as written. Names may hold
    // braces themselves: "{a}b}" is filled from "a}b" when that is the known name, but from "a"
    // when both are known.
    const struct {
        const char* text;
        AgreementAnswers answers;
        const char* filled;
    } cases[] = {
        {"<p>{naam}</p>", {{"naam", "<b>&\""}}, "<p>&lt;b&gt;&amp;&quot;</p>"},
        {"{a} en {b}", {{"a", "{b}"}, {"b", "B"}}, "{b} en B"},
        {"{b} en {a}", {{"a", "{b}"}, {"b", "B"}}, "B en {b}"},
        {"{onbekend} {naam}", {{"naam", "x"}}, "{onbekend} x"},
        {"{{naam}}", {{"naam", "x"}}, "{x}"},
        {"{naam", {{"naam", "x"}}, "{naam"},
        {"&lt; {naam}", {{"naam", "&lt;"}}, "&lt; &amp;lt;"},
        {"{x{y}} z", {{"x{y", "1"}}, "1} z"},
        {"{a}b} {a}", {{"a}b", "2"}}, "2 {a}"},
        {"{a}b}", {{"a", "1"}, {"a}b", "2"}}, "1b}"},
        {"{} {{}}", {{"", "leeg"}}, "leeg {leeg}"},
        {"{naam}{naam}", {{"naam", "x"}}, "xx"},
        {"{naam}", {}, "{naam}"},
        {"", {{"naam", "x"}}, ""},
    };
    for (const auto& test : cases)
        EXPECT_EQ(fillAgreementPlaceholders(QString::fromUtf8(test.text), test.answers).toStdString(), test.filled) << test.text;
}

// The order is the language without its region ("en_GB" reads "en"), then "default", then "nl",
// then an empty text. Thus a value with French alone gives nothing in English. A plain string
// serves for any language, and a number or a missing value gives an empty text.
TEST(AgreementTexts, LocalisedFallbacks)
{
    const struct {
        const char* value;
        const char* language;
        const char* text;
    } cases[] = {
        {R"({"v": {"en": "English", "default": "Standaard"}})", "en_GB", "English"},
        {R"({"v": {"en": "English", "default": "Standaard"}})", "de", "Standaard"},
        {R"({"v": {"nl": "Nederlands"}})", "fr", "Nederlands"},
        {R"({"v": {"fr": "Français"}})", "en", ""},
        {R"({"v": "Gewoon"})", "ar", "Gewoon"},
        {R"({"v": 12})", "nl", ""},
        {R"({})", "nl", ""},
    };
    for (const auto& test : cases)
        EXPECT_EQ(localizedAgreementText(parsed(test.value).value("v"), test.language).toStdString(), test.text) << test.value;
}

// A link counts when it is a PNG data link, its base64 is well formed and the decoded bytes keep
// to the 1 MiB limit that also holds for signatures.
TEST(AgreementTexts, ImageLinks)
{
    const auto encoded = QString::fromLatin1(png(20).toBase64());
    EXPECT_EQ(agreementImageBytes(QJsonValue("data:image/png;base64," + encoded), "nl"), png(20));
    EXPECT_FALSE(agreementImageBytes(QJsonValue("data:image/jpeg;base64," + encoded), "nl"));
    // QByteArray's default decoding skips characters outside the base64 alphabet, so "!!" is
    // refused only where decoding is strict.
    EXPECT_FALSE(agreementImageBytes(QJsonValue("data:image/png;base64,!!" + encoded), "nl"));
    EXPECT_FALSE(agreementImageBytes(QJsonValue("data:image/png;base64," + QString::fromLatin1(png(1'048'577).toBase64())), "nl"));
}

TEST(BillingRecords, StoredPDFs)
{
    // Nine bytes, and already enough to be accepted: the rule looks at the start and the size, not
    // at the structure. The padding below subtracts these nine, so 6,291,447 spaces bring the
    // total to exactly 6 MiB.
    QByteArray pdf("%PDF-1.7\n");
    const struct {
        const char* what;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"a small PDF", pdf, true},
        {"6 MiB", pdf + QByteArray(6'291'456 - pdf.size(), ' '), true},
        {"6 MiB and a byte", pdf + QByteArray(6'291'457 - pdf.size(), ' '), false},
        {"%PDF without the dash", QByteArray("%PDF1.7\n"), false},
        {"nothing", QByteArray(), false},
        {"a PNG", png(20), false},
    };
    for (const auto& test : cases) EXPECT_EQ(isAcceptablePDF(test.bytes), test.accepted) << test.what;
}

// A link needs https, no user name or password, and a host that is the domain or ends in a dot and
// the domain, whatever its case. "eu.billing.korvane.test" passes; "evilbilling.korvane.test" ends
// in the same letters but lacks the dot. The domain's name in a path or query does not count.
TEST(BillingRecords, PortalLinks)
{
    const QString domain = "billing.korvane.test";
    const struct {
        const char* link;
        bool accepted;
    } cases[] = {
        {"https://billing.korvane.test/portal/k1", true},
        {"https://eu.billing.korvane.test/portal/k1", true},
        {"https://BILLING.korvane.TEST/x", true},
        {"http://billing.korvane.test/portal/k1", false},
        {"https://user@billing.korvane.test/portal", false},
        {"https://user:pw@billing.korvane.test/portal", false},
        {"https://billing.korvane.test.evil.example/portal", false},
        {"https://evilbilling.korvane.test/portal", false},
        {"https://evil.example/billing.korvane.test", false},
        {"https://evil.example/?u=https://billing.korvane.test", false},
        {"billing.korvane.test/portal", false},
        {"", false},
    };
    for (const auto& test : cases) EXPECT_EQ(billingPortalURL(test.link, domain).has_value(), test.accepted) << test.link;
    for (const auto* kind : {"portal", "invoices", "subscriptions"}) EXPECT_TRUE(isPortalKind(kind)) << kind;
    // Kinds are compared exactly: the singular forms and a capital letter are refused.
    for (const auto* kind : {"invoice", "subscription", "", "Portal"}) EXPECT_FALSE(isPortalKind(kind)) << kind;
}

TEST(BillingRecords, EntriesAndAttachments)
{
    // Five records give two. An empty and a missing id are dropped, and of the two records "a" the
    // first is kept, so n is 1 and not 3.
    const auto entries = billingEntries(parsed(R"({"v": [{"id": "a", "n": 1}, {"id": ""}, {"n": 2}, {"id": "a", "n": 3}, {"id": "b"}]})").value("v"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, "a");
    EXPECT_EQ(entries[0].data.value("n").toInt(), 1);
    EXPECT_EQ(entries[1].id, "b");
    // An element that is no object empties the whole list, even though the element before it is
    // usable.
    EXPECT_TRUE(billingEntries(parsed(R"({"v": [{"id": "a"}, 7]})").value("v")).empty());

    // "attachments" wins over "document_attachments" whenever it is a list of objects. A string or
    // a list holding a number does not count as one, and the second name is then used.
    const struct {
        const char* document;
        QStringList ids;
    } cases[] = {
        {R"({"attachments": [{"id": "1"}], "document_attachments": [{"id": "2"}]})", {"1"}},
        {R"({"attachments": "x", "document_attachments": [{"id": "2"}]})", {"2"}},
        {R"({"attachments": [1], "document_attachments": [{"id": "2"}]})", {"2"}},
        {R"({})", {}},
    };
    for (const auto& test : cases) {
        QStringList ids;
        for (const auto& attachment : agreementAttachments(parsed(test.document))) ids << attachment.value("id").toString();
        EXPECT_EQ(ids, test.ids) << test.document;
    }
    EXPECT_EQ(agreementDocumentTitle({"d1", parsed(R"({"reference": "Overeenkomst"})")}), "Overeenkomst");
    // A reference that is not text is passed over and the document's id serves as title.
    EXPECT_EQ(agreementDocumentTitle({"d1", parsed(R"({"reference": 4})")}), "d1");
}

} // namespace
} // namespace Korvane::Admin

namespace Korvane::Admin {
namespace {

// Titles are sought in the first product line (its product's title, then its description), then in
// the reference, and last in the id. A line total is price times amount less discount: 10.50 × 3 =
// 31.5, and 5 × 2 − 1.00 = 9.0. A missing amount counts as one, so a price of "2" gives 2.0.
TEST(BillingRecords, TitlesTotalsAndLines)
{
    const struct {
        const char* data;
        const char* title;
        // Empty and 0.0 differ. A stated total that can't be read, "12,10" with a comma, gives
        // none and does not fall back to the lines. Lines whose price is a JSON number instead of
        // text add nothing, which gives 0.0.
        std::optional<double> total;
    } cases[] = {
        {R"({"subscription_products": [{"product": {"title": "Licentie", "price": "10.50"}, "amount": "3"}], "reference": "R"})", "Licentie", 31.5},
        {R"({"details": [{"description": "Ondersteuning", "amount": "2", "discount": "1.00", "product": {"price": "5"}}]})", "Ondersteuning", 9.0},
        {R"({"subscription_products": [{"product": {"title": 4}, "description": "Omschrijving"}], "total_price_incl_tax": "12.10"})", "Omschrijving", 12.1},
        {R"({"reference": "Kwartaal", "total_price_incl_tax": "12,10", "details": [{"product": {"price": "5"}}]})", "Kwartaal", std::nullopt},
        {R"({"subscription_products": [{"product": {"price": 5}, "amount": 2}]})", "id-1", 0.0},
        {R"({"subscription_products": "x", "details": [{"description": "D", "product": {"price": "2"}}]})", "D", 2.0},
        {R"({})", "id-1", std::nullopt},
    };
    for (const auto& test : cases) {
        const auto data = parsed(test.data);
        EXPECT_EQ(billingEntryTitle(data, "id-1").toStdString(), test.title) << test.data;
        // Exact comparison of doubles holds here: 31.5, 9.0 and 2.0 are exact in binary, and 12.1
        // is read from its decimal text.
        EXPECT_EQ(billingEntryTotal(data), test.total) << test.data;
    }
    // The amount is shown as written and not parsed, so "60 x" survives; the numeric amount in the
    // next check gives none.
    EXPECT_EQ(productLineTexts(parsed(R"({"product": {"title": "Licentie"}, "amount": "60 x"})")),
              (std::pair<QString, std::optional<QString>>{"Licentie", QString("60 x")}));
    EXPECT_EQ(productLineTexts(parsed(R"({"product": {"title": 3}, "description": "D", "amount": 2})")),
              (std::pair<QString, std::optional<QString>>{"D", std::nullopt}));
}

// Decoding never fails as a whole: a field that can't be used is left empty and the others keep
// their values.
TEST(BillingRecords, ContractSnapshots)
{
    const auto details = NativeSubscriptionDetails::decode(parsed(R"({"soort": " Jaar ", "seats": 120.7, "sector": " vo ",
        "startdatum": "2025-08-01", "einddatum": "2025-2-01", "opgehaaldOp": "2025-09-01T08:30:00Z",
        "meldingen": ["geen-afspraak", 3, "onbekend", "sector-onbekend", "geen-afspraak"], "nietInCrm": true})"));
    // Surrounding blanks go and the kind is put in lower case before it is compared with the known
    // kinds.
    EXPECT_EQ(details.kind, "jaar");
    // The fraction is cut off, not rounded: 120.7 gives 120.
    EXPECT_EQ(details.seats, 120);
    EXPECT_EQ(details.sector, "vo");
    EXPECT_EQ(details.startDate, "2025-08-01");
    EXPECT_EQ(details.endDate, std::nullopt) << "not ten characters";
    ASSERT_TRUE(details.fetchedAt);
    EXPECT_EQ(details.fetchedAt->toUTC(), QDateTime(QDate(2025, 9, 1), QTime(8, 30), Qt::UTC));
    // The keys keep the order of the record, duplicates included. The number 3 and the unknown
    // "onbekend" are left out, and the flag nietInCrm adds its own key at the end.
    EXPECT_EQ(details.issueKeys(), (QStringList{"NATIVE_BILLING.CRM_ISSUES.GEEN_AFSPRAAK", "NATIVE_BILLING.CRM_ISSUES.SECTOR_ONBEKEND",
                                                "NATIVE_BILLING.CRM_ISSUES.GEEN_AFSPRAAK", "NATIVE_BILLING.CRM_ISSUES.NIET_IN_CRM"}));

    // Seats must be a JSON number from 0 up to the largest 32-bit signed integer; 2147483648 is
    // one too many. Text, a negative number and true give none, whereas 0 is a value of its own.
    // "week" is no known kind.
    const struct {
        const char* snapshot;
        std::optional<qint64> seats;
        std::optional<QString> kind;
    } cases[] = {
        {R"({"seats": "12", "soort": "week"})", std::nullopt, std::nullopt},
        {R"({"seats": -1})", std::nullopt, std::nullopt},
        {R"({"seats": 0, "soort": "TOVIN"})", 0, "tovin"},
        {R"({"seats": 2147483648})", std::nullopt, std::nullopt},
        {R"({"seats": true})", std::nullopt, std::nullopt},
    };
    for (const auto& test : cases) {
        const auto decoded = NativeSubscriptionDetails::decode(parsed(test.snapshot));
        EXPECT_EQ(decoded.seats, test.seats) << test.snapshot;
        EXPECT_EQ(decoded.kind, test.kind) << test.snapshot;
    }
    // Ten characters are not enough: "2025-02-30" has the right form but names no day.
    for (const auto* text : {"2025-03-01T00:00:00Z", "2025-3-1", "2025-02-30", ""}) EXPECT_FALSE(crmDate(text)) << text;
    EXPECT_EQ(crmDate("2024-02-29"), QDate(2024, 2, 29));
}

} // namespace
} // namespace Korvane::Admin
