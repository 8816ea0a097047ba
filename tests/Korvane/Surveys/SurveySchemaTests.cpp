/*
 * Checks how localised survey texts are read and written, when a survey schema counts as valid,
 * and how a translated copy merges into its base. Inputs and most expected trees are JSON
 * literals, so merge results are compared as whole trees and a stray or lost key shows up too.
 * Validity cases place one element in a one-page schema through schemaWith, while schemaOf builds
 * the larger ones for the page and question limits. The merge cases start from a copy that fits
 * its base and then change its text in one place at a time, so each refusal has one cause.
 */
#include "Korvane/Surveys/SurveySchema.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

using TestSupport::parsedAnyValue;

TEST(LocalizedField, ReadAndWrite)
{
    // "de" holds a number, which is no text: asking for it falls back to "Hallo", just as the
    // absent "fr" does.
    const AnyValue both = parsedAnyValue(R"({"nl":"Hallo","default":"Anders","en":"Hello","de":3})");
    EXPECT_EQ(localizedFieldDefaultText(&both), "Hallo");
    EXPECT_EQ(localizedFieldText(&both, "en"), "Hello");
    EXPECT_EQ(localizedFieldText(&both, "de"), "Hallo");
    EXPECT_EQ(localizedFieldText(&both, "fr"), "Hallo");
    // With neither "nl" nor "default" present, the text of another language is better than none.
    const AnyValue onlyEnglish = parsedAnyValue(R"({"en":"Hello"})");
    EXPECT_EQ(localizedFieldDefaultText(&onlyEnglish), "Hello");
    // "aa" sorts before "default", so simply taking the first key would give "A". "default" has to
    // be tried before other languages.
    const AnyValue defaultOnly = parsedAnyValue(R"({"default":"D","aa":"A"})");
    EXPECT_EQ(localizedFieldDefaultText(&defaultOnly), "D");
    // An empty map, a number and an array hold no localised text. They read as an empty string, as
    // a null pointer does below.
    for (std::string_view empty : {"{}", "3", "[\"x\"]"}) {
        const AnyValue value = parsedAnyValue(empty);
        EXPECT_EQ(localizedFieldDefaultText(&value), "") << empty;
    }
    EXPECT_EQ(localizedFieldDefaultText(nullptr), "");
    // A plain string carries no languages, so a request for "en" gives the string itself.
    const AnyValue plain("Tekst");
    EXPECT_EQ(localizedFieldText(&plain, "en"), "Tekst");

    // Writing replaces "nl" and "default" together and leaves the other entries alone, even the
    // number under "de". A plain string or a missing field becomes a plain string, not a map.
    EXPECT_EQ(setLocalizedFieldText(&both, "Nieuw"), parsedAnyValue(R"({"nl":"Nieuw","default":"Nieuw","en":"Hello","de":3})"));
    EXPECT_EQ(setLocalizedFieldText(&plain, "Nieuw"), AnyValue("Nieuw"));
    EXPECT_EQ(setLocalizedFieldText(nullptr, "Nieuw"), AnyValue("Nieuw"));
}

TEST(LocalizedField, ChoicesAndJSONEquality)
{
    // A bare choice is its own value, and its text is that value written out: 7 shows as "7". A
    // map without "text" falls back in the same way, so 2.5 shows as "2.5".
    const AnyValue plain(7);
    EXPECT_EQ(choiceValue(plain), AnyValue(7));
    EXPECT_EQ(choiceText(plain, "nl"), "7");
    const AnyValue map = parsedAnyValue(R"({"value":"a","text":{"nl":"Appel","en":"Apple"}})");
    EXPECT_EQ(choiceValue(map), AnyValue("a"));
    EXPECT_EQ(choiceText(map, "en"), "Apple");
    EXPECT_EQ(choiceText(parsedAnyValue(R"({"value":2.5})"), "en"), "2.5");

    // Numbers compare by value whatever their C++ type, so 1 equals 1.0. Text and Booleans are
    // other kinds: neither "1" nor true equals 1, and a null pointer does not either.
    const AnyValue one(1), oneText("1"), oneDouble(1.0), yes(true);
    EXPECT_TRUE(jsonValuesEqual(&one, &oneDouble));
    EXPECT_FALSE(jsonValuesEqual(&one, &oneText));
    EXPECT_FALSE(jsonValuesEqual(&one, &yes));
    EXPECT_FALSE(jsonValuesEqual(&one, nullptr));
    // The order of keys in a map does not count; the order inside the array is the same on both
    // sides here.
    const AnyValue a = parsedAnyValue(R"({"b":1,"a":[1,"x"]})"), b = parsedAnyValue(R"({"a":[1,"x"],"b":1})");
    EXPECT_TRUE(jsonValuesEqual(&a, &b));
    // Integers keep every digit: 2^53 + 1 is not 2^53.
    const AnyValue big(std::int64_t{9007199254740993}), bigNeighbour(std::int64_t{9007199254740992});
    // A double has 53 significant bits, so the larger number would round to 9007199254740992 and
    // the two would seem equal if they were compared as doubles.
    EXPECT_FALSE(jsonValuesEqual(&big, &bigNeighbour));
    // The same pair inside a map: nested values must follow the same exact rule as top-level ones.
    const AnyValue nestedBig = AnyValue::map({{"v", big}}), nestedNeighbour = AnyValue::map({{"v", bigNeighbour}});
    EXPECT_FALSE(jsonValuesEqual(&nestedBig, &nestedNeighbour));
    // A Boolean choice shows as the number the authoring tools stored.
    EXPECT_EQ(choiceText(yes, "nl"), "1");
    EXPECT_EQ(choiceText(AnyValue(false), "nl"), "0");
    // JSON has no timestamp type, so a timestamp counts as equal to nothing here, not even to
    // itself.
    const AnyValue moment(DesktopCore::Timestamp{1, 0});
    EXPECT_FALSE(jsonValuesEqual(&moment, &moment));
    EXPECT_EQ(surveyTypeLabelKeys().at("rating"), "NATIVE.SURVEY_AUTHOR.TYPE_RATING");
    EXPECT_EQ(surveyTypeLabelKeys().size(), 7u);
}

// Joined by appending: g++ 12 warns falsely (-Wrestrict) about "literal" + std::string at -O3.
std::string joined(std::initializer_list<std::string_view> parts)
{
    // The views may point into temporaries such as std::to_string(n++), which die at the end of
    // the caller's full expression. The text is therefore copied into a string of its own and no
    // view is kept.
    std::string out;
    for (std::string_view part : parts)
        out.append(part);
    return out;
}

// A schema of `pages` pages with `perPage` text questions each, all named apart.
AnyValue::Map schemaOf(int pages, int perPage)
{
    AnyValue::Array pageList;
    // Counts on across pages, so schemaOf(2, 100) names its questions q0 to q199. Restarting on
    // each page would repeat names and make the schema invalid for another reason than the limit
    // under test.
    int n = 0;
    for (int p = 0; p < pages; ++p) {
        AnyValue::Array elements;
        for (int e = 0; e < perPage; ++e)
            elements.push_back(
                AnyValue::map({{"type", "text"}, {"name", joined({"q", std::to_string(n++)})}, {"title", "Vraag"}}));
        // With perPage at 0 the page is still added, with an empty "elements" array.
        pageList.push_back(AnyValue::map({{"elements", AnyValue(std::move(elements))}}));
    }
    return AnyValue::Map{{"pages", AnyValue(std::move(pageList))}};
}

// Appends to what out already holds, so a loop can grow one JSON array entry by entry.
void joinedInto(std::string& out, std::string_view a, std::string_view b, std::string_view c)
{
    out.append(a);
    out.append(b);
    out.append(c);
}

AnyValue::Map schemaWith(std::string_view element)
{
    // mapValue() points into the temporary parse result. Returning by value copies the map before
    // that temporary is destroyed; returning the pointer would leave it dangling.
    return *parsedAnyValue(joined({R"({"pages":[{"elements":[)", element, "]}]}"})).mapValue();
}

TEST(SurveySchema, Validity)
{
    EXPECT_TRUE(isValidSurveySchema(schemaOf(1, 1)));
    // 100 pages of 2 reach both limits at once, 100 pages and 200 questions. The 101 pages below
    // hold just 101 questions, so the page limit alone refuses them.
    EXPECT_TRUE(isValidSurveySchema(schemaOf(100, 2)));
    EXPECT_FALSE(isValidSurveySchema(schemaOf(101, 1)));
    EXPECT_TRUE(isValidSurveySchema(schemaOf(2, 100)));
    // 3 x 67 = 201 questions, one more than the 2 x 100 accepted above, on far fewer than 100
    // pages.
    EXPECT_FALSE(isValidSurveySchema(schemaOf(3, 67)));
    EXPECT_FALSE(isValidSurveySchema(schemaOf(1, 0)));
    EXPECT_FALSE(isValidSurveySchema(schemaOf(0, 0)));
    EXPECT_FALSE(isValidSurveySchema({}));
    // The two questions sit on different pages: a name must be unique in the whole survey, not
    // just on its page.
    EXPECT_FALSE(isValidSurveySchema(*parsedAnyValue(R"({"pages":[{"elements":[{"type":"text","name":"a","title":"T"}]},
                                                        {"elements":[{"type":"text","name":"a","title":"T"}]}]})")
                                          .mapValue()));

    // The numbers 0 to 200 are 201 different values, so the count is the only ground for refusal.
    std::string manyChoices = "[";
    for (int i = 0; i < 201; ++i) {
        if (i > 0) manyChoices += ',';
        manyChoices += std::to_string(i);
    }
    manyChoices += "]";
    // 200 texts, and the same with the last one repeating the first.
    std::string distinctTexts = "[";
    for (int i = 0; i < 200; ++i) joinedInto(distinctTexts, i > 0 ? ",\"k" : "\"k", std::to_string(i), "\"");
    // Cutting at the last comma removes "k199" and leaves 199 entries; adding "k0" makes 200
    // again. The count stays within the limit, so the repeated text is what fails.
    const std::string repeatedText = joined({std::string_view(distinctTexts).substr(0, distinctTexts.rfind(',')), ",\"k0\"]"});
    distinctTexts += "]";
    // element owns its text because some cases are put together at run time; name can be a view
    // because it points to a literal.
    struct Case {
        std::string_view name;
        std::string element;
        bool valid;
    };
    // Most refusals differ from a valid element in one respect. A name of spaces passes, while a
    // blank title, choice value or choice text does not. A blank "nl" title fails even beside a
    // filled "en", since the default text decides. Choice values are compared by JSON kind as
    // well: 1 and "1" may stand together, but "x" and a map whose value is "x" are duplicates.
    const std::vector<Case> cases = {
        {"plain", R"({"type":"comment","name":"a","title":"T"})", true},
        {"unknown type", R"({"type":"slider","name":"a","title":"T"})", false},
        {"no type", R"({"name":"a","title":"T"})", false},
        {"reserved name", R"({"type":"text","name":"constructor","title":"T"})", false},
        {"empty name", R"({"type":"text","name":"","title":"T"})", false},
        {"name of spaces", R"({"type":"text","name":"  ","title":"T"})", true},
        {"name of 201 characters", joined({R"({"type":"text","name":")", std::string(201, 'n'), R"(","title":"T"})"}),
         false},
        {"name of 200 characters", joined({R"({"type":"text","name":")", std::string(200, 'n'), R"(","title":"T"})"}),
         true},
        {"no title", R"({"type":"text","name":"a"})", false},
        {"blank localised title", R"({"type":"text","name":"a","title":{"nl":" ","en":"Title"}})", false},
        {"localised title", R"({"type":"text","name":"a","title":{"nl":"Titel"}})", true},
        {"choice question without choices", R"({"type":"radiogroup","name":"a","title":"T"})", false},
        {"empty choices", R"({"type":"checkbox","name":"a","title":"T","choices":[]})", false},
        {"201 choices", joined({R"({"type":"dropdown","name":"a","title":"T","choices":)", manyChoices, "}"}), false},
        {"duplicate values", R"({"type":"radiogroup","name":"a","title":"T","choices":["x",{"value":"x","text":"X"}]})",
         false},
        {"1 and \"1\" differ", R"({"type":"radiogroup","name":"a","title":"T","choices":[1,"1"]})", true},
        {"choice map without value", R"({"type":"radiogroup","name":"a","title":"T","choices":[{"text":"X"}]})", false},
        {"blank value", R"({"type":"radiogroup","name":"a","title":"T","choices":[" "]})", false},
        {"value of a tab", R"({"type":"radiogroup","name":"a","title":"T","choices":["\t\n"]})", false},
        {"value of Unicode spaces", R"({"type":"radiogroup","name":"a","title":"T","choices":["\u00a0\u2003"]})", false},
        {"value after spaces", R"({"type":"radiogroup","name":"a","title":"T","choices":["\u00a0 x"]})", true},
        {"choice text of a no-break space",
         R"({"type":"radiogroup","name":"a","title":"T","choices":[{"value":"x","text":"\u00a0"}]})", false},
        {"200 texts", joined({R"({"type":"dropdown","name":"a","title":"T","choices":)", distinctTexts, "}"}), true},
        {"last of 200 texts repeats the first",
         joined({R"({"type":"dropdown","name":"a","title":"T","choices":)", repeatedText, "}"}), false},
        {"typed-choice marker",
         R"({"type":"radiogroup","name":"a","title":"T","choices":["__native_typed_choice__:1"]})", false},
        {"true as number", R"({"type":"radiogroup","name":"a","title":"T","choices":[true]})", true},
        {"null value", R"({"type":"radiogroup","name":"a","title":"T","choices":[null]})", false},
        {"blank choice text", R"({"type":"radiogroup","name":"a","title":"T","choices":[{"value":"x","text":""}]})",
         false},
        {"choices ignored for text questions", R"({"type":"text","name":"a","title":"T","choices":"x"})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidSurveySchema(schemaWith(c.element)), c.valid) << c.name;
}

TEST(SurveySchema, MergeOfATranslatedCopy)
{
    // The base mixes the forms a text can take: a plain title, a title map with a further
    // language, and choices given as a bare string, a map and a Boolean.
    const AnyValue::Map base = *parsedAnyValue(R"({"title":"Enquête","pages":[{"name":"p1","elements":[
        {"type":"radiogroup","name":"q1","title":{"nl":"Vraag","default":"Vraag","de":"Frage"},"isRequired":true,
         "choices":["ja",{"value":2,"text":"Twee"},true]}]}]})")
                                    .mapValue();
    // The copy also tries to change what a translation may not: "nl" and "default" texts,
    // isRequired, an additional key and an unknown language. None of these may reach the result.
    const std::string translatedText = R"({"title":{"en":"Survey","nl":"kapot","xx":"dropped"},"extra":1,
        "pages":[{"name":"p1","elements":[
        {"type":"radiogroup","name":"q1","title":{"en":"Question","default":"kapot"},"isRequired":false,
         "choices":[{"value":"ja","text":{"en":"yes"}},{"value":2,"text":{"en":"Two"}},
                    {"value":true,"text":{"en":"On"}}]}]}]})";
    const AnyValue::Map translated = *parsedAnyValue(translatedText).mapValue();
    const auto merged = mergedSurveyTranslation(base, translated);
    ASSERT_TRUE(merged);
    // Structure and source texts come from the base, and just the "en" entries from the copy.
    // Plain choices grow into maps to hold their translations; the value true keeps its type and
    // gets the source text "1", as choiceText shows it.
    EXPECT_EQ(AnyValue(*merged), parsedAnyValue(R"({"title":{"nl":"Enquête","default":"Enquête","en":"Survey"},
        "pages":[{"name":"p1","elements":[
        {"type":"radiogroup","name":"q1","title":{"nl":"Vraag","default":"Vraag","de":"Frage","en":"Question"},
         "isRequired":true,
         "choices":[{"value":"ja","text":{"nl":"ja","default":"ja","en":"yes"}},
                    {"value":2,"text":{"nl":"Twee","default":"Twee","en":"Two"}},
                    {"value":true,"text":{"nl":"1","default":"1","en":"On"}}]}]}]})"));

    // Each change breaks the fit between base and copy.
    struct Case {
        std::string_view name, from, to;
    };
    const std::vector<Case> cases = {
        {"renamed element", R"("name":"q1","title":{"en")", R"("name":"q9","title":{"en")"},
        {"changed choice value", R"({"value":2,"text":{"en":"Two"}})", R"({"value":3,"text":{"en":"Two"}})"},
        {"plain choice value changed", R"({"value":"ja","text":{"en":"yes"}})",
         R"({"value":"nee","text":{"en":"yes"}})"},
        {"plain choice without text", R"({"value":"ja","text":{"en":"yes"}})", R"({"value":"ja"})"},
        {"English entry as a number", R"("en":"Question")", R"("en":7)"},
        {"added page", R"({"name":"p1",)", R"({"name":"p0","elements":[]},{"name":"p1",)"},
        {"missing title", R"("title":{"en":"Question","default":"kapot"},)", ""},
    };
    for (const Case& c : cases) {
        std::string text = translatedText;
        const auto at = text.find(c.from);
        // A pattern that is not found would make replace throw std::out_of_range, so a case that
        // no longer matches the JSON above stops here with its name.
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        EXPECT_FALSE(mergedSurveyTranslation(base, *parsedAnyValue(text).mapValue())) << c.name;
    }
}

TEST(SurveySchema, TranslationSizeAndDepthLimits)
{
    const AnyValue title("Titel");
    // 100,000 characters are accepted and one more is not. Text that is too long makes the whole
    // merge fail; it is not cut short.
    const std::string limit(100'000, 'a');
    EXPECT_TRUE(mergeTranslatedValue(title, AnyValue::map({{"en", limit}}), "title", 0));
    EXPECT_FALSE(mergeTranslatedValue(title, AnyValue::map({{"en", limit + "a"}}), "title", 0));
    // An unknown language is dropped before its value is looked at.
    EXPECT_EQ(mergeTranslatedValue(title, AnyValue::map({{"xx", 3}}), "title", 0),
              parsedAnyValue(R"({"nl":"Titel","default":"Titel"})"));
    // The source text fills both "nl" and "default", whatever the base map held.
    EXPECT_EQ(mergeTranslatedValue(parsedAnyValue(R"({"default":"Bron","fr":"Source"})"), parsedAnyValue(R"({"en":"Source"})"), "text", 0),
              parsedAnyValue(R"({"nl":"Bron","default":"Bron","fr":"Source","en":"Source"})"));
    // When both are present, "nl" is the source: "B" gives way to "A" although the copy translates
    // nothing.
    EXPECT_EQ(mergeTranslatedValue(parsedAnyValue(R"({"nl":"A","default":"B"})"), parsedAnyValue(R"({})"), "text", 0),
              parsedAnyValue(R"({"nl":"A","default":"A"})"));
    // A translated copy that is no map leaves a translatable value alone.
    EXPECT_EQ(mergeTranslatedValue(title, AnyValue("Title"), "title", 0), title);
    // Plain choices must stay the same value.
    EXPECT_FALSE(mergeTranslatedValue(AnyValue("a"), AnyValue("b"), "choices", 0));
    // Under a key that is neither a text nor choices, a different value in the copy is no misfit.
    // The base's 5 simply stays, as isRequired does in the merge above.
    EXPECT_EQ(mergeTranslatedValue(AnyValue(5), AnyValue(99), "other", 0), AnyValue(5));

    // Puts 13 arrays around the leaf. Counted from depth 0 that is one level too many; taking off
    // the outer array leaves 12, which still merges.
    AnyValue nested("leaf");
    for (int i = 0; i < 13; ++i)
        nested = AnyValue::array({nested});
    EXPECT_FALSE(mergeTranslatedValue(nested, nested, "pages", 0));
    EXPECT_TRUE(mergeTranslatedValue(*nested.arrayValue()->data(), *nested.arrayValue()->data(), "pages", 0));
}

} // namespace
} // namespace Korvane
