/*
 * Checks the functions that read and change form answers, which live in one map from field name to
 * value. A test builds a map from JSON, calls a setter or reader, and often compares the whole
 * map, so a stray key or a change of type shows up as well as a wrong value. Wrongly typed values,
 * missing keys and positions outside a list are fed in on purpose. The tests share no state but
 * the process locale, which one of them changes and puts back.
 */
#include "Korvane/Forms/TemplateAnswers.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <clocale>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using TestSupport::parsedAnyValue;
namespace Answers = TemplateAnswers;
using Map = Answers::Map;

// Repeats whole byte sequences, so 200 copies of an accented letter or emoji give 200 visible
// characters but many more bytes. The length cases below rely on that difference.
std::string repeated(std::string_view text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

Map values(std::string_view json)
{
    return *parsedAnyValue(json).mapValue();
}

TEST(TemplateAnswers, TextAndBooleanReadLeniently)
{
    EXPECT_EQ(Answers::text(values(R"({"a":42})"), "a"), "42");
    EXPECT_EQ(Answers::text(values(R"({"a":2.5})"), "a"), "2.5");
    EXPECT_EQ(Answers::text(values(R"({"a":true})"), "a"), "1");
    EXPECT_EQ(Answers::text(values(R"({"a":["x"]})"), "a"), "");
    Map map = values(R"({"a":"x","other":1})");
    Answers::setText(map, "a", "");
    EXPECT_EQ(map, values(R"({"a":"","other":1})"));
    EXPECT_FALSE(Answers::boolean(values(R"({"a":"true"})"), "a"));
    EXPECT_TRUE(Answers::boolean(values(R"({"a":true})"), "a"));
}

TEST(TemplateAnswers, ChoicesAndCustomChoices)
{
    Map map;
    Answers::setChoice(map, "c", "b", true);
    Answers::setChoice(map, "c", "a", true);
    EXPECT_EQ(map, values(R"({"c":["b","a"]})"));
    // Taking out the last choice leaves an empty list under the key. setSingleChoice differs:
    // there the key goes away.
    Answers::setChoice(map, "c", "b", false);
    Answers::setChoice(map, "c", "a", false);
    EXPECT_EQ(map, values(R"({"c":[]})"));
    map = values(R"({"c":["a","x","a"]})");
    Answers::setChoice(map, "c", "a", false);
    EXPECT_EQ(map, values(R"({"c":["x"]})"));

    struct Case {
        std::string typed;
        bool taken;
    };
    const Case cases[] = {
        {"  Other \n", true},
        {"Other", true},
        {"", false},
        {" \t", false},
        {std::string(200, 'x'), true},
        {std::string(201, 'y'), false},
        {repeated("é", 200), true},
        // A face or a letter with a combining accent is one character as the person sees it.
        {repeated("\U0001F600", 200), true},
        {repeated("e\u0301", 200), true},
        {repeated("\U0001F642", 201), false},
        {"__native_typed_choice__:1", false},
    };
    // The cases share this map, so their order matters: the second Other is reported as taken but,
    // being present already, is not added again.
    map = {};
    for (const auto& c : cases)
        EXPECT_EQ(Answers::addCustomChoice(map, "c", c.typed), c.taken) << c.typed;
    EXPECT_EQ(Answers::texts(map, "c"), (std::vector<std::string>{"Other", std::string(200, 'x'), repeated("é", 200), repeated("\U0001F600", 200),
                                                             repeated("e\u0301", 200)}));

    map = {};
    Answers::setSingleChoice(map, "p", "a", true);
    Answers::setSingleChoice(map, "p", "b", true);
    EXPECT_EQ(map, values(R"({"p":"b"})"));
    // Switching off a choice that is not the stored one must leave the answer alone; b survives
    // here until b itself is switched off.
    Answers::setSingleChoice(map, "p", "a", false);
    EXPECT_EQ(map, values(R"({"p":"b"})"));
    Answers::setSingleChoice(map, "p", "b", false);
    EXPECT_TRUE(map.empty());
}

TEST(TemplateAnswers, FilesAndAcceptedTypes)
{
    Map map;
    Answers::setFile(map, "f", "a.pdf", true, false);
    // With the last argument false the field holds one file, so b.pdf replaces a.pdf. With true,
    // below, files are added and removed one by one.
    Answers::setFile(map, "f", "b.pdf", true, false);
    EXPECT_EQ(map, values(R"({"f":[{"name":"b.pdf","content":"b.pdf"}]})"));
    Answers::setFile(map, "f", "a.pdf", true, true);
    EXPECT_TRUE(Answers::fileChosen(map, "f", "a.pdf"));
    Answers::setFile(map, "f", "b.pdf", false, true);
    EXPECT_EQ(map, values(R"({"f":[{"name":"a.pdf","content":"a.pdf"}]})"));

    struct Case {
        std::string_view accepted, name, mime;
        bool listed;
    };
    const Case cases[] = {
        {".pdf, image/*", "scan.PDF", "application/pdf", true},
        {".pdf, image/*", "photo", "image/jpeg", true},
        {".pdf, image/*", "notes.txt", "text/plain", false},
        {"", "notes.txt", "text/plain", true},
        {",", "notes.txt", "text/plain", true},
        {"*/*", "x", "", true},
        {"TEXT/PLAIN", "x", "text/plain", true},
        {"image/*", "x", "imagefoo", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Answers::acceptsFile(c.accepted, c.name, c.mime), c.listed) << c.accepted << " " << c.name;
}

TEST(TemplateAnswers, SliderValuesAndRanges)
{
    EXPECT_EQ(Answers::numberText(5), "5");
    EXPECT_EQ(Answers::numberText(87.5), "87.5");
    EXPECT_EQ(Answers::number(values(R"({"s":5})"), "s"), 5.0);
    EXPECT_EQ(Answers::number(values(R"({"s":"5"})"), "s"), std::nullopt);
    EXPECT_EQ(Answers::clamped(150, 0, 100), 100);
    EXPECT_EQ(Answers::clamped(-3, 0, 100), 0);
    // Six significant digits are kept and very small or large numbers switch to exponent form:
    // 1234567 rounds to 1.23457e+06.
    EXPECT_EQ(Answers::numberText(0.000012345), "1.2345e-05");
    EXPECT_EQ(Answers::numberText(1234567), "1.23457e+06");

    struct Case {
        std::string_view stored;
        int position;
        double moved;
        std::pair<double, double> expected;
    };
    // A missing or malformed pair starts from the full range, 0 to 100, before one end is moved;
    // the result is then sorted. Moving the first end of 10 and 30 to 60 gives 60 and 30, stored
    // as 30 and 60.
    const Case cases[] = {
        {R"({})", 0, 20, {20, 100}},
        {R"({"r":[1,2,3]})", 1, 50, {0, 50}},
        {R"({"r":[10,30]})", 0, 60, {30, 60}},
        {R"({"r":7})", 1, 40, {0, 40}},
    };
    for (const auto& c : cases) {
        Map map = values(c.stored);
        Answers::setRangeEnd(map, "r", c.position, c.moved, 0, 100);
        EXPECT_EQ(map.at("r"), AnyValue::array({AnyValue(c.expected.first), AnyValue(c.expected.second)})) << c.stored;
    }
    EXPECT_EQ(Answers::pair(values(R"({"r":[1,2,3]})"), "r"), std::nullopt);
}

TEST(TemplateAnswers, SliderTextIgnoresCommaDecimalLocale)
{
    const char* commaLocales[] = {"nl_NL.UTF-8", "de_DE.UTF-8", "nl_NL.utf8", "de_DE.utf8"};
    // Copied into a string at once, because a later setlocale call may overwrite the text its
    // returned pointer refers to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* chosen = nullptr;
    // A failed setlocale returns null and changes nothing, so the loop stops at the first
    // installed locale, and the skip below leaves the process as it was.
    for (const char* name : commaLocales)
        if ((chosen = std::setlocale(LC_NUMERIC, name))) break;
    if (!chosen) GTEST_SKIP() << "no comma-decimal locale (nl_NL.UTF-8 or de_DE.UTF-8) is installed";
    EXPECT_EQ(Answers::numberText(87.5), "87.5");
    EXPECT_EQ(Answers::numberText(-0.25), "-0.25");
    // The numeric locale belongs to the whole process, so it must be put back for the tests that
    // run after this one.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(TemplateAnswers, RankingMoves)
{
    struct Case {
        std::string_view name;
        std::function<void(Map&)> act;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"add to nothing", [](Map& m) { Answers::rankAdd(m, "k", "a"); }, {"a"}},
        {"up at 0 does nothing", [](Map& m) { Answers::rankAdd(m, "k", "a"); Answers::rankUp(m, "k", 0); }, {"a"}},
        {"last up then down", [](Map& m) {
             // The list goes a, b, c, then a, c, b after moving index 2 up, and back to a, b, c
             // after moving index 1 down.
             for (auto c : {"a", "b", "c"}) Answers::rankAdd(m, "k", c);
             Answers::rankUp(m, "k", 2);
             Answers::rankDown(m, "k", 1);
         }, {"a", "b", "c"}},
        {"down past the end", [](Map& m) { Answers::rankAdd(m, "k", "a"); Answers::rankDown(m, "k", 0); }, {"a"}},
        {"remove every copy", [](Map& m) {
             for (auto c : {"a", "b", "a"}) Answers::rankAdd(m, "k", c);
             Answers::rankRemove(m, "k", "a");
         }, {"b"}},
    };
    for (const auto& c : cases) {
        Map map;
        c.act(map);
        EXPECT_EQ(Answers::texts(map, "k"), c.expected) << c.name;
    }
}

TEST(TemplateAnswers, RowsAndObjects)
{
    Map map;
    EXPECT_EQ(Answers::rowCount(map, "rows"), 0u);
    Answers::addRow(map, "rows");
    EXPECT_EQ(map, values(R"({"rows":[{}]})"));
    Answers::addRow(map, "rows");
    Answers::setRow(map, "rows", 1, values(R"({"d":"2025-03-04"})"));
    EXPECT_EQ(map, values(R"({"rows":[{},{"d":"2025-03-04"}]})"));
    Answers::setRow(map, "rows", 5, values(R"({"x":1})"));
    EXPECT_EQ(map, values(R"({"rows":[{},{"d":"2025-03-04"}]})"));
    Answers::deleteRow(map, "rows", 0);
    EXPECT_EQ(map, values(R"({"rows":[{"d":"2025-03-04"}]})"));
    // setRow and deleteRow leave a value that is no list untouched, while addRow replaces it with
    // a new list of one empty row.
    Map wrong = values(R"({"rows":"x"})");
    Answers::setRow(wrong, "rows", 0, {});
    Answers::deleteRow(wrong, "rows", 0);
    EXPECT_EQ(wrong, values(R"({"rows":"x"})"));
    Answers::addRow(wrong, "rows");
    EXPECT_EQ(wrong, values(R"({"rows":[{}]})"));

    Map object;
    Answers::setObject(object, "o", {});
    EXPECT_EQ(object, values(R"({"o":{}})"));
    EXPECT_EQ(Answers::object(values(R"({"o":[1]})"), "o"), Map{});
}

TEST(TemplateAnswers, DatesPicturesAndAddresses)
{
    EXPECT_EQ(Answers::date(values(R"({"d":"2024-02-29"})"), "d"), QDate(2024, 2, 29));
    EXPECT_EQ(Answers::date(values(R"({"d":"29-02-2024"})"), "d"), std::nullopt);
    EXPECT_EQ(Answers::dateText(QDate(2025, 1, 5)), "2025-01-05");

    Map map;
    const DesktopCore::Bytes png{0x89, 'P', 'N', 'G'};
    Answers::setPicture(map, "s", png);
    EXPECT_EQ(map, values(R"({"s":"data:image/png;base64,iVBORw=="})"));
    EXPECT_EQ(Answers::pictureBytes(map, "s"), png);
    // The data prefix is optional when reading. Four bytes encode to eight characters, two of them
    // padding; the next value, unpadded and with an underscore, is refused.
    EXPECT_EQ(Answers::pictureBytes(values(R"({"s":"iVBORw=="})"), "s"), png);
    EXPECT_EQ(Answers::pictureBytes(values(R"({"s":"data:image/png;base64,iV_ORw"})"), "s"), std::nullopt);
    Answers::setPicture(map, "s", std::nullopt);
    EXPECT_TRUE(map.empty());

    for (std::string_view allowed : {"https://cdn.example/a.png", "data:image/png;base64,AAAA", "DATA:image/jpeg;base64,AA"})
        EXPECT_TRUE(Answers::isAllowedImageAddress(allowed)) << allowed;
    for (std::string_view refused : {"http://x/a.png", "file:///etc/passwd", "data:image/svg+xml;base64,AA", "ftp://x", "https://", ""})
        EXPECT_FALSE(Answers::isAllowedImageAddress(refused)) << refused;
}

} // namespace
} // namespace Korvane
