/*
 * Runs a browser panel controller against real web pages and compares the JSON it answers with
 * what each page should produce. The suite writes the pages to temporary folders once and serves
 * them from two static servers and one server that holds its requests. Each test then gets a fresh
 * controller, over one shared web profile, with its own timings. Operations answer through
 * completions, so the fixture's helpers pump the Qt event loop until an answer arrives. Some tests
 * put the panel widget or the agent host in front of the same controller to check that they show
 * and report its state.
 */
#include "Korvane/Browser/BrowserPanelController.h"

#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/Inspector/BrowserPanel.h"
#include "Korvane/Localisation/L10n.h"
#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"
#include "Korvane/KorvaneTests.h"
#include "ToolsCommands/StaticServer.h"
#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"
#include "support/WebEngineSanitizer.h"
#include "support/WidgetApplication.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <atomic>
#include <future>
#include <thread>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using DesktopCore::JSONValue;
using Korvane::BrowserPanelController;

namespace {

// Gives the translation code a fixed preference for English, so the expected texts do not depend
// on the machine's language. Applying a language and prompting for a restart do nothing here, yet
// a test can still choose another language and see the texts change.
class EnglishOnly final : public Korvane::LanguagePlatform {
public:
    std::vector<std::string> preferredLanguages() const override { return {"en"}; }
    void apply(std::string_view, bool) override {}
    void promptRestart(const Korvane::RestartPromptTexts&) override {}
};

// The page most tests open, with each part serving a check. The missing picture yields a resource
// error, the script logs one error at load, and the tall block leaves room to scroll in a 700
// pixel view. The three equal buttons need an index to be told apart. The key listener writes down
// what the page really received. %AWAY% must be replaced before the page is written.
const char* indexPage = R"HTML(<!doctype html>
<html><head><title>Panel test</title></head>
<body style="margin:0">
<h1>Counter</h1>
<p id="count">Count: 0</p>
<button id="add" onclick="document.getElementById('count').textContent = 'Count: ' + (++window.n)">Add</button>
<button disabled>Locked</button>
<button class="pick" onclick="document.title='picked 1'">Pick</button>
<button class="pick" onclick="document.title='picked 2'">Pick</button>
<button class="pick" onclick="document.title='picked 3'">Pick</button>
<label>Email <input id="email"></label>
<p id="keys">Keys:</p>
<a id="away" href="%AWAY%">Elsewhere</a>
<img alt="" src="missing.png">
<div style="height:3000px"></div>
<script>
window.n = 0;
console.error('boom at start');
window.addEventListener('keydown', function (e) {
  document.getElementById('keys').textContent += ' ' + (e.ctrlKey ? 'Ctrl+' : '') + e.key;
});
</script>
</body></html>)HTML";

// Each way a page reports a fault to its console.
const char* consolePage = R"HTML(<!doctype html><title>Console</title>
<script>
var own = console.error('plain', {a: 1}, [2], 7, null);
document.title = 'returned ' + own;
console.warn(new Error('warned'));
console.error('Uncaught but logged');
Promise.reject(new Error('refused'));
Promise.reject('just a reason');
setTimeout(function () { throw new Error('thrown'); }, 0);
</script>)HTML";

// Replaces the first occurrence only; a text without the marker comes back unchanged.
std::string replaced(std::string text, const std::string& marker, const std::string& value)
{
    if (const auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

// A server whose one address never answers until the test ends, for a page that never loads.
class HangingServer {
public:
    // The handler is registered before the serving thread starts, so the address exists by the
    // time a test can ask for it.
    HangingServer()
    {
        server_.Get("/never", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            // The predicate is checked again at each wake-up, so a spurious one does not end the
            // wait. The 30 second cap lies above the longest limit the tests set for a load, 20
            // seconds, so it is the panel that gives up first, not this server.
            released_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; });
            response.set_content("", "image/png");
        });
        thread_ = std::make_unique<TestSupport::ServingThread>(server_);
    }
    // The order matters: the flag is set under the lock, the waiting handlers are woken, and then
    // the serving thread is torn down. With the thread dropped first, a handler could still be
    // sitting in its wait.
    ~HangingServer()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_all();
        thread_.reset();
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(thread_->port()) + path;
    }

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    // Serves server_, so it is created last and reset in the destructor body while the server,
    // mutex and condition its handlers use still exist.
    std::unique_ptr<TestSupport::ServingThread> thread_;
};

class BrowserPanelTests : public ::testing::Test {
protected:
    // The order follows the addresses. The other server must run before index.html can link to it,
    // and the hanging server must run before hang.html can name its picture.
    static void SetUpTestSuite()
    {
        folder = new TestSupport::TemporaryFolder();
        otherFolder = new TestSupport::TemporaryFolder();
        KorvaneTests::writeFile(otherFolder->path() / "index.html", "<title>Other</title><p>Other origin</p>");
        // The server is released from its owning pointer into a plain static one, so the teardown
        // has to delete it.
        other = ToolsCommands::StaticServer::start(otherFolder->path().string(), false, {}).value().release();
        KorvaneTests::writeFile(folder->path() / "index.html", replaced(indexPage, "%AWAY%", other->url()));
        // Must stay longer than pageTextLimit, since the truncation check depends on the text
        // being cut.
        KorvaneTests::writeFile(folder->path() / "long.html", "<p>" + std::string(25000, 'x') + "</p>");
        KorvaneTests::writeFile(folder->path() / "quiet.html", "<title>Quiet</title><p>Nothing wrong</p>");
        KorvaneTests::writeFile(folder->path() / "console.html", consolePage);
        server = ToolsCommands::StaticServer::start(folder->path().string(), false, {}).value().release();
        hanging = new HangingServer();
        // The document itself comes from the static server at once; only its picture hangs. The
        // page therefore has a title and a body while it is still loading.
        KorvaneTests::writeFile(folder->path() / "hang.html",
                                "<title>Hang</title><img alt='' src='" + hanging->url("/never") + "'>");
        // A profile made without a name is off the record, so cookies and cache from a run are not
        // kept on disk. The controllers of all tests share it.
        profile = new QWebEngineProfile();
    }
    // The hanging server goes first, which lets go of requests still held for a page. The static
    // servers go before the folders they serve from.
    static void TearDownTestSuite()
    {
        delete hanging;
        delete server;
        delete other;
        delete folder;
        delete otherFolder;
    }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test meets the controller while
        // it is still null.
        if (TestSupport::webEngineCannotRunHere) GTEST_SKIP() << TestSupport::webEngineSkipReason;
        controller = std::make_unique<BrowserPanelController>(profile);
        // The test of the page that never finishes waits out openDeadline in full, so that value
        // sets how long it takes. A test that needs another limit copies timing(), changes the
        // field and sets the whole structure again, which keeps the rest.
        BrowserPanelController::Timing timing;
        timing.openDeadline = std::chrono::milliseconds(4000);
        timing.quietPeriod = std::chrono::milliseconds(300);
        timing.poll = std::chrono::milliseconds(50);
        timing.stepPause = std::chrono::milliseconds(50);
        timing.settle = std::chrono::milliseconds(200);
        timing.settlePoll = std::chrono::milliseconds(50);
        controller->setTiming(timing);
        // Records each request to bring the panel into view, so a test can check that an accepted
        // open asks once and a refused one not at all.
        controller->requestShow = [this](const QUrl& url) { shown.push_back(url); };
        // Steps are delivered as input to the widget, so it must be shown and have a size; a click
        // on a hidden view is reported as not reaching the page.
        controller->webView()->resize(1000, 700);
        controller->webView()->show();
        controller->setVisible(true);
    }

    // Turns an operation with a completion into a plain call by processing events until the
    // completion has run. The optional tells "no answer yet" from an answer that is a null value.
    // After 60 seconds the test is marked as failed and a default value is returned, so the
    // caller's own checks still run.
    JSONValue wait(const std::function<void(BrowserPanelController::Completion)>& operation)
    {
        std::optional<JSONValue> result;
        operation([&](JSONValue value) { result = std::move(value); });
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        return result.value_or(JSONValue());
    }

    // Opens by the agent's route, openPage, which applies the local-only rule, asks for the panel
    // to be shown and answers with a report. The tests that use controller->load directly skip
    // that report.
    JSONValue open(const std::string& url)
    {
        return wait([&](auto done) {
            controller->openPage(QUrl(QString::fromStdString(url)), DesktopCore::CancellationToken(), done);
        });
    }

    // Runs the actions as one run, which matters because a failed step stops those after it and
    // the console messages are split at the start of the run.
    JSONValue use(JSONValue::Array actions, bool screenshot = false)
    {
        return wait([&](auto done) {
            controller->usePage(std::move(actions), screenshot, std::nullopt, DesktopCore::CancellationToken(), done);
        });
    }

    static std::string text(const JSONValue& value, std::string_view key)
    {
        const auto* member = value[key];
        return member && member->stringValue() ? *member->stringValue() : std::string("<none>");
    }
    // A missing key, a value that is not a boolean and false all read as false. Where a key must
    // be absent, the tests check the looked-up pointer itself instead.
    static bool flag(const JSONValue& value, std::string_view key)
    {
        const auto* member = value[key];
        return member && member->boolValue() == true;
    }
    static std::string stepDetail(const JSONValue& result, std::ptrdiff_t index)
    {
        const auto* steps = result["steps"];
        const auto* step = steps ? (*steps)[index] : nullptr;
        return step ? text(*step, "detail") : std::string("<no step>");
    }
    // A step that is absent also counts as not ok, so the tests that expect a failure check the
    // step's detail as well.
    static bool stepOK(const JSONValue& result, std::ptrdiff_t index)
    {
        const auto* steps = result["steps"];
        const auto* step = steps ? (*steps)[index] : nullptr;
        return step && flag(*step, "ok");
    }

    // Plain pointers with the lifetime of the suite: filled before the first test and shared by
    // the tests, which only read from the servers and folders.
    static inline TestSupport::TemporaryFolder* folder = nullptr;
    static inline TestSupport::TemporaryFolder* otherFolder = nullptr;
    static inline ToolsCommands::StaticServer* server = nullptr;
    static inline ToolsCommands::StaticServer* other = nullptr;
    static inline HangingServer* hanging = nullptr;
    static inline QWebEngineProfile* profile = nullptr;
    // Made anew for each test, so no page, console message or navigation count carries over. A
    // test may also reset it early to see what others do once it is gone.
    std::unique_ptr<BrowserPanelController> controller;
    std::vector<QUrl> shown;
};

// A page with a script error and a missing picture still counts as open. The faults are listed
// beside the page's state rather than turning the open into a failure.
TEST_F(BrowserPanelTests, OpensALocalPageAndReportsWhatItLogged)
{
    const auto result = open(server->url() + "index.html");
    ASSERT_TRUE(result.objectValue()) << result.jsonString();
    EXPECT_TRUE(flag(result, "open"));
    EXPECT_TRUE(flag(result, "local"));
    EXPECT_TRUE(flag(result, "visible"));
    EXPECT_EQ(text(result, "title"), "Panel test");
    // Tests the pointer, so the key must be missing from the answer, not merely false.
    EXPECT_FALSE(result["timedOut"]);
    ASSERT_EQ(shown.size(), 1u);
    const auto messages = result["consoleMessages"]->jsonString();
    EXPECT_NE(messages.find("boom at start"), std::string::npos) << messages;
    const auto* resources = result["resourceErrors"];
    ASSERT_TRUE(resources && resources->arrayValue() && !resources->arrayValue()->empty()) << result.jsonString();
    const auto& image = resources->arrayValue()->front();
    EXPECT_EQ(text(image, "type"), "image");
    EXPECT_NE(text(image, "url").find("missing.png"), std::string::npos);
    // A picture that fails leaves the page usable, unlike a failed main document, for which the
    // 404 test expects true.
    EXPECT_FALSE(flag(image, "affectsPage"));
}

// The page's console errors and warnings are recorded with their arguments as text (an object as its
// JSON, an error as its stack); only an uncaught error or an unhandled rejection counts as uncaught.
TEST_F(BrowserPanelTests, RecordsWhatThePageLoggedThrewAndLeftRejected)
{
    // The answer is not used, because the rejections and the timer's throw may be reported after
    // the open has finished. The wait for six records below covers them.
    open(server->url() + "console.html");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return controller->consoleMessages().size() >= 6; }))
        << JSONValue(controller->consoleMessages()).jsonString();
    // console.error returns undefined, and the page puts that return value in its title. A
    // recorder that returned something else in its place would change the title.
    EXPECT_EQ(controller->title().toStdString(), "returned undefined") << "the page's own function still runs";
    // One expected record. Messages that carry a stack are compared by their beginning only, since
    // the stack's lines hold the server's address.
    struct Want {
        std::string level;
        std::string start; // the message in full when `whole`, else how it begins
        bool whole;
        bool uncaught;
    };
    // The first call logs 'plain', {a: 1}, [2], 7 and null, which are joined with spaces.
    // "Uncaught but logged" shows that the uncaught flag does not come from the message's wording.
    // The line break after "Error: warned" shows that more of the stack follows.
    const Want wants[] = {
        {"error", R"(plain {"a":1} [2] 7 null)", true, false},
        {"warning", "Error: warned\n", false, false},
        {"error", "Uncaught but logged", true, false},
        {"error", "Unhandled promise rejection: Error: refused\n", false, true},
        {"error", "Unhandled promise rejection: just a reason", true, true},
        {"error", "Error: thrown\n", false, true},
    };
    const auto& records = controller->consoleMessages();
    // The wait above ends at six or more, so the exact size is what catches a record too many.
    ASSERT_EQ(records.size(), std::size(wants)) << JSONValue(records).jsonString();
    // The engine decides when a rejection and a timer's throw are reported: found by their text.
    for (const auto& want : wants) {
        // The match is anchored at the start of the message, so "Error: thrown" cannot be found
        // inside a rejection's text. Each beginning must stay unique among the records.
        const auto found = std::find_if(records.begin(), records.end(),
                                        [&](const JSONValue& record) { return text(record, "message").starts_with(want.start); });
        ASSERT_NE(found, records.end()) << want.start << " in " << JSONValue(records).jsonString();
        const auto& record = *found;
        SCOPED_TRACE(record.jsonString());
        EXPECT_EQ(text(record, "level"), want.level);
        if (want.whole) EXPECT_EQ(text(record, "message"), want.start);
        else EXPECT_TRUE(text(record, "message").starts_with(want.start));
        EXPECT_EQ(flag(record, "uncaught"), want.uncaught);
        EXPECT_FALSE(record["count"]) << "each is recorded once";
    }
}

// An HTTP error is still an answer with a page to show: open is true, there is no loadError, and
// the status appears as a resource error of the main frame.
TEST_F(BrowserPanelTests, AMissingPageIsShownWithItsStatusAndOtherSchemesStayOut)
{
    const auto missing = open(server->url() + "nothing.html");
    EXPECT_TRUE(flag(missing, "open"));
    EXPECT_FALSE(missing["loadError"]) << missing.jsonString();
    const auto* resources = missing["resourceErrors"];
    ASSERT_TRUE(resources && resources->arrayValue() && !resources->arrayValue()->empty()) << missing.jsonString();
    const auto& page = resources->arrayValue()->front();
    EXPECT_EQ(text(page, "type"), "mainFrame");
    EXPECT_EQ(text(page, "result"), "HTTP 404");
    EXPECT_TRUE(flag(page, "affectsPage"));

    open(server->url() + "quiet.html");
    // These go through load, which gives no answer to inspect. The proof is that the page opened
    // just before is still the one being read.
    for (const auto* address : {"data:text/html,<p>x</p>", "file:///etc/hostname", "javascript:alert(1)"}) {
        SCOPED_TRACE(address);
        controller->load(QUrl(QString::fromUtf8(address)));
        // A refusal sends no signal to wait for, so events are processed for 300 ms to give a
        // wrongly accepted address time to replace the page.
        QElapsedTimer refused;
        refused.start();
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return refused.elapsed() > 300; }));
        const auto view = wait([&](auto done) {
            controller->viewPage(false, false, std::nullopt, DesktopCore::CancellationToken(), done);
        });
        EXPECT_EQ(text(view, "text"), "Nothing wrong");
    }
}

// Local means this computer: an address in the private network range is refused just like a public
// host or a file. The refusal comes without a request to show the panel.
TEST_F(BrowserPanelTests, RefusesPagesOfOtherComputers)
{
    for (const auto* address : {"http://example.com/", "http://192.168.1.10:3000/", "file:///etc/passwd"}) {
        SCOPED_TRACE(address);
        const auto result = open(address);
        EXPECT_EQ(result, JSONValue::object({{"open", false}, {"refused", "not-local"}}));
    }
    EXPECT_TRUE(shown.empty());
    const auto view = wait([&](auto done) {
        controller->viewPage(false, false, std::nullopt, DesktopCore::CancellationToken(), done);
    });
    EXPECT_EQ(view, JSONValue::object({{"open", false}}));
    // With no page open, a run of steps also names the reason it was refused, while a plain view
    // above answers only that nothing is open.
    const auto steps = use({JSONValue::object({{"wait", JSONValue::object({{"ms", 1}})}})});
    EXPECT_EQ(steps, JSONValue::object({{"open", false}, {"refused", "not-local"}}));
}

TEST_F(BrowserPanelTests, ReadsThePageWithAScreenshot)
{
    open(server->url() + "index.html");
    const auto origin = server->url().substr(0, server->url().size() - 1);
    const auto view = wait([&](auto done) {
        controller->viewPage(false, true, origin, DesktopCore::CancellationToken(), done);
    });
    EXPECT_NE(text(view, "text").find("Count: 0"), std::string::npos) << view.jsonString();
    // The picture travels inside the JSON as base64 text. Decoding it strictly as JPEG checks the
    // format as well as the width.
    const auto screenshot = QByteArray::fromBase64(QByteArray::fromStdString(text(view, "screenshot")));
    QImage image;
    ASSERT_TRUE(image.loadFromData(screenshot, "JPEG"));
    EXPECT_EQ(image.width(), BrowserPanelController::screenshotWidth);

    const auto status = wait([&](auto done) {
        // With the first argument true the page's text is left out and its state is still
        // reported.
        controller->viewPage(true, true, std::nullopt, DesktopCore::CancellationToken(), done);
    });
    EXPECT_FALSE(status["text"]);
    EXPECT_TRUE(flag(status, "open"));

    const auto elsewhere = wait([&](auto done) {
        // The third argument is the origin the caller believes it is reading. When the page shown
        // has another one, the answer says so and holds back the text.
        controller->viewPage(false, false, std::string("http://127.0.0.1:1"), DesktopCore::CancellationToken(), done);
    });
    EXPECT_TRUE(flag(elsewhere, "changed"));
    EXPECT_FALSE(elsewhere["text"]);

    open(server->url() + "long.html");
    const auto long_ = wait([&](auto done) {
        controller->viewPage(false, false, std::nullopt, DesktopCore::CancellationToken(), done);
    });
    // The page is plain ASCII, so its size in bytes equals its number of characters and can be
    // compared with the limit directly.
    EXPECT_EQ(text(long_, "text").size(), std::size_t(BrowserPanelController::pageTextLimit));
    EXPECT_TRUE(flag(long_, "truncated"));
}

// The answer's details say what the panel believes it did; the page's own counter, key list and
// title prove that the input arrived.
TEST_F(BrowserPanelTests, RunsEachStepAsRealInput)
{
    open(server->url() + "index.html");
    // "add" finds the button "Add", so case does not matter. The fractions in 200.7 and 12.7 are
    // dropped, not rounded, giving 200 px and 12 ms. Index 1 counts from zero and picks the second
    // of three buttons, which the detail calls number 2.
    const auto result = use({
        JSONValue::object({{"click", JSONValue::object({{"text", "add"}})}}),
        JSONValue::object({{"type", JSONValue::object({{"label", "Email"}, {"text", "hi"}})}}),
        JSONValue::object({{"press", JSONValue::object({{"key", "Shift+a"}})}}),
        JSONValue::object({{"press", JSONValue::object({{"key", "Meta+a"}})}}),
        JSONValue::object({{"scroll", JSONValue::object({{"y", 200.7}})}}),
        JSONValue::object({{"wait", JSONValue::object({{"ms", 12.7}})}}),
        JSONValue::object({{"click", JSONValue::object({{"text", "Locked"}})}}),
        JSONValue::object({{"click", JSONValue::object({{"selector", ".pick"}, {"index", 1}})}}),
    });
    ASSERT_TRUE(result["steps"]) << result.jsonString();
    for (std::ptrdiff_t index = 0; index < 8; ++index) EXPECT_TRUE(stepOK(result, index)) << stepDetail(result, index);
    EXPECT_EQ(stepDetail(result, 0), "Clicked button \"add\".");
    EXPECT_EQ(stepDetail(result, 1), "Typed 2 characters.");
    EXPECT_EQ(stepDetail(result, 2), "Pressed Shift+a.");
    EXPECT_EQ(stepDetail(result, 4), "Scrolled 200 px.");
    EXPECT_EQ(stepDetail(result, 5), "Waited 12 ms.");
    // A click on a disabled button is not a failure, so the run goes on to the next step; the
    // detail just adds the reason nothing happened.
    EXPECT_TRUE(stepDetail(result, 6).ends_with(" (it is disabled)")) << stepDetail(result, 6);
    EXPECT_NE(stepDetail(result, 7).find("3 elements match, used number 2."), std::string::npos);
    const auto page = text(result, "text");
    EXPECT_NE(page.find("Count: 1"), std::string::npos) << page;
    // The list starts as "Keys:" and gains one entry per keydown. Typing "hi" gives h and i,
    // Shift+a arrives as A, and Meta+a arrives with the control flag set. No entry for a modifier
    // key itself appears among them.
    EXPECT_NE(page.find("Keys: h i A Ctrl+a"), std::string::npos) << page;
    EXPECT_EQ(text(result, "title"), "picked 2");
    // What the page logged before the steps stays apart from what the steps caused.
    EXPECT_NE(result["earlierConsoleMessages"]->jsonString().find("boom at start"), std::string::npos);
    EXPECT_EQ(result["consoleMessages"]->jsonString(), "[]");
    // The controller keeps one list for the page; the run's answer divides it into earlier and new
    // messages without removing any.
    EXPECT_EQ(controller->consoleMessages().size(), 1u);
}

TEST_F(BrowserPanelTests, AFailedStepLeavesTheRestUnrun)
{
    open(server->url() + "index.html");
    struct Case {
        const char* name;
        JSONValue step;
        std::string detail;
    };
    // An unknown label is reported in the same words as an unknown text. A key given as a number
    // makes the whole step unrecognised, so it ends as "Unknown step." and not as an unknown key.
    // One page serves all the cases, since none of these steps gets as far as changing it.
    const Case cases[] = {
        {"no such element", JSONValue::object({{"click", JSONValue::object({{"text", "Nope"}})}}),
         "No visible element matches text \"Nope\"."},
        {"label as written", JSONValue::object({{"type", JSONValue::object({{"label", "Phone"}, {"text", "1"}})}}),
         "No visible element matches text \"Phone\"."},
        {"unknown key", JSONValue::object({{"press", JSONValue::object({{"key", "Hyper+a"}})}}), "Unknown key \"Hyper+a\"."},
        {"not a step", JSONValue::object({{"press", JSONValue::object({{"key", 5}})}}), "Unknown step."},
        {"invalid selector", JSONValue::object({{"click", JSONValue::object({{"selector", "[["}})}}),
         "Invalid selector \"[[\"."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The second step would succeed by itself, so "Not run." can come only from the failure
        // before it. The page's text is returned even so, which lets the caller see where the run
        // stopped.
        const auto result = use({testCase.step, JSONValue::object({{"wait", JSONValue::object({{"ms", 1}})}})});
        EXPECT_FALSE(stepOK(result, 0));
        EXPECT_EQ(stepDetail(result, 0), testCase.detail);
        EXPECT_EQ(stepDetail(result, 1), "Not run.");
        EXPECT_TRUE(result["text"]) << result.jsonString();
    }
}

// The button exists and matches, but the hidden widget does not pass the click on, and the step
// must not claim success. The visible flag follows the widget too, although the fixture had called
// setVisible(true).
TEST_F(BrowserPanelTests, InputThatCannotReachThePageIsReported)
{
    open(server->url() + "index.html");
    controller->webView()->hide();
    const auto result = use({JSONValue::object({{"click", JSONValue::object({{"text", "Add"}})}})});
    EXPECT_FALSE(stepOK(result, 0));
    EXPECT_EQ(stepDetail(result, 0), BrowserPanelController::notReachedDetail);
    EXPECT_FALSE(flag(result, "visible"));
}

TEST_F(BrowserPanelTests, AStepThatLeavesTheOriginEndsTheRun)
{
    // The link leads to the second static server. Another port makes another origin, even on the
    // same computer.
    open(server->url() + "index.html");
    const auto result = use({
        JSONValue::object({{"click", JSONValue::object({{"selector", "#away"}})}}),
        JSONValue::object({{"wait", JSONValue::object({{"ms", 1}})}}),
    });
    // The new page may show only after the step's look; then the run reads it after settling.
    if (flag(result, "changed")) {
        // navigatedTo holds the origin alone, so the trailing slash is cut from the server's
        // address before comparing.
        EXPECT_EQ(text(result, "navigatedTo"), other->url().substr(0, other->url().size() - 1));
        EXPECT_EQ(stepDetail(result, 1), "Not run.");
        // The text of a page from another origin is not handed to a caller that was working on the
        // first one.
        EXPECT_FALSE(result["text"]);
    } else {
        ADD_FAILURE() << "the navigation was not noticed: " << result.jsonString();
    }
}

TEST_F(BrowserPanelTests, APageThatNeverFinishesLoadingTimesOut)
{
    // The answer arrives when openDeadline runs out, because the picture keeps the load going. The
    // document is there, so the page counts as open and loading at once, with no failure.
    const auto result = open(server->url() + "hang.html");
    EXPECT_TRUE(flag(result, "timedOut")) << result.jsonString();
    EXPECT_TRUE(flag(result, "open"));
    EXPECT_TRUE(flag(result, "loading"));
    // Reading a page that is still loading answers too, and marks the page as busy.
    const auto view = wait([&](auto done) {
        controller->viewPage(false, false, std::nullopt, DesktopCore::CancellationToken(), done);
    });
    EXPECT_TRUE(flag(view, "busy"));
}

TEST_F(BrowserPanelTests, TheAgentsOpenOfAServerThatNeverAnswersEndsAsATimedOutLoad)
{
    // The agent's load is a request with a time-out too: a local server that never answers ends
    // it as a failed load, which the open reports, rather than leaving the panel loading.
    auto timing = controller->timing();
    // The two limits are set far apart so the result tells which one ended the load: 300 ms gives
    // a loadError, while 20 seconds would give timedOut.
    timing.requestTimeout = std::chrono::milliseconds(300);
    timing.openDeadline = std::chrono::milliseconds(20000);
    controller->setTiming(timing);
    TestSupport::TemporaryFolder settings;
    // The language setting lives in a temporary folder, declared first so that it outlasts the
    // objects using it, and the user's own settings are left alone.
    Korvane::L10n l10n{std::make_shared<Korvane::TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(settings.path() / "defaults.json"), std::make_shared<EnglishOnly>(),
        std::make_shared<Korvane::TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    // Takes back what SetUp did to show the page, so that visibility comes from the panel widget
    // alone.
    controller->webView()->hide();
    controller->setVisible(false);
    Korvane::BrowserPanel view(*controller, l10n);
    view.resize(520, 600);
    view.show();
    // Starts from a page that loaded well, so the error checked below belongs to the second open.
    ASSERT_EQ(text(open(server->url() + "quiet.html"), "title"), "Quiet");
    const std::string never = hanging->url("/never");
    const auto result = open(never);
    ASSERT_NE(result["loadError"], nullptr) << result.jsonString();
    EXPECT_EQ(*result["loadError"], JSONValue::object({{"code", BrowserPanelController::timedOutCode},
                                                        {"description", BrowserPanelController::timedOutDescription},
                                                        {"url", never}}));
    EXPECT_FALSE(flag(result, "timedOut")) << "the load ended before the open's own deadline";
    EXPECT_FALSE(flag(result, "loading"));
    EXPECT_FALSE(controller->loading());
    // The person watching the panel sees the failed load in its red line, the progress bar gone.
    QApplication::processEvents();
    auto* progress = view.findChild<QProgressBar*>();
    // The line is looked up by its object name, so renaming that object in the widget breaks these
    // tests.
    auto* line = view.findChild<QLabel*>(QStringLiteral("loadError"));
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text().toStdString(), l10n.text("DESKTOP_BROWSER.LOAD_ERROR", {{"url", never}}));
    // The picture is for a person to look at; the test checks only that it could be saved.
    const auto picture = std::filesystem::path(::testing::TempDir()) / "browser-panel-agent-open-timed-out.png";
    EXPECT_TRUE(view.grab().save(QString::fromStdString(picture.string())));
}

// A load counts its start and its commit; an address change within the document counts nothing.
TEST_F(BrowserPanelTests, OnlyALoadOfADocumentCountsAsNavigation)
{
    open(server->url() + "quiet.html");
    const auto loaded = controller->navigationCount();
    // Only a lower bound: one start and one commit make at least 2. The later checks compare exact
    // differences from this figure.
    EXPECT_GE(loaded, 2);
    std::optional<JSONValue> ran;
    // The script runs as a function body, hence its return. An empty answer is turned into a null
    // value, so that "ran" is set whichever way the script ends.
    controller->runScript(QStringLiteral("location.hash = 'later'; history.pushState({}, '', '?pushed'); return true;"), JSONValue::object({}),
                          [&](std::optional<JSONValue> answer) { ran = answer.value_or(JSONValue()); });
    // The script's answer and the new address reach the controller separately, so both are waited
    // for before the count is compared.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return ran.has_value() && controller->url().query() == u"pushed"; }));
    EXPECT_EQ(controller->navigationCount(), loaded) << "a fragment and a pushed entry stay in the document";
    open(server->url() + "index.html");
    EXPECT_EQ(controller->navigationCount(), loaded + 2);
    // The page shown again at its own address commits too, though its address does not change.
    const auto before = controller->navigationCount();
    controller->reload();
    // Waits for at least two more and for the load to end; the equality after it then catches a
    // reload that counts more than twice.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return controller->navigationCount() >= before + 2 && !controller->loading(); }));
    EXPECT_EQ(controller->navigationCount(), before + 2);
}

// The element a step names is found by the panel itself; its name in the answer is cut after 80
// characters as a reader counts them.
TEST_F(BrowserPanelTests, TheElementAnswerCutsItsNameAfterEightyCharacters)
{
    open(server->url() + "index.html");
    // One copy takes eight bytes but reads as a single character. The label of 85 copies is 680
    // bytes and the expected name of 80 copies is 640, so a cut that counted bytes or code units
    // would land elsewhere, possibly in the middle of a character.
    const std::string netherlands = "\xf0\x9f\x87\xb3\xf0\x9f\x87\xb1";
    std::string label;
    for (int i = 0; i < 85; ++i) label += netherlands;
    std::optional<JSONValue> ran;
    // The members of the argument object are visible to the script as variables, which is how
    // "name" gets the label without any quoting.
    controller->runScript(QStringLiteral("var b = document.createElement('button'); b.id = 'flags'; b.textContent = name;"
                                         "document.body.prepend(b); return true;"),
                          JSONValue::object({{"name", label}}), [&](std::optional<JSONValue> answer) { ran = answer.value_or(JSONValue()); });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return ran.has_value(); }));
    // Asks for the element directly instead of through a run of steps, so the wording is checked
    // apart from the delivery of input.
    const auto answer = wait([&](auto done) { controller->locateElement(std::nullopt, "#flags", std::nullopt, 0, false, done); });
    ASSERT_TRUE(flag(answer, "found")) << answer.jsonString();
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += netherlands;
    EXPECT_EQ(text(answer, "detail"), "Clicked button \"" + eighty + "\".");
}

// The three requests are made without waiting in between. The view can answer "Nothing wrong" only
// if it was held back until the open had loaded the page; run at once, it would have found no
// page.
TEST_F(BrowserPanelTests, OperationsRunOneAtATimeInRequestOrder)
{
    std::vector<std::string> order;
    const auto url = QUrl(QString::fromStdString(server->url() + "quiet.html"));
    controller->openPage(url, {}, [&](JSONValue) { order.push_back("open"); });
    controller->viewPage(false, false, std::nullopt, {}, [&](JSONValue value) {
        order.push_back("view " + text(value, "text"));
    });
    controller->usePage({}, false, std::nullopt, {}, [&](JSONValue) { order.push_back("use"); });
    // The completions write into a local vector, so the test stays here until all three have run.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"open", "view Nothing wrong", "use"}));
}

// The host's calls return their result directly and are made from another thread, while the
// controller does its work on this one.
TEST_F(BrowserPanelTests, TheAgentHostWorksFromAToolThread)
{
    Korvane::DesktopAgentHost host;
    host.setBrowser(controller.get());
    // This thread has to keep processing events while the calls are under way. Waiting on the
    // future here instead would leave the controller unable to answer, and both threads would
    // stand still.
    auto answer = std::async(std::launch::async, [&] {
        const auto opened = host.openInBrowser(server->url() + "quiet.html", {});
        const auto read = host.viewBrowserPage(false, false, std::nullopt, {});
        const auto used = host.useBrowserPage({JSONValue::object({{"wait", JSONValue::object({{"ms", 1}})}})}, false,
                                       std::nullopt, {});
        return std::vector<DesktopAgent::AgentHost::PageResult>{opened, read, used};
    });
    // A wait of zero seconds only polls the future, so the event loop keeps turning between looks.
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto results = answer.get();
    // Each result may be empty, so all three are checked before they are dereferenced.
    ASSERT_TRUE(results[0] && results[1] && results[2]);
    EXPECT_EQ(text(*results[0], "title"), "Quiet");
    EXPECT_EQ(text(*results[1], "text"), "Nothing wrong");
    EXPECT_EQ(stepDetail(*results[2], 0), "Waited 1 ms.");

    // Once the panel is gone, every operation answers that no page is open.
    controller.reset();
    // The host was given a plain pointer and does not own the controller. It has to notice that
    // the controller is gone and answer as if no page were open.
    auto gone = std::async(std::launch::async, [&] { return host.viewBrowserPage(false, false, std::nullopt, {}); });
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return gone.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(gone.get(), JSONValue::object({{"open", false}}));
}

TEST_F(BrowserPanelTests, TheBrowserTabShowsThePanelsPage)
{
    TestSupport::TemporaryFolder settings;
    Korvane::L10n l10n{std::make_shared<Korvane::TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(settings.path() / "defaults.json"), std::make_shared<EnglishOnly>(),
        std::make_shared<Korvane::TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    controller->webView()->hide();
    controller->setVisible(false);
    {
        // The inner scope ends the widget's life before the final checks, which ask what is left
        // in the controller once the tab has closed.
        Korvane::BrowserPanel view(*controller, l10n);
        view.resize(520, 600);
        view.show();
        // Showing the widget is enough to make the controller visible; nothing else has set it
        // since the lines above cleared it.
        EXPECT_TRUE(controller->visible());
        open(server->url() + "index.html");
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return view.addressField()->text().contains("index.html"); }, std::chrono::seconds(5)))
            << view.addressField()->text().toStdString() << " focus " << view.addressField()->hasFocus() << " url "
            << controller->url().toString().toStdString();
        // Let the page paint before the picture is taken.
        QElapsedTimer painted;
        painted.start();
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return painted.elapsed() > 500; }));
        const auto file = std::filesystem::path(::testing::TempDir()) / "browser-panel.png";
        ASSERT_TRUE(view.grab().save(QString::fromStdString(file.string())));

        // A typed address goes through the address rules; a refused one is ignored.
        view.addressField()->setText("ftp://example.com");
        // Return submits the field as a person would. The refused address leaves the controller on
        // its page.
        QTest::keyClick(view.addressField(), Qt::Key_Return);
        EXPECT_EQ(controller->url().toString().toStdString(), server->url() + "index.html");
        // A title or loading change, the page's address the same: the typed text stays.
        Q_EMIT controller->stateChanged();
        // Refreshing the field on each state change would wipe out what someone is typing; it
        // should follow only a change of the page's address.
        EXPECT_EQ(view.addressField()->text(), "ftp://example.com");
        view.addressField()->setText(QString::fromStdString(server->url().substr(7) + "quiet.html"));
        QTest::keyClick(view.addressField(), Qt::Key_Return);
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return controller->title() == "Quiet"; }));
    }
    // The page outlives the tab.
    EXPECT_FALSE(controller->visible());
    EXPECT_EQ(controller->title(), "Quiet");
}

// A typed address is a request with a time-out: a server that never answers ends the load as
// timed out, shown in the red line with the progress bar gone; a page that answered but still
// waits for a picture keeps loading.
TEST_F(BrowserPanelTests, ATypedAddressWhoseServerNeverAnswersFailsAsTimedOut)
{
    auto timing = controller->timing();
    // Short enough that the test can wait several times this long and show that an answered page
    // is not cut off by it.
    timing.requestTimeout = std::chrono::milliseconds(300);
    controller->setTiming(timing);
    TestSupport::TemporaryFolder settings;
    Korvane::L10n l10n{std::make_shared<Korvane::TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(settings.path() / "defaults.json"), std::make_shared<EnglishOnly>(),
        std::make_shared<Korvane::TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    controller->webView()->hide();
    controller->setVisible(false);
    Korvane::BrowserPanel view(*controller, l10n);
    view.resize(520, 600);
    view.show();
    // Sets the whole text and presses Return, which takes the panel's route for typed addresses
    // rather than the agent's open.
    const auto submit = [&](const std::string& address) {
        view.addressField()->setText(QString::fromStdString(address));
        QTest::keyClick(view.addressField(), Qt::Key_Return);
    };
    auto* progress = view.findChild<QProgressBar*>();
    auto* line = view.findChild<QLabel*>(QStringLiteral("loadError"));
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(line, nullptr);

    submit(server->url() + "hang.html");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return controller->title() == "Hang"; }, std::chrono::seconds(20)));
    QElapsedTimer waited;
    waited.start();
    // Waits 5 × 300 = 1500 ms, well past the request's limit. Since the document has already
    // answered, the limit no longer applies and the slow picture goes on loading.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return waited.elapsed() > 5 * timing.requestTimeout.count(); }));
    EXPECT_FALSE(controller->loadError().has_value()) << "the page answered";
    EXPECT_TRUE(controller->loading()) << "its picture is still on the way";

    const std::string never = hanging->url("/never");
    // Submitted while the page before it is still loading, so the new address also has to take
    // over from an unfinished load.
    submit(never);
    // The 20 second wait is shorter than the hanging server's 30 second cap, so the error cannot
    // be the result of the server answering after all.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return controller->loadError().has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(controller->loadError()->code, BrowserPanelController::timedOutCode);
    EXPECT_EQ(controller->loadError()->url.toStdString(), never);
    EXPECT_FALSE(controller->loading());
    QApplication::processEvents();
    EXPECT_FALSE(progress->isVisible()) << "the progress bar goes";
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text().toStdString(), l10n.text("DESKTOP_BROWSER.LOAD_ERROR", {{"url", never}}));
}

// Before any page the page area shows its empty text over its centre, with Reload and Open
// externally off; a page that cannot load puts its address in a red line under the toolbar.
TEST_F(BrowserPanelTests, TheBrowserTabDrawsItsEmptyTextAndAFailedLoadInRed)
{
    TestSupport::TemporaryFolder settings;
    Korvane::L10n l10n{std::make_shared<Korvane::TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(settings.path() / "defaults.json"), std::make_shared<EnglishOnly>(),
        std::make_shared<Korvane::TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    controller->webView()->hide();
    controller->setVisible(false);
    Korvane::BrowserPanel view(*controller, l10n);
    view.resize(520, 600);
    view.show();
    QApplication::processEvents();
    // Hides the fixture's folder of the same name within this test; the pictures go to the test
    // run's temporary directory.
    const QString folder = QString::fromStdString(::testing::TempDir());
    QLabel* empty = nullptr;
    // The label is recognised by its translated text, so finding it already proves that the
    // wording is right.
    for (auto* label : view.findChildren<QLabel*>())
        if (label->text().toStdString() == l10n.text("DESKTOP_BROWSER.EMPTY")) empty = label;
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(empty->isVisible());
    for (auto* button : view.findChildren<QToolButton*>()) {
        const auto tip = button->toolTip().toStdString();
        if (tip == l10n.text("DESKTOP_BROWSER.RELOAD") || tip == l10n.text("DESKTOP_BROWSER.OPEN_EXTERNAL")) {
            EXPECT_FALSE(button->isEnabled()) << tip;
        }
    }
    {
        const QImage picture = view.grab().toImage();
        EXPECT_TRUE(picture.save(folder + "/browser-panel-empty.png"));
        // The page area is what lies under the toolbar; the text's ink sits around its middle.
        const QRect page(empty->parentWidget()->mapTo(&view, QPoint()), empty->parentWidget()->size());
        // The background is sampled two pixels in from the corner, away from the text, so the
        // check does not depend on a particular theme colour.
        const QColor ground = picture.pixelColor(page.left() + 2, page.top() + 2);
        // A top of -1 means no ink was found. The left edge starts at the far right and the right
        // edge at the far left, so the first ink pixel replaces both.
        int inkTop = -1, inkBottom = -1, inkLeft = page.right(), inkRight = page.left();
        // A pixel counts as ink when its grey value differs from the background by more than 40,
        // which leaves out faint smoothing at the letters' edges. Image pixels are used as widget
        // coordinates, which holds at a device pixel ratio of 1.
        for (int y = page.top(); y <= page.bottom(); ++y)
            for (int x = page.left(); x <= page.right(); ++x)
                if (std::abs(qGray(picture.pixel(x, y)) - qGray(ground.rgb())) > 40) {
                    if (inkTop < 0) inkTop = y;
                    inkBottom = y;
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
        ASSERT_GE(inkTop, 0) << "the empty text is drawn";
        // Compares the middle of the ink with the middle of the page area. The 12 pixels of
        // tolerance allow for letters that do not fill their line evenly.
        EXPECT_NEAR((inkTop + inkBottom) / 2.0, page.center().y(), 12) << "over the page's middle";
        EXPECT_NEAR((inkLeft + inkRight) / 2.0, page.center().x(), 12) << "centred";
    }

    // A port that nobody listens on: the load fails.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    // Zeroed, so the port is 0 and the system picks a free one when the socket is bound.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    // Reads back the port that was chosen. The socket is then closed without having listened, so a
    // connection to that port is turned away.
    ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(sock);
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(address.sin_port)));
    controller->load(closed);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return controller->loadError().has_value(); }, std::chrono::seconds(20)));
    QApplication::processEvents();
    auto* line = view.findChild<QLabel*>(QStringLiteral("loadError"));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->isVisible());
    // The address is taken from the recorded error, because the widget must show the one that
    // failed.
    EXPECT_EQ(line->text().toStdString(), l10n.text("DESKTOP_BROWSER.LOAD_ERROR", {{"url", controller->loadError()->url.toStdString()}}));
    EXPECT_NE(line->text().indexOf(QString::number(ntohs(address.sin_port))), -1) << "the line names the address";
    const QImage picture = view.grab().toImage();
    EXPECT_TRUE(picture.save(folder + "/browser-panel-load-error.png"));
    // The line's rectangle in the panel's own coordinates, as the picture is of the whole panel.
    const QRect box(line->mapTo(&view, QPoint()), line->size());
    int red = 0, dark = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Red has to exceed both green and blue by more than 60: (200, 40, 40) counts, while a
            // grey such as (120, 120, 120) does not. The comparison adds 1 or 0.
            red += c.red() > c.green() + 60 && c.red() > c.blue() + 60;
            // Counts pixels that are nearly colourless and dark, such as (60, 60, 60), which text
            // drawn in an ordinary dark colour would leave behind.
            dark += c.hsvSaturation() < 40 && c.lightness() < 90;
        }
    EXPECT_GT(red, 30) << "the line is drawn in red";
    EXPECT_EQ(dark, 0) << "and in nothing else";

    // A language chosen while the tab is open words the line anew.
    l10n.language()->choose("de");
    // The address must survive the change of language: the line is worded again from the stored
    // error, not from its old text.
    EXPECT_EQ(line->text().toStdString(), l10n.text("DESKTOP_BROWSER.LOAD_ERROR", {{"url", controller->loadError()->url.toStdString()}}));
    // Looks for a German word, because the comparison above would also hold if both sides had
    // stayed in English.
    EXPECT_NE(line->text().indexOf(QStringLiteral("Seite")), -1);
}

TEST_F(BrowserPanelTests, EveryTextOfTheTabFollowsAChangeOfLanguage)
{
    TestSupport::TemporaryFolder settings;
    Korvane::L10n l10n{std::make_shared<Korvane::TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(settings.path() / "defaults.json"), std::make_shared<EnglishOnly>(),
        std::make_shared<Korvane::TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    controller->webView()->hide();
    controller->setVisible(false);
    Korvane::BrowserPanel view(*controller, l10n);
    view.show();
    QApplication::processEvents();
    // Gathers the texts in the order the widgets are found: tool buttons, the address field's
    // placeholder, then labels. The load error line is left out because it has no fixed text. Each
    // button's accessible name must match its tooltip, so screen readers follow the language too.
    const auto shown = [&] {
        std::vector<std::string> texts;
        for (auto* button : view.findChildren<QToolButton*>()) {
            texts.push_back(button->toolTip().toStdString());
            EXPECT_EQ(button->accessibleName(), button->toolTip());
        }
        texts.push_back(view.addressField()->placeholderText().toStdString());
        for (auto* label : view.findChildren<QLabel*>())
            if (label->objectName() != QStringLiteral("loadError")) texts.push_back(label->text().toStdString());
        return texts;
    };
    // Keeps the same order as the list above and asks for the texts at the time of the call, so it
    // follows the current language. A button or label added to the tab needs its key here, in its
    // place.
    const auto expected = [&] {
        std::vector<std::string> texts;
        for (const auto* key : {"DESKTOP_BROWSER.BACK", "DESKTOP_BROWSER.FORWARD", "DESKTOP_BROWSER.STOP", "DESKTOP_BROWSER.RELOAD",
                                "DESKTOP_BROWSER.OPEN_EXTERNAL", "DESKTOP_BROWSER.ADDRESS", "DESKTOP_BROWSER.EMPTY"})
            texts.push_back(l10n.text(key));
        return texts;
    };
    // Kept from before any change, to tell a real translation from a fallback to English.
    const auto english = expected();
    ASSERT_EQ(shown(), english);
    // Ends with English so that the way back is tested as well as the way out.
    for (const auto* code : {"de", "ar", "en"}) {
        l10n.language()->choose(code);
        QApplication::processEvents();
        EXPECT_EQ(shown(), expected()) << code;
        if (std::string_view(code) != "en") {
            EXPECT_NE(shown(), english) << code;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is read when the application is created, so this must come before it. Offscreen
    // drawing lets the tests run without a display while still giving pictures to check.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's own sandbox cannot start as root; only this harness turns it off.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The application must exist before any test runs, since the suite's setup already creates a
    // web profile and the tests create widgets.
    TestSupport::application();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
