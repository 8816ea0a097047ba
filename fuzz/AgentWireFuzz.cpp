// Reads JSON from each file argument (a directory stands for the files in it) or from standard
// input and feeds what parses to the agent's readers of outside input: streamed chunks and the
// joining of their tool-call fragments, the provider form of messages, the stored forms of
// messages and run records, and the tool argument readers. None may crash; stored forms that read
// must write back to what reads the same. Plain stdin mode is what AFL++ drives.
#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Run/AgentTodo.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Model/ModelChunk.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopAgent/Run/ThreadState.h"
#include "DesktopAgent/Tools/ToolArguments.h"
#include "DesktopAgent/Model/ToolCallAccumulator.h"

#include "DesktopCore/JSONValue.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

template <class Record> void checkStoredForm(const std::string& source, const JSONValue& value, const char* what)
{
    const auto record = Record::fromJSON(JSONValue(value));
    if (!record) return;
    const auto reread = Record::fromJSON(record->toJSON());
    if (!reread || !(*reread == *record)) fail(source, what);
}

void checkChunk(const std::string& source, const JSONValue& value)
{
    const ModelChunk chunk = ModelChunk::fromJSON(value);
    if (!chunk.text.starts_with(chunk.leadingText)) fail(source, "the leading text is no prefix of the text");
    ToolCallAccumulator accumulator;
    for (const auto& fragment : chunk.toolCallChunks) accumulator.add(fragment);
    for (const auto& call : accumulator.calls()) {
        if (call.name.empty()) fail(source, "a call without a name");
        if (call.args.jsonString() == "null" && !call.args.isNull()) fail(source, "arguments that cannot be written");
    }
}

void checkMessages(const std::string& source, const JSONValue& value)
{
    if (auto message = AgentMessage::fromProviderJSON(value)) {
        const auto reread = AgentMessage::fromProviderJSON(message->providerJSON());
        if (!reread || reread->id != message->id || reread->role != message->role || !(reread->content == message->content))
            fail(source, "the provider form does not read back");
        (void)message->imageURLs();
        const std::string text = message->text();
        message->removeTextPrefix(text.substr(0, text.size() / 2));
    }
    checkStoredForm<AgentMessage>(source, value, "a stored message does not read back");
}

void checkArguments(const JSONValue& value)
{
    const auto* object = value.objectValue();
    if (!object) return;
    for (const auto& [name, member] : *object) {
        (void)requiredStringArgument(name, value);
        (void)stringArgument(name, value);
        (void)intArgument(name, value);
        (void)boolArgument(name, value);
        (void)stringListArgument(name, value);
        (void)AgentTimelineStep::toolDetail("read_file", JSONValue::object({{"file_path", member}}));
    }
}

void check(const std::string& source, const std::string& bytes)
{
    const auto value = JSONValue::parse(bytes);
    if (!value) return;
    checkChunk(source, *value);
    checkMessages(source, *value);
    checkArguments(*value);
    checkStoredForm<AgentTodo>(source, *value, "a to-do does not read back");
    checkStoredForm<DesktopCommand>(source, *value, "a command does not read back");
    checkStoredForm<ThreadState>(source, *value, "a thread state does not read back");
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }
