/*
 * Feeds page records, as JSON, to the functions that turn them into reports, and compares the
 * wording, the counts and the limits on how many lines are listed. Three kinds of report are
 * covered: after loading a page, after running steps on it and after viewing it. Most checks go
 * through member(), which walks a dotted path and returns text, so an absent member can be
 * compared like any other value. No browser takes part.
 */
#include "ToolsCommands/BrowserReports.h"

#include <gtest/gtest.h>

namespace ToolsCommands {
namespace {

using DesktopCore::JSONValue;
namespace Reports = BrowserReports;

// Bad JSON is recorded as a failure, but the test goes on with a default value instead of reading
// a result that is not there.
JSONValue parsed(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(JSONValue());
}

// Text comes back without quotes and other values as JSON, so the Boolean true and the text "true"
// look the same here. An empty path returns the value itself.
std::string member(const JSONValue& value, std::string_view path)
{
    const JSONValue* current = &value;
    std::string_view rest = path;
    while (current && !rest.empty()) {
        // For "pageOutput.url" the first round looks up "pageOutput" and leaves "url"; the second
        // finds no dot and leaves nothing, which ends the loop. A missing member makes `current`
        // null and ends it too.
        const auto dot = rest.find('.');
        current = (*current)[rest.substr(0, dot)];
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    if (!current) return "<absent>";
    return current->stringValue() ? *current->stringValue() : current->jsonString();
}

TEST(BrowserReports, LinesAndCounts)
{
    // The count is added after trimming, and only when it is above 1: the calls below with 1 and
    // with no count give the bare line.
    EXPECT_EQ(Reports::messageLine("  boom \n", 3), "boom (3×)");
    // Non-breaking, line-separator and ideographic spaces are white space too.
    EXPECT_EQ(Reports::messageLine("\u00A0\u2028boom\u3000\u0085", std::nullopt), "boom");
    EXPECT_EQ(Reports::messageLine("boom", 1), "boom");
    EXPECT_EQ(Reports::messageLine(std::string(300, 'a'), std::nullopt), std::string(300, 'a'));
    // The limit is 300 characters with the ellipsis included, so 299 letters remain. Exactly 300
    // letters, as above, stay whole.
    EXPECT_EQ(Reports::messageLine(std::string(400, 'a'), std::nullopt), std::string(299, 'a') + "…");
    // The plural "s" goes to the end of the whole phrase, not to each noun in it. Zero takes the
    // plural as well.
    EXPECT_EQ(Reports::counted(2, "script, stylesheet or document"), "2 script, stylesheet or documents");
    EXPECT_EQ(Reports::counted(0, "step"), "0 steps");
    EXPECT_EQ(Reports::counted(1, "step"), "1 step");
    // Five entries give three messages: one whose message is a number and one that is no object
    // are dropped. A level that is no text becomes empty, the count 2.9 is cut to 2, and a count
    // given as text is ignored.
    const auto messages = Reports::messages(parsed(R"([{"level":"error","message":"a","count":2.9},{"level":1,"message":"b"},
        {"message":3},"x",{"level":"warning","message":"c","count":"2"}])"));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], (Reports::Message{"error", "a", 2}));
    EXPECT_EQ(messages[1], (Reports::Message{"", "b", std::nullopt}));
    EXPECT_EQ(messages[2], (Reports::Message{"warning", "c", std::nullopt}));
}

TEST(BrowserReports, LoadVerdicts)
{
    struct Case {
        const char* name;
        const char* page;
        const char* load;
        std::string verdict;
        bool failed;
    };
    // The rows fix which fact wins. An error without a description shows its code, and a null load
    // error counts as none. A crash counts even with an empty reason and goes before a load error.
    // Warnings are not counted as errors, and a failed request that does not affect the page
    // leaves `failed` false. A page still loading counts as failed even without errors.
    const Case cases[] = {
        {"not open", R"({"open":false})", "not checked", "The page could not be checked in the built-in browser.", false},
        {"code only", R"({"open":true,"loadError":{"code":-1004},"consoleMessages":[{"level":"error","message":"x"}]})",
         "failed", "The page did not load: -1004. Is the server running?", true},
        {"null load error", R"({"open":true,"loadError":null})", "loaded", "The page loaded without errors.", false},
        {"issues", R"({"open":true,"consoleMessages":[{"level":"error","message":"Uncaught TypeError: x"},
            {"level":"error","message":"a"},{"level":"error","message":"b"},{"level":"warning","message":"w"}]})",
         "loaded", "The page loaded with 1 uncaught exception, 2 console errors.", true},
        {"empty crash reason", R"({"open":true,"crashed":"","loadError":{"code":1}})", "crashed",
         "The page crashed while loading ().", true},
        {"timed out", R"({"open":true,"timedOut":true,"visible":false})", "still loading",
         "The page was still loading after 20 seconds; no errors so far.", true},
        {"other requests only", R"({"open":true,"resourceErrors":[{"url":"/api","result":"HTTP 401","affectsPage":false}]})",
         "loaded", "The page loaded without errors. 1 other request (API, image) failed; that can be intended.", false},
        {"panel off screen", R"({"open":true,"visible":false})", "loaded",
         "The page loaded without errors. The browser panel was not on screen, so animation frames did not run: "
         "errors of the game loop may be missing.",
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto report = Reports::loadReport(parsed(testCase.page));
        EXPECT_EQ(member(report, "load"), testCase.load);
        EXPECT_EQ(member(report, "verdict"), testCase.verdict);
        EXPECT_EQ(member(report, "failed"), testCase.failed ? "true" : "false");
    }
}

TEST(BrowserReports, LoadReportSortsAndCapsItsLines)
{
    JSONValue::Array console;
    // Seventeen different lines, two more than the report lists.
    for (int index = 0; index < 17; ++index)
        console.push_back(JSONValue::object({{"level", "error"}, {"message", "error " + std::to_string(index)}}));
    console.push_back(JSONValue::object({{"level", "error"}, {"message", " error 3"}})); // same line once trimmed
    console.push_back(JSONValue::object({{"level", "error"}, {"message", "Page failed to load: x"}}));
    console.push_back(JSONValue::object({{"level", "error"}, {"message", " Uncaught y"}}));
    auto page = JSONValue::object({{"open", true}, {"url", "http://localhost:1/"}, {"consoleMessages", JSONValue(console)}});
    const auto report = Reports::loadReport(page);
    // The 20 messages count as 18 errors, of which 15 are listed and 18 - 15 = 3 are given as a
    // number.
    EXPECT_EQ(member(report, "pageOutput.moreErrors"), "3");
    // The message with a space before "Uncaught" is not reported as an uncaught exception; the
    // verdict names console errors alone.
    EXPECT_EQ(member(report, "verdict"), "The page loaded with 18 console errors.");
    EXPECT_EQ((*report["pageOutput"])["consoleErrors"]->arrayValue()->size(), 15u);
    EXPECT_EQ(member(report, "pageOutput.url"), "http://localhost:1/");
    // The note is compared with the constant itself, so its wording can change without touching
    // this test.
    EXPECT_EQ(member(report, "pageOutput.note"), std::string(Reports::dataNote));
}

TEST(BrowserReports, StepsReport)
{
    // Step 2 fails because its element was not found and step 3 was therefore not run. The console
    // has one error from after the actions and one from before them, to show that the two are kept
    // apart.
    const auto page = parsed(R"({"open":true,"steps":[{"ok":true,"detail":"Clicked."},{"ok":false,"found":false,
        "detail":"No visible element matches text \"x\"."},{"ok":false,"detail":"Not run."}],
        "consoleMessages":[{"level":"error","message":"Uncaught boom"},{"level":"warning","message":"w"}],
        "earlierConsoleMessages":[{"level":"error","message":"before"}],"text":"","visible":false})");
    // The verdict speaks of the first failed step, not of the last record. The names come from the
    // list of requested actions, because the records carry none.
    const auto report = Reports::stepsReport(page, {"click", "click", "wait"}, false);
    EXPECT_EQ(member(report, "verdict"),
              "Step 2 of 3 (click) failed: the element was not found. 1 new error after the actions (1 uncaught "
              "exception). The browser panel was not on screen.");
    EXPECT_EQ(member(report, "failed"), "true");
    EXPECT_EQ(member(report, "pageOutput.text"), "(no visible text)");
    // An error from before the actions is listed under its own name and is not part of the
    // verdict's count of new errors.
    EXPECT_EQ(member(report, "pageOutput.errorsBeforeTheActions"), R"(["before"])");
    EXPECT_EQ(member(report, "pageOutput.newUncaughtExceptions"), R"(["Uncaught boom"])");
    EXPECT_EQ(member(report, "steps"),
              R"([{"action":"click","detail":"Clicked.","ok":true,"step":1},{"action":"click","detail":"No visible element matches text \"x\".","found":false,"ok":false,"step":2},{"action":"wait","detail":"Not run.","ok":false,"step":3}])");
    EXPECT_EQ(member(report, "screenshot"), "none");

    // Null text leaves the member out, whereas the empty text above is reported as "(no visible
    // text)". The flag in the last argument decides what is said about the screenshot.
    const auto clean = Reports::stepsReport(parsed(R"({"steps":[{"ok":true}],"text":null})"), {"wait"}, true);
    EXPECT_EQ(member(clean, "verdict"), "All 1 step ran. No new errors after the actions.");
    EXPECT_EQ(member(clean, "pageOutput.text"), "<absent>");
    EXPECT_EQ(member(clean, "screenshot"), "attached as an image");
}

TEST(BrowserReports, ViewReport)
{
    JSONValue::Array warnings;
    for (int index = 0; index < 12; ++index)
        warnings.push_back(JSONValue::object({{"level", "warning"}, {"message", "w" + std::to_string(index)}}));
    // The spaces show that a view report passes messages on as they are, whereas a load report
    // trims them.
    warnings.push_back(JSONValue::object({{"level", "error"}, {"message", "  raw  "}}));
    const auto report = Reports::viewReport(JSONValue::object({{"consoleMessages", JSONValue(warnings)},
                                                               {"screenshotOmitted", "other-site-frames"},
                                                               {"otherSites", JSONValue::array({"a.example", "b.example"})}}),
                                            false);
    // The record has no text at all, and here that reads the same as a page without visible text.
    EXPECT_EQ(member(report, "text"), "(no visible text)");
    EXPECT_EQ(member(report, "consoleErrors"), R"(["  raw  "])");
    // Of 12 warnings the newest 10 stay, w2 to w11, so the list starts with "w2". A load report
    // lists up to 15 errors.
    EXPECT_EQ((*report["consoleWarnings"]).arrayValue()->size(), 10u);
    EXPECT_EQ(member(report, "consoleWarnings").substr(0, 5), R"(["w2")");
    EXPECT_EQ(member(report, "screenshot"),
              "none: the page embeds content of other sites (a.example, b.example), which is not shown to you");
    // A list with nothing in it is left out of the report, not written as an empty array.
    EXPECT_EQ(member(report, "failedRequests"), "<absent>");
}

} // namespace
} // namespace ToolsCommands
