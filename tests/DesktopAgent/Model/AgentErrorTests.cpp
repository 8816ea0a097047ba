/*
 * Pins what callers can read off an AgentError: its text, the code of a provider error, the
 * overflow, busy and stop tests, and equality. The tables build errors through the factory
 * functions and compare the answers row by row. The last test takes UncertainToolCall, the payload
 * of recoveryUncertain, to JSON and back.
 */
#include "DesktopAgent/Model/AgentError.h"

#include <gtest/gtest.h>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

TEST(AgentErrorTests, UserFacingTexts)
{
    struct Case {
        AgentError error;
        const char* message;
    };
    // model, invalidRequest and provider pass their own text through; the other rows have a fixed
    // one. recoveryUncertain does not mention the call it holds, and aborted and cancelled read
    // the same although they compare unequal.
    const std::vector<Case> cases = {
        {AgentError::model("Ollama error: boom"), "Ollama error: boom"},
        {AgentError::recoveryUncertain({{"c", "write_file", "{}"}}), "Een eerdere actie heeft een onzekere uitkomst."},
        {AgentError::invalidRequest("De run is niet meer actief."), "De run is niet meer actief."},
        {AgentError::provider("internal", "Het AI-verzoek is mislukt."), "Het AI-verzoek is mislukt."},
        {AgentError::aborted(), "De taak is gestopt."},
        {AgentError::recoveryUnavailable(), "Deze taak kan niet worden hervat."},
        {AgentError::offline(), "Offline modus: er gaat niets naar de server."},
        {AgentError::cancelled(), "De taak is gestopt."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

TEST(AgentErrorTests, ProviderCodes)
{
    struct Case {
        const char* name;
        AgentError error;
        // Empty for errors that are not from a provider, even when the text of a model error reads
        // like a code.
        std::optional<std::string> code;
        bool overflow;
        // Wider than overflow: PROVIDER_BUSY sets only this flag, CONTEXT_OVERFLOW in the details
        // sets both.
        bool overflowOrBusy;
    };
    // A string under "code" replaces the error's own code; details(5) is passed over, so
    // "internal" stays.
    const auto details = [](JSONValue code) { return JSONValue::object({{"code", std::move(code)}}); };
    const std::vector<Case> cases = {
        {"own code without details", AgentError::provider("unavailable", "m"), "unavailable", false, false},
        {"details code wins", AgentError::provider("internal", "m", details("PII_BLOCKED")), "PII_BLOCKED", false, false},
        {"details code that is a number", AgentError::provider("internal", "m", details(5)), "internal", false, false},
        {"details that are no object", AgentError::provider("internal", "m", JSONValue("CONTEXT_OVERFLOW")), "internal", false,
         false},
        {"own code CONTEXT_OVERFLOW is not looked at", AgentError::provider("CONTEXT_OVERFLOW", "m"), "CONTEXT_OVERFLOW", false,
         false},
        {"overflow", AgentError::provider("invalid-argument", "m", details("CONTEXT_OVERFLOW")), "CONTEXT_OVERFLOW", true, true},
        {"busy", AgentError::provider("unavailable", "m", details("PROVIDER_BUSY")), "PROVIDER_BUSY", false, true},
        {"model", AgentError::model("CONTEXT_OVERFLOW"), std::nullopt, false, false},
        {"offline", AgentError::offline(), std::nullopt, false, false},
        {"aborted", AgentError::aborted(), std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code(), c.code) << c.name;
        EXPECT_EQ(c.error.isContextOverflow(), c.overflow) << c.name;
        EXPECT_EQ(c.error.isOverflowOrBusy(), c.overflowOrBusy) << c.name;
    }
}

TEST(AgentErrorTests, EqualityByCaseAndPayload)
{
    EXPECT_EQ(AgentError::offline(), AgentError::offline());
    EXPECT_NE(AgentError::model("a"), AgentError::model("b"));
    EXPECT_NE(AgentError::aborted(), AgentError::cancelled());
    // Details compare as JSON values, in which the integer 1 equals 1.0.
    EXPECT_EQ(AgentError::provider("x", "m", JSONValue::object({{"a", 1}})),
              AgentError::provider("x", "m", JSONValue::object({{"a", 1.0}})));
    // Missing details are not the same as details that are present but null.
    EXPECT_NE(AgentError::provider("x", "m"), AgentError::provider("x", "m", JSONValue()));
    // The two stop errors are unequal, so code that means either has to ask isStop().
    EXPECT_TRUE(AgentError::cancelled().isStop());
    EXPECT_TRUE(AgentError::aborted().isStop());
    EXPECT_FALSE(AgentError::offline().isStop());
}

TEST(AgentErrorTests, UncertainToolCallJSON)
{
    const UncertainToolCall call{"c1", "write_file", R"({"path":"a"})"};
    // The summary stays a string that holds JSON text; it is not unfolded into an object.
    EXPECT_EQ(call.toJSON(), JSONValue::object({{"callId", "c1"}, {"name", "write_file"}, {"summary", R"({"path":"a"})"}}));
    EXPECT_EQ(UncertainToolCall::fromJSON(call.toJSON()), call);
    // A missing or mistyped summary refuses the whole call instead of giving a partly filled one.
    EXPECT_FALSE(UncertainToolCall::fromJSON(JSONValue::object({{"callId", "c1"}, {"name", "w"}})));
    EXPECT_FALSE(UncertainToolCall::fromJSON(JSONValue::object({{"callId", "c1"}, {"name", "w"}, {"summary", 3}})));
}
