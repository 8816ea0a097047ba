// How one run of the agent's steps on the browser panel's page is carried out and reported, and how the
// panel runs one step and finds the element a step names.

#include "Korvane/Browser/BrowserStepRun.h"

#include "Korvane/Browser/BrowserPageScripts.h"
#include "Korvane/Browser/BrowserPanelController.h"

#include "DesktopCore/TextMeasures.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>

namespace Korvane {

using DesktopCore::JSONValue;

namespace {

// Given to each step that was never started: those after a failed step, after a cancellation, past
// the time budget, or after the page left its origin.
constexpr const char* notRun = "Not run.";
constexpr const char* noResponse =
    "the page did not respond (an alert or confirm dialog may be open, or a script is stuck)";

JSONValue stepResult(bool ok, std::string detail)
{
    return JSONValue::object({{"ok", ok}, {"detail", std::move(detail)}});
}

// The extra "found" member lets the agent tell an element that was not there (found false) from
// one that was located but that the input did not reach (found true, ok false).
JSONValue stepResult(bool ok, bool found, std::string detail)
{
    return JSONValue::object({{"ok", ok}, {"found", found}, {"detail", std::move(detail)}});
}

// Gives null for anything that is not an object, so a malformed step from the agent reads as a
// step without that member.
const JSONValue* member(const JSONValue& value, std::string_view key)
{
    return value.objectValue() ? value[key] : nullptr;
}

// Takes a pointer that may be null, so lookups can be nested: for a step without "press",
// stringMember(member(step, "press"), "key") is simply empty. A member of another type counts as
// missing too.
std::optional<std::string> stringMember(const JSONValue* value, std::string_view key)
{
    const auto* found = value ? member(*value, key) : nullptr;
    if (!found || !found->stringValue()) return std::nullopt;
    return *found->stringValue();
}

std::optional<double> numberMember(const JSONValue* value, std::string_view key)
{
    const auto* found = value ? member(*value, key) : nullptr;
    if (!found || found->kind() != JSONValue::Kind::Number) return std::nullopt;
    return found->doubleValue();
}

// A whole number for the detail texts; amounts beyond the 64-bit range are held at its ends.
std::int64_t wholeNumber(double value)
{
    // NaN and both infinities become 0, since converting them to an integer is undefined.
    if (!std::isfinite(value)) return 0;
    // Just under 2^63 (about 9.223e18), so the clamped value still fits the cast. Truncation goes
    // toward zero: -2.7 becomes -2.
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(std::trunc(std::clamp(value, -limit, limit)));
}

} // namespace

// Answers a refusal through done at once, or hands done to a run that calls it when it ends. Both
// refusals come before the run is made, so the panel's diagnostics stay untouched by a refused
// call.
void BrowserStepRun::start(BrowserPanelController& controller, JSONValue::Array actions, bool includeScreenshot,
                           std::optional<std::string> expectedOrigin, DesktopCore::CancellationToken token,
                           Completion done)
{
    const QUrl url = controller.page_->url();
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    // An empty panel is refused here as well; "open" is then false, while a page that is not local
    // gives "open" true.
    if (url.isEmpty() || !BrowserAddress::isLocalAddress(address)) {
        done(JSONValue::object({{"open", !url.isEmpty()}, {"refused", "not-local"}}));
        return;
    }
    const auto origin = BrowserAddress::pageOrigin(address);
    // Without an expected origin there is nothing to compare. With one, a page that has no origin
    // is refused too, because an empty optional differs from a filled one.
    if (expectedOrigin && origin != expectedOrigin) {
        done(JSONValue::object({{"open", true}, {"refused", "changed"}}));
        return;
    }
    // The run has to be owned by a shared_ptr, because its steps call shared_from_this(). Nothing
    // here keeps it after start returns: the callbacks that hold self keep it alive until done_
    // has been called.
    auto run = std::make_shared<BrowserStepRun>(controller, std::move(actions), includeScreenshot, std::move(token),
                                                std::move(done));
    run->startOrigin_ = origin;
    run->waitForLoad(0);
}

BrowserStepRun::BrowserStepRun(BrowserPanelController& controller, JSONValue::Array actions, bool includeScreenshot,
                               DesktopCore::CancellationToken token, Completion done)
    : controller_(controller), actions_(std::move(actions)), includeScreenshot_(includeScreenshot),
      token_(std::move(token)), done_(std::move(done))
{
    // The clock starts before the wait for the page to load, so that wait uses up part of the step
    // budget.
    started_.start();
    // The entries are copied before the clear, so that whatever the panel lists afterwards
    // appeared during this run. finish() puts the two parts together again.
    earlierConsole_ = controller_.consoleMessages();
    earlierResources_ = controller_.resourceErrors();
    controller_.diagnostics_.clear();
}

std::optional<std::string> BrowserStepRun::currentAddress() const
{
    const QUrl url = controller_.page_->url();
    if (url.isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// Polls until the page has loaded, at most 50 times, and then starts the steps even if it is still
// loading. A page that never finishes loading therefore delays the run by about 50 poll intervals
// and does not block it.
void BrowserStepRun::waitForLoad(int sleeps)
{
    if (!controller_.loading() || sleeps >= 50) {
        nextAction();
        return;
    }
    controller_.after(controller_.timing().poll, [self = shared_from_this(), sleeps] { self->waitForLoad(sleeps + 1); });
}

void BrowserStepRun::nextAction()
{
    // The number of results is also the index of the next step, so each step must add exactly one
    // result. With three steps of which the first fails, results_ has size 1, then "Not run." is
    // added for indexes 1 and 2, and at size 3 the run settles.
    const auto index = results_.size();
    if (index >= actions_.size()) {
        QElapsedTimer since;
        since.start();
        settle(since);
        return;
    }
    // Checked only between steps: a step under way is not broken off by a cancellation or by the
    // budget. The run still settles and reports in these cases, with the remaining steps marked as
    // not run.
    if (failed_ || token_.isCancelled() || started_.elapsed() > controller_.timing().stepBudget.count()) {
        results_.push_back(stepResult(false, notRun));
        nextAction();
        return;
    }
    // The pause comes before the result is looked at, which gives a navigation set off by the step
    // some time to show before afterStep compares origins.
    controller_.runStep(actions_[index], [self = shared_from_this()](JSONValue result) {
        self->controller_.after(self->controller_.timing().stepPause,
                                [self, result = std::move(result)]() mutable { self->afterStep(std::move(result)); });
    });
}

void BrowserStepRun::afterStep(JSONValue result)
{
    const auto* ok = member(result, "ok");
    // A result without a true "ok" member counts as a failure, whatever else it holds.
    if (!ok || ok->boolValue() != true) failed_ = true;
    results_.push_back(std::move(result));
    const auto address = currentAddress();
    const auto origin = BrowserAddress::pageOrigin(address);
    // Origins are compared, not whole addresses, so moving to another page of the same origin lets
    // the run go on. When the origin differs, the run ends here without settling, and neither text
    // nor a screenshot is taken from the new page.
    if (origin != startOrigin_) {
        auto stop = controller_.stateSnapshot();
        stop.insertOrAssign("changed", true);
        // The new origin is named only when it is local; otherwise the agent learns from "changed"
        // alone that the page moved.
        if (BrowserAddress::isLocalAddress(address) && origin) stop.insertOrAssign("navigatedTo", *origin);
        while (results_.size() < actions_.size()) results_.push_back(stepResult(false, notRun));
        // Padded with "Not run." above, so the list has one entry for each requested step here as
        // well. Moving it out is possible because the run does not go on.
        stop.insertOrAssign("steps", JSONValue(std::move(results_)));
        done_(JSONValue(std::move(stop)));
        return;
    }
    nextAction();
}

// Lets the page react to the last step before it is read. The timer is passed by value but keeps
// its starting point, so each poll measures from the end of the steps and not from the previous
// poll.
void BrowserStepRun::settle(QElapsedTimer since)
{
    if (since.elapsed() >= controller_.timing().settle.count()) {
        finish();
        return;
    }
    controller_.after(controller_.timing().settlePoll, [self = shared_from_this(), since] { self->settle(since); });
}

// Collects the state, the step results and the console and resource entries first, then asks the
// page for its text and completes the answer in the callback.
void BrowserStepRun::finish()
{
    auto result = controller_.stateSnapshot();
    result.insertOrAssign("steps", JSONValue(results_));
    result.insertOrAssign("consoleMessages", JSONValue(controller_.consoleMessages()));
    result.insertOrAssign("resourceErrors", JSONValue(controller_.resourceErrors()));
    result.insertOrAssign("earlierConsoleMessages", JSONValue(earlierConsole_));
    result.insertOrAssign("earlierResourceErrors", JSONValue(earlierResources_));
    controller_.runScript(
        BrowserPageScripts::text(), JSONValue::object({}),
        [self = shared_from_this(), result = std::move(result)](std::optional<JSONValue> value) mutable {
            auto& controller = self->controller_;
            // A page that does not answer, or answers with something other than a string, gives an
            // empty text; the step results are reported all the same.
            const std::string pageText = value && value->stringValue() ? *value->stringValue() : std::string();
            // The limit counts graphemes, so the cut never splits a character that consists of
            // several code points. The sizes differ only if something was cut off, and only then
            // is "truncated" set.
            const auto cut = DesktopCore::prefixGraphemes(pageText, BrowserPanelController::pageTextLimit);
            result.insertOrAssign("text", std::string(cut));
            if (cut.size() < pageText.size()) result.insertOrAssign("truncated", true);
            if (self->includeScreenshot_) {
                // If no image can be had, the member is left out and the rest of the result
                // stands.
                if (auto image = controller.screenshot()) result.insertOrAssign("screenshot", *image);
            }
            // Puts back the entries the constructor set aside, older ones first: two earlier
            // messages and one from the steps leave the panel with three. The result was filled
            // before this, so its "consoleMessages" holds just the one.
            auto console = self->earlierConsole_;
            for (const auto& entry : controller.consoleMessages()) console.push_back(entry);
            auto resources = self->earlierResources_;
            for (const auto& entry : controller.resourceErrors()) resources.push_back(entry);
            controller.diagnostics_.setConsoleMessages(std::move(console));
            controller.diagnostics_.setResourceErrors(std::move(resources));
            self->done_(JSONValue(std::move(result)));
        });
}

// The first known member decides, in the order wait, scroll, press, click, type: a step with both
// "wait" and "click" only waits. Each branch that takes the step must return, or done would be
// handed on twice.
void BrowserPanelController::runStep(const JSONValue& step, Completion done)
{
    if (const auto* wait = member(step, "wait")) {
        const double requested = numberMember(wait, "ms").value_or(0);
        const double longest = static_cast<double>(timing().longestWait.count());
        // NaN is handled separately because clamp passes it through, and the cast below would then
        // be undefined. Negative waits become 0 and long ones are held at the longest wait.
        const double ms = std::isnan(requested) ? 0 : std::clamp(requested, 0.0, longest);
        // The timer rounds up while the detail text rounds down: a request for 0.4 ms waits 1 ms
        // and reports "Waited 0 ms."
        after(std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(ms))),
                          [ms, done = std::move(done)] {
                              done(stepResult(true, "Waited " + std::to_string(wholeNumber(ms)) + " ms."));
                          });
        return;
    }
    if (const auto* scroll = member(step, "scroll")) {
        const double y = numberMember(scroll, "y").value_or(0);
        // A y that is not finite is sent as 0, which matches the 0 that wholeNumber writes into
        // the text. The text gives the requested amount, not the distance the page moved.
        runScript(BrowserPageScripts::scroll(), JSONValue::object({{"y", std::isfinite(y) ? y : 0.0}}),
                              [y, done = std::move(done)](std::optional<JSONValue>) {
                                  done(stepResult(true, "Scrolled " + std::to_string(wholeNumber(y)) + " px."));
                              });
        return;
    }
    // A "press" without a string "key" does not enter this branch and, if no later member fits,
    // ends as "Unknown step."
    if (const auto key = stringMember(member(step, "press"), "key")) {
        // The answer has three states: empty for a key that is not known, false when the key did
        // not reach the page, true when it did.
        pressKey(QString::fromStdString(*key), [key = *key, done = std::move(done)](std::optional<bool> reached) {
            if (!reached)
                done(stepResult(false, "Unknown key \"" + key + "\"."));
            else if (!*reached)
                done(stepResult(false, notReachedDetail));
            else
                done(stepResult(true, "Pressed " + key + "."));
        });
        return;
    }
    if (const auto* click = member(step, "click")) {
        clickStep(*click, std::move(done));
        return;
    }
    if (const auto* type = member(step, "type")) {
        typeStep(*type, std::move(done));
        return;
    }
    done(stepResult(false, "Unknown step."));
}

void BrowserPanelController::locateElement(std::optional<std::string> text, std::optional<std::string> selector,
                                           std::optional<std::string> label, std::int64_t index, bool editable, Completion done)
{
    // Absent criteria are sent as null, so the script receives the same set of members each time.
    const auto orNull = [](const std::optional<std::string>& value) { return value ? JSONValue(*value) : JSONValue(); };
    const auto query = JSONValue::object(
        {{"query", JSONValue::object({{"text", orNull(text)},
                                      {"selector", orNull(selector)},
                                      {"label", orNull(label)},
                                      {"index", index},
                                      {"editable", editable}})}});
    runScript(BrowserPageScripts::locateElement(), query,
                          [done = std::move(done)](std::optional<JSONValue> answer) {
                              // Anything but an object is turned into a "found": false answer, so
                              // callers always get an object and need only check its members.
                              if (!answer || !answer->objectValue())
                                  done(JSONValue::object({{"found", false}, {"detail", noResponse}}));
                              else
                                  done(std::move(*answer));
                          });
}

void BrowserPanelController::clickStep(const JSONValue& click, Completion done)
{
    std::int64_t index = 0;
    // A missing index, or one that does not read as an integer, counts as 0.
    if (const auto* value = member(click, "index")) index = value->intValue().value_or(0);
    // A negative index addresses no element: refused here rather than left to fail in the page.
    if (index < 0) {
        done(stepResult(false, false, "The index must be 0 or more."));
        return;
    }
    locateElement(stringMember(&click, "text"), stringMember(&click, "selector"), std::nullopt, index, false,
           [self = QPointer<BrowserPanelController>(this), done = std::move(done)](JSONValue answer) {
               // A panel that went meanwhile has answered the run itself.
               if (!self) return;
               const auto* found = member(answer, "found");
               const auto x = numberMember(&answer, "x");
               const auto y = numberMember(&answer, "y");
               const auto detail = stringMember(&answer, "detail");
               // Both coordinates are required as well as "found", because the click is aimed at a
               // point and not at the element itself.
               if (!found || found->boolValue() != true || !x || !y) {
                   done(stepResult(false, false, detail.value_or("No visible element matches.")));
                   return;
               }
               const auto* disabled = member(answer, "disabled");
               const bool isDisabled = disabled && disabled->boolValue() == true;
               // A disabled element is still clicked, and the step succeeds with a note, for
               // example "Clicked. (it is disabled)".
               self->clickAt(*x, *y, [detail, isDisabled, done](bool reached) {
                   if (!reached) {
                       done(stepResult(false, true, notReachedDetail));
                       return;
                   }
                   done(stepResult(true, true, detail.value_or("Clicked.") + (isDisabled ? " (it is disabled)" : "")));
               });
           });
}

void BrowserPanelController::typeStep(const JSONValue& type, Completion done)
{
    // A missing text is typed as an empty one, which sends no character keys and reports "Typed 0
    // characters."
    const QString text = QString::fromStdString(stringMember(&type, "text").value_or(""));
    const auto* clearValue = member(type, "clear");
    const bool clear = clearValue && clearValue->boolValue() == true;
    // The mere presence of either member counts. Without them no element is looked up or clicked,
    // and the keys are sent straight away.
    const bool namesField = member(type, "selector") || member(type, "label");

    // Shared, because the keys are sent one by one from callbacks that run after this method has
    // returned.
    auto keys = std::make_shared<std::vector<QString>>();
    std::size_t count = 0;
    // Splits by grapheme, so a letter with a combining accent is one key and one character. "a",
    // CR LF, "b" gives the keys a, Enter, b and a count of 3.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype begin = 0;
    for (auto end = finder.toNextBoundary(); end != -1 && begin < text.size(); end = finder.toNextBoundary()) {
        const QString character = text.mid(begin, end - begin);
        begin = end;
        ++count;
        // A lone carriage return is counted but sends no key, so count can be larger than the
        // number of keys.
        if (character == u"\r") continue;
        if (character == u"\n" || character == u"\r\n")
            keys->push_back(QStringLiteral("Enter"));
        else if (character == u"\t")
            keys->push_back(QStringLiteral("Tab"));
        else
            keys->push_back(character);
    }
    // Shared by both paths below: run at once, or only after the named field has been clicked.
    auto typing = [self = QPointer<BrowserPanelController>(this), keys, count, clear](Completion done) {
        if (!self) return;
        if (!clear) {
            self->typeCharacters(keys, 0, count, std::move(done));
            return;
        }
        // Each key is sent from the callback of the one before, so typing cannot overtake the
        // clearing. The outcomes of these two keys are not looked at; the typed keys decide the
        // result.
        self->pressKey(QStringLiteral("Meta+a"), [self, keys, count, done](std::optional<bool>) mutable {
            if (!self) return;
            self->pressKey(QStringLiteral("Backspace"), [self, keys, count, done](std::optional<bool>) mutable {
                if (self) self->typeCharacters(keys, 0, count, std::move(done));
            });
        });
    };
    if (!namesField) {
        typing(std::move(done));
        return;
    }
    locateElement(std::nullopt, stringMember(&type, "selector"), stringMember(&type, "label"), 0, true,
           [self = QPointer<BrowserPanelController>(this), typing, done = std::move(done)](JSONValue answer) mutable {
               if (!self) return;
               const auto* found = member(answer, "found");
               const auto x = numberMember(&answer, "x");
               const auto y = numberMember(&answer, "y");
               if (!found || found->boolValue() != true || !x || !y) {
                   done(stepResult(false, false, stringMember(&answer, "detail").value_or("No field matches.")));
                   return;
               }
               // The field is clicked before typing, and nothing is typed if the click did not
               // reach the page.
               self->clickAt(*x, *y, [typing, done](bool reached) mutable {
                   if (!reached) {
                       done(stepResult(false, true, notReachedDetail));
                       return;
                   }
                   typing(std::move(done));
               });
           });
}

// Sends one key and calls itself for the next one once that key has arrived, which keeps the
// order. count is passed along only for the final text, as it can differ from the number of keys.
void BrowserPanelController::typeCharacters(std::shared_ptr<std::vector<QString>> keys, std::size_t next, std::size_t count,
                                            Completion done)
{
    if (next >= keys->size()) {
        done(stepResult(true, "Typed " + std::to_string(count) + " characters."));
        return;
    }
    pressKey((*keys)[next], [self = QPointer<BrowserPanelController>(this), keys, next, count, done](std::optional<bool> reached) {
        // Comparing the optional with true catches both an unknown key and one that did not
        // arrive. Typing stops there; characters already typed are not taken back.
        if (reached != true) {
            done(stepResult(false, notReachedDetail));
            return;
        }
        if (self) self->typeCharacters(keys, next + 1, count, done);
    });
}

} // namespace Korvane
