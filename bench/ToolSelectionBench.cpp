// The per-call work of the dynamic tool selection: ranking hundreds of tool-server tools against
// the recent conversation before every model call, and the mail rendering of a large message.
#include "ToolsIntegrations/DynamicToolSelection.h"
#include "ToolsIntegrations/GmailMessages.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/Base64.h"

#include <benchmark/benchmark.h>

namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

ToolList serverTools(int count)
{
    const char* verbs[] = {"list", "create", "update", "delete", "search", "read"};
    const char* nouns[] = {"Events", "Messages", "Files", "Folders", "Invoices", "Customers", "Tasks", "Notes"};
    ToolList tools;
    for (int i = 0; i < count; ++i) {
        // The verb changes with every tool and the noun after every six, so the pairs repeat after
        // 48 tools; the number at the end keeps names unique. Tool 47 becomes
        // "server7__readNotes47" and tool 48 "server8__listEvents48".
        std::string name = "server" + std::to_string(i % 40) + "__" + verbs[i % 6] + nouns[(i / 6) % 8] + std::to_string(i);
        std::string description(600, ' ');
        // The 600 spaces go behind the sentence, so each description is long while its words stay
        // few.
        description = std::string("Works with ") + nouns[(i / 6) % 8] + " of the connected service. " + description;
        tools.push_back(std::make_shared<const FunctionTool>(
            ToolDefinition{name, description, JSONValue::object({})}, ToolKind::readOnly,
            [](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult { return ToolOutput::text(""); }));
    }
    return tools;
}

void BM_ToolsForOneCall(benchmark::State& state)
{
    // Built before the timed loop, so making the tools and constructing the selection are not
    // measured, only `toolsFor`.
    const ToolsIntegrations::DynamicToolSelection selection(serverTools(static_cast<int>(state.range(0))), 18);
    std::vector<AgentMessage> conversation;
    // Twelve rounds give 24 messages. Each human one ends in an unbroken run of 1,500 letters, so
    // the conversation holds over 18,000 characters.
    for (int i = 0; i < 12; ++i) {
        conversation.push_back(AgentMessage::human("Zoek de facturen van klant Jansen in mijn mail en agenda " + std::string(1500, 'x'),
                                                   "h" + std::to_string(i)));
        conversation.push_back(AgentMessage::ai("Ik kijk in de afspraken en berichten."));
    }
    for (auto _ : state) benchmark::DoNotOptimize(selection.toolsFor(conversation));
}
BENCHMARK(BM_ToolsForOneCall)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_RenderFiveMegabyteMessage(benchmark::State& state)
{
    const std::string body(5 * 1024 * 1024, 'z');
    // Encoded before the timed loop with the URL alphabet, the one Gmail uses for message bodies.
    // The 5,242,880 bytes become about 7 million characters, which is what each rendering has to
    // take in.
    const auto data = DesktopCore::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
                                                DesktopCore::Base64Alphabet::url);
    const auto message = JSONValue::object(
        {{"id", "m"}, {"payload", JSONValue::object({{"mimeType", "text/plain"}, {"body", JSONValue::object({{"data", data}})}})}});
    for (auto _ : state) benchmark::DoNotOptimize(ToolsIntegrations::ConnectorTools::renderGmailMessage(message));
}
BENCHMARK(BM_RenderFiveMegabyteMessage)->Unit(benchmark::kMillisecond);

} // namespace
