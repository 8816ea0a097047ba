// The tenant editor's rules as tables: form decoding, the value and new-tenant rules, the status
// change check, the payload a save sends, the domains, retention defaults and e-learning modules.

#include "Korvane/Admin/Tenants/Model/TenantRecords.h"
#include "Korvane/Admin/Tenants/Setup/SetupRecords.h"
#include "DesktopCore/JSONValue.h"

#include "DesktopCore/Digest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// The label is the same text throughout because no test here reads it back. The closing empty
// braces leave options without a value, the state that JSON null decodes to, so a choice field
// from this helper has no choices until the test assigns some, as FieldValues does for plan.
TenantFormField field(std::string key, std::string kind, bool required = false, bool immutable = false)
{
    return {std::move(key), "LABEL", std::move(kind), required, immutable, {}};
}

// Only the id and the fields are set, and the other members keep their defaults. The id is not
// just a label: isValid and tenantPayload pick their form-specific steps by it, so a test that
// passes "limieten" or "abonnementen" gets other rules than one that passes "other".
TenantFormSchema form(std::string id, std::vector<TenantFormField> fields)
{
    TenantFormSchema schema;
    schema.id = std::move(id);
    schema.fields = std::move(fields);
    return schema;
}

// The defaults for env and schema are the pair under which tenantStatusChangeAllowed says yes. A
// case that wants a refusal for one of them overrides just that argument and leaves the rest
// matching.
Record tenantMeta(std::string locale, std::string status, std::string env = "production", std::string schema = "tenant")
{
    return {{"locale", AnyValue(std::move(locale))}, {"status", AnyValue(std::move(status))},
            {"env", AnyValue(std::move(env))}, {"schema", AnyValue(std::move(schema))}};
}

// Decoding is all or nothing: one form or field with a missing or wrongly typed key empties the
// entire result instead of dropping that entry. An unknown kind is the exception, since it is
// still text and therefore well formed.
TEST(TenantForms, DecodeOnlyWholeLists)
{
    // The three fields of the first form carry the three shapes of options: null, an empty list
    // and a filled list. The second form has no fields at all, which is also accepted.
    const std::string good = R"([{"id":"tenants","title":"T","schema":"tenant","database":"global","superOnly":false,
        "fields":[{"key":"titel","label":"L","kind":"text","required":true,"immutable":false,"options":null},
                  {"key":"plan","label":"L","kind":"choice","required":false,"immutable":false,"options":[]},
                  {"key":"x","label":"L","kind":"colour","required":false,"immutable":true,
                   "options":[{"value":"a","label":"A"}]}]},
        {"id":"limieten","title":"T","schema":"limieten","database":"tenant","superOnly":true,"fields":[]}])";
    const auto forms = decodeTenantForms(good);
    // A fatal check, because the lines below index into both forms and would read past the end of
    // a shorter list.
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_FALSE(forms[0].fields[0].options) << "null options are no options";
    EXPECT_EQ(forms[0].fields[2].kind, "colour") << "an unknown kind is kept";
    EXPECT_TRUE(forms[0].fields[2].immutable);
    ASSERT_TRUE(forms[0].fields[2].options);
    EXPECT_EQ(forms[0].fields[2].options->size(), 1u);
    EXPECT_TRUE(forms[1].superOnly);
    // The lookup goes by id and answers with a pointer, so an id that is not in the list comes
    // back as null and a caller has to test for that before using the form.
    ASSERT_NE(tenantForm(forms, "limieten"), nullptr);
    EXPECT_EQ(tenantForm(forms, "nope"), nullptr);

    struct Case {
        const char* name;
        std::string json;
    };
    // In the first case form "a" is complete and only form "b" has the broken field, so an empty
    // result proves that a good form is not kept beside a bad one. Text that is no JSON at all
    // also ends in an empty list rather than an exception.
    const std::vector<Case> bad = {
        {"a field without immutable",
         R"([{"id":"a","title":"T","schema":"s","database":"d","superOnly":false,"fields":[]},
             {"id":"b","title":"T","schema":"s","database":"d","superOnly":false,
              "fields":[{"key":"k","label":"L","kind":"text","required":true}]}])"},
        {"superOnly as text", R"([{"id":"a","title":"T","schema":"s","database":"d","superOnly":"no","fields":[]}])"},
        {"no database", R"([{"id":"a","title":"T","schema":"s","superOnly":false,"fields":[]}])"},
        {"an option without label",
         R"([{"id":"a","title":"T","schema":"s","database":"d","superOnly":false,
              "fields":[{"key":"k","label":"L","kind":"choice","required":true,"immutable":false,"options":[{"value":"v"}]}]}])"},
        {"options as a map",
         R"([{"id":"a","title":"T","schema":"s","database":"d","superOnly":false,
              "fields":[{"key":"k","label":"L","kind":"choice","required":true,"immutable":false,"options":{}}]}])"},
        {"not a list", R"({"id":"a"})"},
        {"not JSON", "[{"},
    };
    for (const auto& c : bad) EXPECT_TRUE(decodeTenantForms(c.json).empty()) << c.name;
}

// A key that is absent and a key that is null both give no value, while an empty list gives a
// value that holds nothing. The order of the options is kept, which matters because
// tenantStartValues starts a new record at the first one.
TEST(TenantForms, NullMissingAndEmptyOptionsAreToldApart)
{
    struct Case {
        const char* name;
        const char* options;
        std::optional<std::vector<std::string>> values;
    };
    const std::vector<Case> cases{
        {"missing", "", std::nullopt},
        {"null", R"(,"options":null)", std::nullopt},
        {"an empty list", R"(,"options":[])", std::vector<std::string>{}},
        {"two options in order", R"(,"options":[{"value":"plus","label":"P"},{"value":"basis","label":"B"}])",
         std::vector<std::string>{"plus", "basis"}},
    };
    // Each fragment is spliced in directly behind the immutable flag, so it brings its own leading
    // comma. The empty fragment thereby leaves the key out of the JSON altogether.
    for (const auto& test : cases) {
        const auto json = std::string(R"([{"id":"a","title":"T","schema":"s","database":"d","superOnly":false,
            "fields":[{"key":"plan","label":"L","kind":"choice","required":false,"immutable":false)") +
                          test.options + "}]}]";
        const auto forms = decodeTenantForms(json);
        ASSERT_EQ(forms.size(), 1u) << test.name;
        const auto& options = forms[0].fields.at(0).options;
        EXPECT_EQ(options.has_value(), test.values.has_value()) << test.name;
        // The comparison above does not stop the test when it fails, so this guard keeps the loop
        // below from dereferencing an optional without a value. It also ends the cases where none
        // is expected.
        if (!options || !test.values) continue;
        std::vector<std::string> values;
        for (const auto& option : *options)
            values.push_back(option.value);
        EXPECT_EQ(values, *test.values) << test.name;
    }
}

// The fallback from titel to tenant depends on the type, not on the content. An empty titel is
// still text and is shown as it is, the number 3 is passed over for the tenant, and when neither
// is text the title is empty.
TEST(TenantForms, TitleAndNewDocumentID)
{
    struct Case {
        const char* name;
        Record data;
        std::string title;
    };
    const std::vector<Case> cases{
        {"the titel", {{"titel", AnyValue("Acme School")}, {"tenant", AnyValue("acme")}}, "Acme School"},
        {"an empty titel stays", {{"titel", AnyValue("")}, {"tenant", AnyValue("acme")}}, ""},
        {"a titel that is no text gives the tenant", {{"titel", AnyValue(3)}, {"tenant", AnyValue("acme")}}, "acme"},
        {"no titel gives the tenant", {{"tenant", AnyValue("acme")}}, "acme"},
        {"a tenant that is no text either", {{"titel", AnyValue(true)}, {"tenant", AnyValue(7)}}, ""},
        {"neither", {}, ""},
    };
    for (const auto& test : cases)
        EXPECT_EQ((NativeTenantRecord{"doc", test.data}.title()), test.title) << test.name;
    // What `printf %s native-tenant:acme-school | openssl dgst -sha256` gives.
    EXPECT_EQ(newTenantDocumentID("acme-school"), "68f92c22c8fa24176a82c0a33139235589f719840263e2be36430f5517b01b78");
}

// Covers the value rules that hold whatever the form is: required text must contain something
// besides white space, a number may be left empty, and a choice must be in the field's own list.
// The id "other" is used so that no form-specific step joins in.
TEST(TenantRules, FieldValues)
{
    // plan receives two options, while leeg in the schema below stays without any. That separates
    // a value that is not listed from a field that has nothing to list.
    auto choice = field("plan", "choice");
    choice.options = {{"basis", "B"}, {"plus", "P"}};
    const auto schema = form("other", {field("naam", "text", true), field("aantal", "number"), choice,
                                       field("leeg", "choice"), field("actief", "boolean", true)});
    struct Case {
        const char* name;
        Record values;
        bool valid;
    };
    // This record is valid by itself: naam is the only required text, and actief may be absent
    // although it is required, since a missing Boolean does not fail the form. A case that adds
    // one value to it therefore tests that value alone.
    const Record base{{"naam", AnyValue("x")}};
    // Works on a copy of base, so the cases do not influence one another, and an existing key
    // would be overwritten.
    const auto with = [&](std::string key, AnyValue value) {
        auto values = base;
        values[key] = std::move(value);
        return values;
    };
    // A number is an optional sign followed by digits, with a value of zero or more, so "-0"
    // passes as zero and "-3" does not. Numbers are not trimmed, unlike required text, so " 3" is
    // refused. The twenty-digit case, 12345678901234567890, lies above 9223372036854775807, the
    // largest signed 64-bit value, and is refused rather than wrapped.
    const std::vector<Case> cases = {
        {"required boolean absent", base, true},
        {"required text blank", {{"naam", AnyValue("  \n")}}, false},
        {"required text of no-break and em spaces", {{"naam", AnyValue("\u00a0\u2003\u2028")}}, false},
        {"required text not text", {{"naam", AnyValue(4)}}, false},
        {"empty number", with("aantal", ""), true},
        {"plus three", with("aantal", "+3"), true},
        {"negative zero", with("aantal", "-0"), true},
        {"minus three", with("aantal", "-3"), false},
        {"decimal", with("aantal", "1.5"), false},
        {"12a", with("aantal", "12a"), false},
        {"leading space", with("aantal", " 3"), false},
        {"sign alone", with("aantal", "+"), false},
        {"twenty digits", with("aantal", "12345678901234567890"), false},
        {"listed choice", with("plan", "plus"), true},
        {"unlisted choice", with("plan", "gold"), false},
        {"choice without options", with("leeg", "x"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(schema.isValid(c.values), c.valid) << c.name;
}

// The same isValid runs an extra step for certain form ids, on top of the checks per field. These
// steps read keys straight from the values, also keys for which the form declares no field.
TEST(TenantRules, FormSpecificSteps)
{
    // Only the image limit is declared as a field. The empty chat limit can therefore be refused
    // by the hard-limit step alone, while "-5" for the images is refused by the number rule of
    // this field.
    const auto limits = form("limieten", {field("aantalBeeldenHard", "number")});
    const auto terms = form("abonnementen", {});
    const auto tenants = form("tenants", {});
    // The schema is held by reference, so the three forms above must outlive the list of cases. A
    // form built inside the table would be destroyed once the list is made and leave a dangling
    // reference.
    struct Case {
        const char* name;
        const TenantFormSchema& schema;
        Record values;
        bool valid;
    };
    // The hard-limit amounts count only while heeftHardeLimiet is true, and then both must be
    // filled in. The terms must be a real Boolean true, so the text "true" is not enough. The
    // broker is refused only for the exact lower-case "default", and only when it is switched on.
    const std::vector<Case> cases = {
        {"hard limits off", limits, {{"heeftHardeLimiet", AnyValue(false)}}, true},
        {"hard limit with both", limits,
         {{"heeftHardeLimiet", AnyValue(true)}, {"aantalBeeldenHard", AnyValue("5")}, {"aantalChatberichtenHard", AnyValue("9")}}, true},
        {"hard chat limit empty", limits,
         {{"heeftHardeLimiet", AnyValue(true)}, {"aantalBeeldenHard", AnyValue("5")}, {"aantalChatberichtenHard", AnyValue("")}}, false},
        {"negative hard limit as a number field", limits,
         {{"heeftHardeLimiet", AnyValue(true)}, {"aantalBeeldenHard", AnyValue("-5")}, {"aantalChatberichtenHard", AnyValue("9")}}, false},
        {"terms not accepted", terms, {}, false},
        {"terms as text", terms, {{"acceptatieAlgemeneVoorwaarden", AnyValue("true")}}, false},
        {"terms accepted", terms, {{"acceptatieAlgemeneVoorwaarden", AnyValue(true)}}, true},
        {"broker for default", tenants, {{"identityBroker", AnyValue(true)}, {"tenantId", AnyValue("default")}}, false},
        {"broker for Default", tenants, {{"identityBroker", AnyValue(true)}, {"tenantId", AnyValue("Default")}}, true},
        {"broker off for default", tenants, {{"identityBroker", AnyValue(false)}, {"tenantId", AnyValue("default")}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.schema.isValid(c.values), c.valid) << c.name;

    // A negative hard limit passes the hard-limit step itself; only a number field with its key refuses it.
    const auto plainLimits = form("limieten", {});
    EXPECT_TRUE(plainLimits.isValid({{"heeftHardeLimiet", AnyValue(true)},
                                              {"aantalBeeldenHard", AnyValue("-5")},
                                              {"aantalChatberichtenHard", AnyValue("9")}}));
}

// The tenant name and the tenant id follow different rules, and neither is trimmed first. The name
// is stricter: lower case, a letter in front, no hyphen at the end. The id may hold capitals, but
// no underscore.
TEST(TenantRules, NewTenantNames)
{
    struct Case {
        std::string tenant;
        std::string tenantID;
        bool valid;
    };
    // The bounds are tried from both sides. A name of 4 characters passes and one of 3 does not;
    // "a" plus 62 letters makes 63 and passes, while 64 is refused. An id may run to 128
    // characters, 129 is one too many, and an empty one is refused. The word "default" is reserved
    // in both places.
    const std::vector<Case> cases = {
        {"acme", "acme-1", true},
        {"acme-school", "ACME-school-2", true},
        {"a" + std::string(62, 'b'), "x", true},
        {"a" + std::string(63, 'b'), "x", false},
        {"default", "x", false},
        {"abc", "x", false},
        {"Acme", "x", false},
        {"ab1", "x", false},
        {"acme-", "x", false},
        {"1acme", "x", false},
        {"ac_me", "x", false},
        {"acme", "default", false},
        {"acme", std::string(128, 'x'), true},
        {"acme", std::string(129, 'x'), false},
        {"acme", "a_b", false},
        {"acme", "", false},
        {" acme", "x", false},
    };
    // The title is the same valid text in each of these cases, so the outcome depends on the two
    // names alone. The checks after the loop then hold the names valid and vary the title, and
    // last the type of the id.
    for (const auto& c : cases)
        EXPECT_EQ(isNewTenantValid({{"tenant", AnyValue(c.tenant)}, {"tenantId", AnyValue(c.tenantID)}, {"titel", AnyValue("Acme")}}),
                  c.valid)
            << c.tenant << " / " << c.tenantID;
    EXPECT_FALSE(isNewTenantValid({{"tenant", AnyValue("acme")}, {"tenantId", AnyValue("x")}, {"titel", AnyValue("  ")}}));
    EXPECT_FALSE(isNewTenantValid({{"tenant", AnyValue("acme")}, {"tenantId", AnyValue("x")}, {"titel", AnyValue("\u3000")}}))
        << "an ideographic space is white space";
    EXPECT_FALSE(isNewTenantValid({{"tenant", AnyValue("acme")}, {"tenantId", AnyValue("x")}}));
    // A number is not turned into text: a tenantId of 5 is refused, although "5" has the length
    // and the characters that an id may have.
    EXPECT_FALSE(isNewTenantValid({{"tenant", AnyValue("acme")}, {"tenantId", AnyValue(5)}, {"titel", AnyValue("A")}}));
}

// The broker field disappears only when tenantId is text and exactly "default". An absent id, a
// number or a longer word such as "defaults" leaves it visible. This agrees with isValid, which
// refuses an enabled broker for that same id.
TEST(TenantRules, IdentityBrokerVisibility)
{
    const auto broker = field("identityBroker", "boolean");
    EXPECT_TRUE(broker.isShown({}));
    EXPECT_TRUE(broker.isShown({{"tenantId", AnyValue(1)}}));
    EXPECT_FALSE(broker.isShown({{"tenantId", AnyValue("default")}}));
    EXPECT_TRUE(broker.isShown({{"tenantId", AnyValue("defaults")}}));
    // The same tenantId does not hide titel, so the rule looks at the field's key and not just at
    // the record.
    EXPECT_TRUE(field("titel", "text").isShown({{"tenantId", AnyValue("default")}}));
}

// The check sets the record as now stored beside the record the user acted on, and lets the change
// through only if tenant, tenantId and the metadata still agree. That stops an action based on an
// outdated screen from changing a document that has moved on.
TEST(TenantRules, StatusChangeOnlyOnTheDocumentActedOn)
{
    // The acted record stands at review, a status from which the change is allowed. It also serves
    // most cases unchanged, so what makes those fail is found in the stored record or in the id.
    const Record acted{{"tenant", AnyValue("acme")}, {"tenantId", AnyValue("t1")}, {"_fl_meta_", AnyValue(tenantMeta("acme", "review"))}};
    // Builds a fresh record equal to acted and lets the case alter it, so a refusal can be traced
    // to that one alteration. The parameter is generic because each lambda has a type of its own.
    const auto stored = [&](auto change) {
        Record data{{"tenant", AnyValue("acme")}, {"tenantId", AnyValue("t1")}, {"_fl_meta_", AnyValue(tenantMeta("acme", "review"))}};
        change(data);
        return data;
    };
    const auto same = [](Record&) {};
    struct Case {
        const char* name;
        Record stored;
        std::string id;
        Record acted;
        bool allowed;
    };
    // In the draft case both records say draft, so they agree with each other and the refusal
    // comes from the status itself. The other metadata cases change only the stored side, as does
    // the one for a record without metadata.
    const std::vector<Case> cases = {
        {"unchanged", stored(same), "doc", acted, true},
        {"no id", stored(same), "", acted, false},
        {"renamed", stored([](Record& d) { d["tenant"] = AnyValue("other"); }), "doc", acted, false},
        {"other tenant id", stored([](Record& d) { d["tenantId"] = AnyValue("t2"); }), "doc", acted, false},
        {"tenant id gone", stored([](Record& d) { d.erase("tenantId"); }), "doc", acted, false},
        {"published elsewhere", stored([](Record& d) { d["_fl_meta_"] = AnyValue(tenantMeta("acme", "publish")); }), "doc", acted, false},
        {"draft", stored([](Record& d) { d["_fl_meta_"] = AnyValue(tenantMeta("acme", "draft")); }), "doc",
         Record{{"tenant", AnyValue("acme")}, {"tenantId", AnyValue("t1")}, {"_fl_meta_", AnyValue(tenantMeta("acme", "draft"))}}, false},
        {"staging", stored([](Record& d) { d["_fl_meta_"] = AnyValue(tenantMeta("acme", "review", "staging")); }), "doc", acted, false},
        {"other schema", stored([](Record& d) { d["_fl_meta_"] = AnyValue(tenantMeta("acme", "review", "production", "x")); }), "doc", acted, false},
        {"other locale", stored([](Record& d) { d["_fl_meta_"] = AnyValue(tenantMeta("else", "review")); }), "doc", acted, false},
        {"no meta", stored([](Record& d) { d.erase("_fl_meta_"); }), "doc", acted, false},
    };
    for (const auto& c : cases) EXPECT_EQ(tenantStatusChangeAllowed(c.stored, c.id, c.acted), c.allowed) << c.name;

    // A tenantId that is absent on both sides counts as equal, so the change is allowed. Absent on
    // the stored side alone, as in the table above, it counts as a difference.
    Record withoutID = acted;
    withoutID.erase("tenantId");
    EXPECT_TRUE(tenantStatusChangeAllowed(stored([](Record& d) { d.erase("tenantId"); }), "doc", withoutID));
}

// Two readers of reference lists with opposite attitudes. tenantCustomerIDs gives an id only if
// the entire list is right, whereas updatedSubscriptionReferences leaves entries it does not
// recognise where they are.
TEST(TenantRules, CustomersAndSubscriptionReferences)
{
    // Builds the stored shape of a reference, a map with the document id and its collection. The
    // comparison at the end of this test depends on updatedSubscriptionReferences writing exactly
    // these two keys.
    const auto ref = [](std::string id, std::string collection) {
        return AnyValue::map({{"docId", std::move(id)}, {"collection", std::move(collection)}});
    };
    // One rule for the console's records and the billing screens alike.
    const struct {
        const char* what;
        Record record;
        std::optional<std::string> customer;
    } cases[] = {
        {"one customer", {{"klant", AnyValue::array({ref("k1", "klanten")})}}, "k1"},
        {"two", {{"klant", AnyValue::array({ref("k1", "klanten"), ref("k2", "klanten")})}}, std::nullopt},
        {"another collection", {{"klant", AnyValue::array({ref("k1", "other")})}}, std::nullopt},
        {"a path", {{"klant", AnyValue::array({ref("a/b", "klanten")})}}, std::nullopt},
        {"an empty id", {{"klant", AnyValue::array({ref("", "klanten")})}}, std::nullopt},
        {"a map, not a list", {{"klant", ref("k1", "klanten")}}, std::nullopt},
        {"a number beside it", {{"klant", AnyValue::array({ref("k1", "klanten"), AnyValue(3)})}}, std::nullopt},
        {"a number alone", {{"klant", AnyValue::array({AnyValue(3)})}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    // Despite its plural name the function returns at most one id. The list must hold exactly one
    // reference, to the collection klanten, with an id that is not empty and has no slash. A stray
    // element is not skipped: k1 with the number 3 beside it gives nothing.
    for (const auto& c : cases) EXPECT_EQ(tenantCustomerIDs(c.record), c.customer) << c.what;

    // Three shapes in one list: a full reference, a map that has its id under "id", and a bare
    // text that names no document in either form.
    const AnyValue::Array refs = {ref("s1", "abonnementen"), AnyValue::map({{"id", AnyValue("s2")}}), AnyValue("loose")};
    // Taking out s1 leaves the map and the loose text, so 3 becomes 2. An entry that cannot be
    // read as a reference survives the update.
    const auto without = updatedSubscriptionReferences(refs, "s1", false);
    ASSERT_EQ(without.size(), 2u);
    // The map {"id": "s2"} is recognised as s2 although it has no docId. It is removed first and a
    // full reference is appended, so the count goes from 3 to 2 and back to 3, and an existing
    // link is not doubled.
    const auto with = updatedSubscriptionReferences(refs, "s2", true);
    ASSERT_EQ(with.size(), 3u) << "s2 removed, then added once at the end";
    EXPECT_EQ(with.back(), ref("s2", "abonnementen"));
}

// The form shared by the editor tests, with a field of each kind they use. Only tenant and
// tenantId are immutable. The domains are deliberately no field here: they live in the state's own
// list and reach the payload under the key domeinen.
TenantFormSchema tenantsForm()
{
    auto plan = field("plan", "choice");
    plan.options = {{"basis", "B"}, {"plus", "P"}};
    return form("tenants",
                {field("tenant", "text", true, true), field("tenantId", "text", true, true),
                 field("titel", "text", true), field("identityBroker", "boolean"), field("google", "provider"),
                 field("microsoft", "provider"), field("aantalBeelden", "number"),
                 field("aantalChatberichten", "number"), field("maxScholen", "number"), field("emails", "list"),
                 field("klant", "customer"), plan, field("openAi", "secret")});
}

// Start values are in the shape the inputs edit, not the shape that is stored: numbers and lists
// become text and a provider becomes a Boolean. tenantPayload makes the way back when saving.
TEST(TenantEditor, StartValues)
{
    // With an empty record and creating set, the fallbacks show. The two monthly amounts have
    // defaults of their own, given as text because the user types in them, while maxScholen has
    // none and starts empty.
    const auto created = tenantStartValues(tenantsForm(), {}, true);
    EXPECT_EQ(created.at("identityBroker"), AnyValue(true));
    EXPECT_EQ(created.at("aantalBeelden"), AnyValue("20"));
    EXPECT_EQ(created.at("aantalChatberichten"), AnyValue("200"));
    EXPECT_EQ(created.at("maxScholen"), AnyValue(""));
    EXPECT_EQ(created.at("plan"), AnyValue("basis")) << "a choice starts at its first option";
    EXPECT_EQ(created.at("google"), AnyValue(false));

    // Several stored values have the wrong type on purpose. "yes" is no Boolean and "5" is no
    // number, and neither is converted: the first becomes false and the second gives way to the
    // default of 20. The real number 12 is turned into the text "12".
    const Record stored{{"identityBroker", AnyValue("yes")},
                        {"inlogMethodes", AnyValue::array({AnyValue("microsoft")})},
                        {"aantalBeelden", AnyValue("5")},
                        {"maxScholen", AnyValue(12)},
                        {"emails", AnyValue::array({AnyValue("a@x.nl"), AnyValue("b@x.nl")})},
                        {"klant", AnyValue::array({AnyValue::map({{"docId", AnyValue("k1")}, {"collection", AnyValue("klanten")}})})},
                        {"plan", AnyValue("")}};
    const auto loaded = tenantStartValues(tenantsForm(), stored, false);
    EXPECT_EQ(loaded.at("identityBroker"), AnyValue(false)) << "not a Boolean, not creating";
    // The provider fields have no stored key of their own. Each is true when its name occurs in
    // the list inlogMethodes, so microsoft is on and google is off for this record.
    EXPECT_EQ(loaded.at("microsoft"), AnyValue(true));
    EXPECT_EQ(loaded.at("google"), AnyValue(false));
    EXPECT_EQ(loaded.at("aantalBeelden"), AnyValue("20")) << "a text where a number belongs";
    EXPECT_EQ(loaded.at("maxScholen"), AnyValue("12"));
    EXPECT_EQ(loaded.at("emails"), AnyValue("a@x.nl, b@x.nl"));
    EXPECT_EQ(loaded.at("klant"), AnyValue("k1"));
    EXPECT_EQ(loaded.at("plan"), AnyValue("")) << "a stored empty text stays";
    // One entry that is not text makes the whole list unusable, so the field starts empty instead
    // of showing only "a".
    EXPECT_EQ(tenantStartValues(tenantsForm(), {{"emails", AnyValue::array({AnyValue("a"), AnyValue(1)})}}, false).at("emails"),
              AnyValue(""));
}

// A payload for an existing record contains what was touched, converted back from the edited text
// by the kind of each field. Being in values is not enough; the key must also be in dirty, and an
// immutable field stays out even then.
TEST(TenantEditor, PayloadByKind)
{
    TenantEditorState state;
    state.hasOriginal = true;
    // The addresses are split at commas, trimmed of wide and no-break spaces as well, and stripped
    // of blanks. Duplicates are found without regard to case, beyond ASCII too, and the first
    // spelling wins: "A" falls to the earlier "a", and the small a with umlaut to the earlier
    // capital, which leaves five.
    state.values = {{"maxScholen", AnyValue("+7")},
                    {"aantalBeelden", AnyValue("12a")},
                    {"aantalChatberichten", AnyValue("-3")},
                    {"emails", AnyValue("a, b,, A ,c,\u00C4, \u00E4,\u00A0d\u00A0,\u2003")},
                    {"klant", AnyValue("k1")},
                    {"google", AnyValue(true)},
                    {"microsoft", AnyValue(false)},
                    {"tenant", AnyValue("changed")},
                    {"titel", AnyValue("Acme")},
                    {"openAi", AnyValue("sk-1")}};
    // Only microsoft is marked, not google, yet the two are stored in one list. Touching either
    // therefore sends inlogMethodes in full from the current values, which here is google alone.
    state.dirty = {"maxScholen", "aantalBeelden", "aantalChatberichten", "emails", "klant", "microsoft",
                   "tenant",     "titel"};
    // The conversion checks only that the text is a whole number. "+7" becomes 7 and "-3" becomes
    // -3, although isValid refuses a negative amount, so tenantEditorCanSave has to be asked
    // before a payload is sent.
    const auto payload = tenantPayload(tenantsForm(), state);
    const Record expected{{"maxScholen", AnyValue(7)},
                          {"aantalChatberichten", AnyValue(-3)},
                          {"emails", AnyValue::array({AnyValue("a"), AnyValue("b"), AnyValue("c"), AnyValue("\u00C4"), AnyValue("d")})},
                          {"klant", AnyValue::array({AnyValue::map({{"docId", AnyValue("k1")}, {"collection", AnyValue("klanten")}})})},
                          {"inlogMethodes", AnyValue::array({AnyValue("google")})},
                          {"titel", AnyValue("Acme")}};
    EXPECT_EQ(payload, expected) << "12a sends nothing, the immutable name and the untouched secret stay out";

    // A field that was emptied and marked is sent as an empty list. Leaving it out would be the
    // same as not having touched it, and the stored customer or addresses could not be cleared.
    state.values["klant"] = AnyValue("");
    state.values["emails"] = AnyValue("");
    state.dirty = {"klant", "emails", "domeinen"};
    const auto cleared = tenantPayload(tenantsForm(), state);
    EXPECT_EQ(cleared.at("klant"), AnyValue(AnyValue::Array{}));
    EXPECT_EQ(cleared.at("emails"), AnyValue(AnyValue::Array{}));
    // The state's domains were never filled, so the mark alone is enough to send the empty list.
    EXPECT_EQ(cleared.at("domeinen"), AnyValue(AnyValue::Array{}));
}

// Creating replaces the dirty rule: nothing is marked here, yet the start values are sent. An
// empty number is still left out, so maxScholen is absent while the text "20" goes out as the
// number 20.
TEST(TenantEditor, PayloadOfNewRecordsAndLists)
{
    TenantEditorState created;
    created.creating = true;
    created.values = tenantStartValues(tenantsForm(), {}, true);
    const auto payload = tenantPayload(tenantsForm(), created);
    EXPECT_TRUE(payload.contains("tenant")) << "immutable fields are sent on creation";
    EXPECT_EQ(payload.at("domeinen"), AnyValue(AnyValue::Array{})) << "a new tenant always sends its domains";
    EXPECT_EQ(payload.at("aantalBeelden"), AnyValue(20));
    EXPECT_FALSE(payload.contains("maxScholen"));

    // The counterpart of the new record: with an original and no marks, the domains stay out of
    // the payload.
    TenantEditorState stored;
    stored.hasOriginal = true;
    EXPECT_FALSE(tenantPayload(tenantsForm(), stored).contains("domeinen"));
    // The form id decides which part of the state is sent, so the same state can serve several
    // forms. For dataRetentie the rows go along without any mark. The key function repeats one
    // key, which does no harm because the rows are only compared as a whole.
    stored.retention = retentionRows({}, [] { return std::string("k"); });
    EXPECT_EQ(tenantPayload(form("dataRetentie", {}), stored).at("bewaartermijn"), AnyValue(stored.retention))
        << "retention is always sent";

    // The config starts without a list of schools. setModuleSchool writes only to the newer map
    // and marks only that one, so the older on/off map does not go along with a change that did
    // not touch it.
    stored.courseConfigs = {{"m1", AnyValue::map({{"enabled", AnyValue(true)}})}};
    setModuleSchool(stored, true, "s2", "m1");
    const auto courses = tenantPayload(form("abonnementen", {}), stored);
    EXPECT_TRUE(courses.contains("eLearningModuleConfigs"));
    EXPECT_FALSE(courses.contains("eLearningModules")) << "only the schools changed";
}

// tenantEditorCanSave combines the form rules, the new-tenant rules and the question whether there
// is anything to save. The last applies to existing records only.
TEST(TenantEditor, SaveRefusals)
{
    TenantEditorState created;
    created.creating = true;
    created.values = tenantStartValues(tenantsForm(), {}, true);
    // The start values leave these three required texts empty, so they must be filled in before a
    // new tenant can pass at all.
    created.values["tenant"] = AnyValue("acme-school");
    created.values["tenantId"] = AnyValue("acme-1");
    created.values["titel"] = AnyValue("Acme");
    EXPECT_TRUE(tenantEditorCanSave(tenantsForm(), created, false)) << "a new tenant needs no edit";
    // The state is the one just accepted, so it is the last argument that refuses: when that is
    // true, valid values do not help.
    EXPECT_FALSE(tenantEditorCanSave(tenantsForm(), created, true));

    struct Case {
        const char* name;
        std::string key;
        AnyValue value;
    };
    // The two cases reach different rules. "Acme" satisfies the form, which only asks for some
    // text, and fails the new-tenant name rule; "12a" fails the number rule of the form itself.
    const std::vector<Case> cases = {
        {"a bad name", "tenant", AnyValue("Acme")},
        {"12a in a number", "maxScholen", AnyValue("12a")},
    };
    for (const auto& c : cases) {
        // A copy per case, so that the bad name of the first case does not also make the second
        // one fail.
        auto state = created;
        state.values[c.key] = c.value;
        EXPECT_FALSE(tenantEditorCanSave(tenantsForm(), state, false)) << c.name;
    }

    TenantEditorState stored;
    stored.hasOriginal = true;
    stored.values = tenantStartValues(tenantsForm(), {{"titel", AnyValue("Acme")}, {"tenant", AnyValue("acme")}, {"tenantId", AnyValue("t")}}, false);
    EXPECT_FALSE(tenantEditorCanSave(tenantsForm(), stored, false)) << "nothing changed";
    // The value of titel is not altered, only marked. The mark counts as the change; the editor
    // does not compare the values with the original.
    stored.dirty.insert("titel");
    EXPECT_TRUE(tenantEditorCanSave(tenantsForm(), stored, false));
}

// The domain rows are the organisation's own: whatever is typed, in whatever case or repeated, is
// saved as it stands.
TEST(TenantEditor, DomainsAreSavedAsTyped)
{
    // A new and an existing record are prepared, because they send their domains for different
    // reasons: the new one always does, the existing one only through the mark set below.
    TenantEditorState created;
    created.creating = true;
    created.values = tenantStartValues(tenantsForm(), {}, true);
    created.values["tenant"] = AnyValue("acme-school");
    created.values["tenantId"] = AnyValue("acme-1");
    created.values["titel"] = AnyValue("Acme");
    TenantEditorState stored;
    stored.hasOriginal = true;
    stored.values = tenantStartValues(tenantsForm(), {{"titel", AnyValue("Acme")}, {"tenant", AnyValue("acme")}, {"tenantId", AnyValue("t")}}, false);
    stored.dirty.insert("domeinen");
    // Takes a value of any type instead of a text, so that a row can also hold the number 3.
    const auto row = [](AnyValue domain) {
        return AnyValue::map({{"uniqueKey", AnyValue("k")}, {"domein", std::move(domain)}, {"accountType", AnyValue("medewerker")},
                              {"schoolId", AnyValue("")}});
    };
    const struct {
        const char* name;
        AnyValue::Array domains;
    } cases[] = {
        {"none", {}},
        {"empty", {row(AnyValue(""))}},
        {"without a dot", {row(AnyValue("acme"))}},
        {"upper case", {row(AnyValue("Acme.nl"))}},
        {"with at and a space", {row(AnyValue("@acme .nl"))}},
        {"twice", {row(AnyValue("acme.nl")), row(AnyValue("acme.nl"))}},
        {"not text", {row(AnyValue(3))}},
    };
    for (const auto& c : cases) {
        // Each state is taken as a copy. The elements of the braced list are constant, and the
        // prepared states must stay without domains for the next case.
        for (auto state : {created, stored}) {
            state.domains = c.domains;
            EXPECT_TRUE(tenantEditorCanSave(tenantsForm(), state, false)) << c.name << (state.creating ? " (new)" : "");
            EXPECT_EQ(tenantPayload(tenantsForm(), state).at("domeinen"), AnyValue(c.domains)) << c.name;
        }
    }
}

// With no stored rules the editor gets one row per collection, in a fixed order. The periods are
// months written as text, apart from "summer": 96 stands for eight years, and "12" carries the
// label for one year.
TEST(TenantEditor, RetentionDefaults)
{
    // The counter shows how the key function is used: once per row and in row order, so the seven
    // rows get k0 to k6. A second call for a row would shift the numbers and fail the check in the
    // loop.
    int next = 0;
    const auto rows = retentionRows({}, [&] { return "k" + std::to_string(next++); });
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"chats", "3"},       {"chatberichten", "3"}, {"lesgroepen", "summer"}, {"groepen", "summer"},
        {"leerlingen", "96"}, {"medewerkers", "96"},  {"bestanden", "3"}};
    // Fatal, since the loop takes its upper limit from rows and uses it to index expected.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(*rows[i]["collectie"]->stringValue(), expected[i].first);
        EXPECT_EQ(retentionPeriodOf(rows[i]), expected[i].second);
        EXPECT_EQ(*rows[i]["uniqueKey"]->stringValue(), "k" + std::to_string(i));
    }
    // Stored rules come back untouched. The six other collections are not filled in, and the rule
    // gets no unique key although a key function is passed.
    const AnyValue::Array storedRules = {AnyValue::map({{"collectie", AnyValue("chats")}})};
    const auto kept = retentionRows({{"bewaartermijn", AnyValue(storedRules)}}, [] { return std::string(); });
    EXPECT_EQ(kept, storedRules);
    // The default is applied on reading and not written into the rule, which is why kept can still
    // equal storedRules.
    EXPECT_EQ(retentionPeriodOf(kept.front()), "3") << "a rule without a period shows three months";
    // These lines pin positions in the table of periods, so inserting or moving an entry before
    // the fourth one shows up here, as does anything placed behind "summer".
    EXPECT_EQ(retentionPeriods[3].value, "12");
    EXPECT_EQ(retentionPeriods[3].labelSuffix, "1_YEAR");
    EXPECT_EQ(retentionPeriods.back().value, "summer");
}

// The module maps are taken only when every entry has its kind; otherwise the form starts without them.
TEST(TenantEditor, ModuleMapsAreTakenOnlyWhenEveryEntryFits)
{
    const AnyValue config = AnyValue::map({{"enabled", AnyValue(true)}});
    struct Case {
        const char* what;
        Record data;
        Record configs;
        Record legacy;
    };
    // In the bad cases m1 is well formed and still dropped together with m2, so a half-read map
    // never reaches the editor. The number 1 does not pass for true.
    const std::vector<Case> cases{
        {"both well formed", {{"eLearningModuleConfigs", AnyValue::map({{"m1", config}})}, {"eLearningModules", AnyValue::map({{"m1", AnyValue(true)}})}},
         {{"m1", config}}, {{"m1", AnyValue(true)}}},
        {"a config that is no map", {{"eLearningModuleConfigs", AnyValue::map({{"m1", config}, {"m2", AnyValue("on")}})}}, {}, {}},
        {"an on/off entry that is no Boolean", {{"eLearningModules", AnyValue::map({{"m1", AnyValue(true)}, {"m2", AnyValue(1)}})}}, {}, {}},
        {"not maps at all", {{"eLearningModuleConfigs", AnyValue::array({config})}, {"eLearningModules", AnyValue(true)}}, {}, {}},
        {"absent", {}, {}, {}},
    };
    // Both readers run on each record, also where it holds only one of the maps, which shows that
    // an absent map simply gives an empty result.
    for (const auto& c : cases) {
        EXPECT_EQ(courseConfigsOf(c.data), c.configs) << c.what;
        EXPECT_EQ(legacyCoursesOf(c.data), c.legacy) << c.what;
    }
}

// Modules are kept in two maps: the configs with their schools, and an older one with only on and
// off. The functions here work directly on the state and mark what they changed, which is what
// tenantPayload later goes by.
TEST(TenantEditor, ELearningModules)
{
    TenantEditorState state;
    state.legacyCourses = {{"m1", AnyValue(true)}};
    EXPECT_TRUE(isModuleEnabled(state, "m1")) << "only the older map names it";
    // m1 has no config yet, so there are no chosen schools to carry over, and the new config gets
    // "*" in their place. The older map is switched along with it; otherwise the two would
    // contradict each other about the same module.
    setModuleEnabled(state, false, "m1", moduleSchoolIDs(state.courseConfigs, "m1"));
    EXPECT_EQ(state.courseConfigs.at("m1"), AnyValue::map({{"enabled", AnyValue(false)}, {"schoolIds", AnyValue::array({AnyValue("*")})}}));
    EXPECT_EQ(state.legacyCourses.at("m1"), AnyValue(false));
    EXPECT_TRUE(state.dirty.contains("eLearningModules"));

    // Starts from an empty state, so that no config or mark of the first part can make the next
    // checks pass.
    state = {};
    setAllSchools(state, false, "m2", {});
    EXPECT_TRUE(state.courseConfigs.empty()) << "no schools to choose from";
    // Switching "all schools" off turns the choice into an explicit list of every school offered,
    // in the given order. With no schools offered, as just before, nothing is written, because the
    // resulting list would be empty.
    setAllSchools(state, false, "m2", {"s3", "s1"});
    EXPECT_EQ(moduleSchoolIDs(state.courseConfigs, "m2"), (std::vector<std::string>{"s3", "s1"}));
    EXPECT_FALSE(coversAllSchools(moduleSchoolIDs(state.courseConfigs, "m2")));

    // The extra key stands for settings these functions do not know. They have to change schoolIds
    // within the existing map instead of building a new one, or such settings would be lost on the
    // first click.
    state.courseConfigs["m3"] = AnyValue::map({{"enabled", AnyValue(true)}, {"schoolIds", AnyValue::array({AnyValue("b")})}, {"extra", AnyValue(1)}});
    setModuleSchool(state, true, "a", "m3");
    EXPECT_EQ(moduleSchoolIDs(state.courseConfigs, "m3"), (std::vector<std::string>{"a", "b"})) << "stored sorted";
    EXPECT_EQ(*state.courseConfigs.at("m3")["extra"], AnyValue(1)) << "other settings stay";
    // Unticking a leaves only b, and unticking b then changes nothing. An empty list is read as
    // all schools, as the last check of this test shows, so removing the last school would open
    // the module to everyone.
    setModuleSchool(state, false, "a", "m3");
    setModuleSchool(state, false, "b", "m3");
    EXPECT_EQ(moduleSchoolIDs(state.courseConfigs, "m3"), (std::vector<std::string>{"b"})) << "the last school stays on";
    EXPECT_TRUE(coversAllSchools({}));
}

} // namespace
} // namespace Korvane::Admin

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// The parse result is dereferenced without a check, so the text passed in must be well-formed
// JSON. Malformed text belongs in tests that call the decoder with a string, such as the one for
// the tenant forms.
AnyValue json(std::string_view text) { return DesktopCore::JSONValue::parse(text)->anyValue(); }

// Operations is the text of a map and steps the text of a list; both are pasted in as they are.
// The state must decode, because the result is dereferenced at once. No schools are included, so
// catalogueLoaded is false in whatever this returns.
NativeTenantSetup setupWith(std::string_view operations, std::string_view steps = "[]")
{
    return *decodeTenantSetup(json(std::string(R"({"id":"c","revision":"1","steps":)") + std::string(steps) +
                                   R"(,"operations":)" + std::string(operations) + "}"));
}

// The decoder is strict about the run and lenient about the schools. A wrong step or operation
// rejects the whole state, while an unusable school is merely left out.
TEST(TenantSetup, DecodesOnlyWholeStatesAndKeepsValidSchools)
{
    const struct {
        const char* name;
        const char* reply;
        bool decodes;
    } cases[] = {
        {"whole", R"({"id":"c","revision":"3","steps":[],"operations":{}})", true},
        {"empty revision", R"({"id":"c","revision":"","steps":[],"operations":{}})", false},
        {"no revision", R"({"id":"c","steps":[],"operations":{}})", false},
        {"empty id", R"({"id":"","revision":"3","steps":[],"operations":{}})", false},
        {"a step not a map", R"({"id":"c","revision":"3","steps":[1],"operations":{}})", false},
        {"an operation not a map", R"({"id":"c","revision":"3","steps":[],"operations":{"x":"running"}})", false},
        {"operations a list", R"({"id":"c","revision":"3","steps":[],"operations":[]})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeTenantSetup(json(c.reply)).has_value(), c.decodes) << c.name;

    // The flag follows from the presence of the schools key and not from the number of schools:
    // absent is not loaded, an empty list is loaded. isSetupInputValid needs that difference for
    // the board step.
    EXPECT_FALSE(decodeTenantSetup(json(R"({"id":"c","revision":"3","steps":[],"operations":{}})"))->catalogueLoaded);
    const auto empty = decodeTenantSetup(json(R"({"id":"c","revision":"3","steps":[],"operations":{},"schools":[]})"));
    EXPECT_TRUE(empty->catalogueLoaded);
    // A school needs both a key and a name that is not empty, so two of these four rows remain.
    // The place is optional and becomes an empty text for the last one.
    const auto schools = decodeTenantSetup(json(R"({"id":"c","revision":"3","steps":[],"operations":{},"schools":[
        {"duoSchoolKey":"01AB-1","vestigingsNaam":"De Linde","plaats":"Assen"},
        {"duoSchoolKey":"01AB-2","vestigingsNaam":""},
        {"vestigingsNaam":"Zonder sleutel"},
        {"duoSchoolKey":"01AB-3","vestigingsNaam":"Het Anker"}]})"));
    ASSERT_TRUE(schools);
    EXPECT_EQ(schools->schools, (std::vector<NativeSetupSchool>{{"01AB-1", "De Linde", "Assen"}, {"01AB-3", "Het Anker", ""}}));
}

// A step is available when its own prerequisites are complete, it has not been started before and
// no other step is running. Each state below varies one of these conditions.
TEST(TenantSetup, StepsStartOnlyAfterTheirPrerequisitesAndNeverWhileOneRuns)
{
    const auto none = setupWith("{}");
    // Goes through the full order rather than a few names, so a step added later without a
    // prerequisite would show up here as wrongly available.
    for (const auto step : setupStepOrder) EXPECT_EQ(none.isStepAvailable(step), step == "create-auth") << step;
    EXPECT_FALSE(none.isStepAvailable("board-schools")) << "not a step";

    // The database step needs both create-auth and providers, so finishing the first of the two
    // opens providers only.
    const auto authOnly = setupWith(R"({"create-auth":{"status":"complete"}})");
    EXPECT_TRUE(authOnly.isStepAvailable("providers"));
    EXPECT_FALSE(authOnly.isStepAvailable("database")) << "providers first too";

    // Complete through the run's log for steps it names; through the operation for the others.
    const auto tenantMade = setupWith("{}", R"([{"stepId":"create-tenant","status":"complete"}])");
    // These four steps open although create-auth is not complete in this state. Only the direct
    // prerequisite is looked at, not the whole chain before it.
    for (const auto step : {"board-link", "openai", "anthropic", "register-api"}) EXPECT_TRUE(tenantMade.isStepAvailable(step)) << step;
    EXPECT_FALSE(tenantMade.isStepAvailable("board")) << "needs the board link";
    // The second entry is complete but has no stepId. It must not count for a step that happens to
    // have no entry of its own.
    const auto linkLogged = setupWith("{}", R"([{"stepId":"create-tenant","status":"complete"},{"status":"complete"}])");
    EXPECT_FALSE(linkLogged.isStepDone("board")) << "a log entry without a name matches no named step";
    // One prerequisite is complete in the log and the other through its operation, so both sources
    // are combined within a single check.
    EXPECT_TRUE(setupWith(R"({"board-link":{"status":"complete"}})", R"([{"stepId":"create-tenant","status":"complete"}])").isStepAvailable("board"));

    // Both prerequisites of database are complete, so only the running operation can hold it back.
    // That one operation also blocks the steps that have nothing to do with it.
    const auto running = setupWith(R"({"create-auth":{"status":"complete"},"providers":{"status":"complete"},"database":{"status":"running"}})");
    for (const auto step : setupStepOrder) EXPECT_FALSE(running.isStepAvailable(step)) << step;
    EXPECT_TRUE(isSetupStepUncertain(running, "database"));
    // A failed step is neither done nor open for a second start, just like a running one it counts
    // as uncertain. The outcome of the first attempt has to be settled before anything is started
    // anew.
    const auto failed = setupWith(R"({"create-auth":{"status":"failed"}})");
    EXPECT_FALSE(failed.isStepDone("create-auth"));
    EXPECT_FALSE(failed.isStepAvailable("create-auth")) << "started once: recovery only";
    EXPECT_TRUE(isSetupStepUncertain(failed, "create-auth"));
}

// stepDetails picks the known result keys of a step and returns their texts, so its order does not
// depend on how the reply is written.
TEST(TenantSetup, ResultValuesComeFromTheLogBeforeTheOperation)
{
    // tenantId occurs in both sources with different values, and the one from the log wins. The
    // log names databaseId first, yet the tenant id leads the result. For openai the unknown key
    // "other" and the number under boardName are both left out.
    const auto setup = setupWith(R"({"create-tenant":{"status":"complete","result":{"tenantId":"from-operation"}},
                                     "openai":{"status":"complete","result":{"projectId":"proj_1","other":"x","boardName":7}}})",
                                 R"([{"stepId":"create-tenant","status":"complete","data":{"databaseId":"acme","tenantId":"acme-t"}}])");
    EXPECT_EQ(setup.stepDetails("create-tenant"), (std::vector<std::string>{"acme-t", "acme"})) << "in the keys' order";
    EXPECT_EQ(setup.stepDetails("openai"), (std::vector<std::string>{"proj_1"}));
    EXPECT_TRUE(setup.stepDetails("board").empty());
}

// Repeats a piece of several bytes, which the std::string constructor with a count cannot do since
// it repeats a single char. It is used for characters made of more than one code point.
std::string repeated(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// Each step reads only its own part of the inputs, so a case fills in what its step needs and
// leaves the rest at the defaults.
TEST(TenantSetup, InputsAreCheckedPerStep)
{
    const auto with = [](auto change) {
        SetupInputs inputs;
        change(inputs);
        return inputs;
    };
    // The ids run from S-0 to S-(count - 1), all different, so the set really holds count schools.
    // chosen(300) therefore contains S-299, and "S-new" is in none of them.
    const auto chosen = [](int count) {
        SetupInputs inputs;
        for (int school = 0; school < count; ++school) inputs.selectedSchools.insert("S-" + std::to_string(school));
        return inputs;
    };
    // The two states differ only in catalogueLoaded, so the pair of board cases with the same
    // empty inputs shows that this flag decides.
    const auto withSchools = setupWith("{}");
    auto loaded = withSchools;
    loaded.catalogueLoaded = true;
    // Display names run from 3 to 100 visible characters after trimming, so "  ab  " counts as 2.
    // One flag is two code points of four bytes each, so a hundred flags are 800 bytes and still
    // count as 100. Database ids resemble tenant names, with "demo" reserved as well. A board
    // number has digits only, and eleven are too many.
    const struct {
        const char* step;
        SetupInputs inputs;
        std::optional<NativeTenantSetup> setup;
        bool valid;
    } cases[] = {
        {"create-auth", with([](SetupInputs& i) { i.displayName = "  ab  "; }), std::nullopt, false},
        {"create-auth", with([](SetupInputs& i) { i.displayName = " abc "; }), std::nullopt, true},
        {"create-auth", with([](SetupInputs& i) { i.displayName = std::string(101, 'a'); }), std::nullopt, false},
        // Lengths count what a person sees, trimmed of every kind of space and line break.
        {"create-auth", with([](SetupInputs& i) { i.displayName = "\u00A0ab\u3000\u2028"; }), std::nullopt, false},
        {"create-auth", with([](SetupInputs& i) { i.displayName = repeated("\U0001F1F3\U0001F1F1", 100); }), std::nullopt, true},
        {"create-auth", with([](SetupInputs& i) { i.displayName = repeated("e\u0301", 101); }), std::nullopt, false},
        {"create-tenant", with([](SetupInputs& i) { i.title = "\U0001F1F3\U0001F1F1\U0001F1E7\U0001F1EA"; i.termsAccepted = true; }), std::nullopt, false},
        {"create-tenant", with([](SetupInputs& i) { i.title = repeated("e\u0301", 200); i.termsAccepted = true; }), std::nullopt, true},
        {"providers", SetupInputs{}, std::nullopt, false},
        {"providers", with([](SetupInputs& i) { i.anonymous = true; }), std::nullopt, true},
        {"database", with([](SetupInputs& i) { i.databaseID = "acme"; }), std::nullopt, true},
        {"database", with([](SetupInputs& i) { i.databaseID = "ab-1"; }), std::nullopt, true},
        {"database", with([](SetupInputs& i) { i.databaseID = "demo"; }), std::nullopt, false},
        {"database", with([](SetupInputs& i) { i.databaseID = "default"; }), std::nullopt, false},
        {"database", with([](SetupInputs& i) { i.databaseID = "Acme"; }), std::nullopt, false},
        {"database", with([](SetupInputs& i) { i.databaseID = "abc"; }), std::nullopt, false},
        {"database", with([](SetupInputs& i) { i.databaseID = "1acme"; }), std::nullopt, false},
        {"database", with([](SetupInputs& i) { i.databaseID = "acme-"; }), std::nullopt, false},
        {"config-confirmed", SetupInputs{}, std::nullopt, false},
        {"create-tenant", with([](SetupInputs& i) { i.title = "Acme"; }), std::nullopt, false},
        {"create-tenant", with([](SetupInputs& i) { i.title = "Acme"; i.termsAccepted = true; }), std::nullopt, true},
        {"board-link", with([](SetupInputs& i) { i.boardNumber = "12345678901"; }), std::nullopt, false},
        {"board-link", with([](SetupInputs& i) { i.boardNumber = ""; }), std::nullopt, false},
        {"board-link", with([](SetupInputs& i) { i.boardNumber = "12 34"; }), std::nullopt, false},
        {"board-link", with([](SetupInputs& i) { i.boardNumber = "41234"; }), std::nullopt, true},
        {"board", SetupInputs{}, withSchools, false},
        {"board", SetupInputs{}, loaded, true},
        {"board", chosen(300), loaded, true},
        {"board", chosen(301), loaded, false},
        {"copy-demo", SetupInputs{}, std::nullopt, true},
    };
    // The setup state is optional, and only the board cases pass one. The board step accepts no
    // chosen schools at all and at most 300.
    for (const auto& c : cases) EXPECT_EQ(isSetupInputValid(c.step, c.inputs, c.setup), c.valid) << c.step;

    // Past the most chosen, only the chosen ones stay open: to untick.
    EXPECT_TRUE(canChooseSetupSchool(chosen(299), "S-new"));
    EXPECT_FALSE(canChooseSetupSchool(chosen(300), "S-new"));
    EXPECT_TRUE(canChooseSetupSchool(chosen(300), "S-299"));

    // The office is included by default, and the board case without chosen schools starts from
    // that default.
    EXPECT_TRUE(SetupInputs{}.includeOffice);
    // The separate switch of the inputs becomes an entry in a list of provider names, which is the
    // form the step is sent in.
    const auto anonymous = setupStepInput("providers", with([](SetupInputs& i) { i.anonymous = true; }));
    EXPECT_EQ(anonymous.at("providers"), AnyValue::array({AnyValue("anonymous")}));
    EXPECT_EQ(setupStepInput("create-auth", with([](SetupInputs& i) { i.displayName = " abc "; })).at("displayName"), AnyValue(" abc "))
        << "sent as typed";
    // This step takes nothing from the user, so its input is an empty map.
    EXPECT_TRUE(setupStepInput("openai", SetupInputs{}).empty());
    EXPECT_EQ(setupStepTitleKey("create-auth"), "NATIVE_SETUP.AUTH");
    EXPECT_EQ(setupStepTitleKey("board"), "ADMIN.DUO_IMPORT.TITLE");
    EXPECT_EQ(setupStepTitleKey("board-link"), "BEWERK_OMGEVING.BESTUUR.FIELDS.ID_LABEL.SCHOOL");
    EXPECT_EQ(setupStepTitleKey("register-api"), "BEWERK_OMGEVING.API_SLEUTELS.TITLE");
    // An unknown step falls back to the general title, so a step name the client does not know
    // still gets a heading.
    EXPECT_EQ(setupStepTitleKey("unknown"), "NATIVE_SETUP.TITLE");
}

} // namespace
} // namespace Korvane::Admin

namespace Korvane::Admin {
namespace {

// Recovery deals with steps whose outcome is uncertain. The user gives a resource id or a reason
// for release, and both are checked here together with the facts read from the operation.
TEST(TenantSetupRecovery, ResourceIdentifiersAndReleaseReasons)
{
    // An id has 1 to 128 letters, digits, hyphens or underscores. It is not trimmed, so a leading
    // space refuses it, and a slash is refused too. The underscore is allowed here, unlike in a
    // tenant id.
    const struct {
        std::string id;
        bool valid;
    } ids[] = {{"auth-1_A", true}, {std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {"", false}, {" auth", false}, {"a/b", false}};
    for (const auto& c : ids) EXPECT_EQ(isRecoveryResourceIDValid(c.id), c.valid) << c.id;
    // A reason needs 20 to 2000 visible characters after trimming, so spaces around 19 letters do
    // not help. An e with a combining accent takes three bytes, which makes 2000 of them 6000
    // bytes, and they still pass.
    const struct {
        std::string reason;
        bool valid;
    } reasons[] = {{std::string(19, 'x'), false},
                   {"   " + std::string(19, 'x') + "\n\n", false},
                   {std::string(20, 'x'), true},
                   {std::string(2000, 'x'), true},
                   {std::string(2001, 'x'), false},
                   {"ééééééééééééééééééééé", true},
                   {repeated("e\u0301", 2000), true},
                   {"\u00A0\u3000" + std::string(19, 'x') + "\u2029", false}};
    // The message gives the length in bytes, since printing reasons of up to 6000 bytes would bury
    // the outcome.
    for (const auto& c : reasons) EXPECT_EQ(isReleaseReasonValid(c.reason), c.valid) << c.reason.size();

    // openai has one proper flag, one flag given as text and a result with two keys. anthropic has
    // a list where a result map belongs, and the state still decodes, because only the operation
    // itself has to be a map.
    const auto setup = *decodeTenantSetup(DesktopCore::JSONValue::parse(R"({"id":"c","revision":"1","steps":[],"operations":{
        "openai":{"status":"running","recoverable":true,"hasReceipt":"yes","result":{"projectId":"proj_9","workspaceId":"w"}},
        "anthropic":{"status":"running","result":[]}}})")->anyValue());
    EXPECT_TRUE(setupOperationFlag(setup, "openai", "recoverable"));
    EXPECT_FALSE(setupOperationFlag(setup, "openai", "hasReceipt")) << "not a Boolean";
    EXPECT_FALSE(setupOperationFlag(setup, "create-auth", "recoverable")) << "no operation";
    // The suggestion for openai is its projectId, and the workspaceId beside it is ignored. Where
    // the result cannot be read, the field starts empty.
    EXPECT_EQ(recoveryResourcePrefill(setup, "openai"), "proj_9");
    EXPECT_EQ(recoveryResourcePrefill(setup, "anthropic"), "");
    EXPECT_TRUE(isResourceSetupStep("anthropic"));
    EXPECT_FALSE(isResourceSetupStep("database"));
}

} // namespace
} // namespace Korvane::Admin
