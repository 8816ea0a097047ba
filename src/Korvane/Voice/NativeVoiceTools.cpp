// The voice model's tool calls: running each one and answering the service.

#include "Korvane/Voice/NativeVoiceModel.h"

#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Calendar/RetentionExpiry.h"
#include "Korvane/Calendar/UserCalendar.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Voice/VoiceRecordFields.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include "NativeVoiceShared.h"

namespace Korvane {

using CloudBackend::BackendError;

using CloudBackend::FieldValue;

using DesktopCore::AnyValue;

using DesktopCore::JSONValue;

// Runs one function call from the service in stages: refuse repeats, pause the microphone, check
// tool name and quota, ask the backend, answer the service, restore the microphone. Each path ends
// in done, so the caller's chain goes on after refusals and errors too; the one exception is a
// reply that arrives after the model is destroyed.
void NativeVoiceModel::runToolCall(const AnyValue::Map& item, const std::string& messageID, Continue done)
{
    const auto* callID = textAt(item, "call_id");
    // The id is recorded before any other check, so a second event with the same call id ends here
    // and the tool does not run twice. Without an id there is nothing an answer could refer to.
    if (!callID || !handledTools_.insert(*callID).second) return done();
    const auto* name = textAt(item, "name");
    if (!name || !configuration_) return done();
    // Kept by value, because operation_ may belong to another start by the time the backend
    // replies.
    const auto operation = operation_;
    const auto& model = configuration_->model;
    bool microphonePaused = false;
    // For other models the microphone is off while the tool runs. The flag travels with the call,
    // so finishToolCall leaves the microphone alone where it was not paused here.
    if (model != "gemini-live" && model != "gpt-live-1") {
        if (transport_) transport_->setMicrophoneEnabled(false);
        microphonePaused = true;
    }
    const std::string call = *callID;
    // A refused or failed call still gets an output under its call id, so the service is not left
    // waiting for one. If the session was replaced meanwhile, nothing is sent and just the
    // continuation runs.
    const auto failurePath = [this, call, operation, microphonePaused](Continue finished) {
        // The model reads this text in the language the user chose, from the chat texts, not the window's catalogue.
        if (current(operation)) answerTool(call, chatText("CHAT.GENERIC_ERROR"), operation);
        finishToolCall(operation, microphonePaused);
        finished();
    };
    const bool known = std::ranges::any_of(configuration_->tools, [&](const AnyValue::Map& tool) {
        const auto* toolName = textAt(tool, "name");
        return toolName && *toolName == *name;
    });
    // With the count at 0, eight calls pass; the ninth finds toolCount_ at 8 and is answered with
    // the error text. Unknown names are refused before the count goes up.
    if (!known || toolCount_ >= toolCallsPerTurn) return failurePath(std::move(done));
    ++toolCount_;
    activeTool_ = *name;
    Q_EMIT changed();
    // The backend receives a map in any case: missing text, invalid JSON, or JSON that is not an
    // object, such as [1], leaves the empty one.
    AnyValue arguments = AnyValue(AnyValue::Map{});
    if (const auto* text = textAt(item, "arguments"))
        if (const auto parsed = JSONValue::parse(*text); parsed && parsed->objectValue()) arguments = parsed->anyValue();
    // Whatever else the model sent is dropped here: {"query": "x", "limit": 50} becomes action
    // search, query x, limit 5. The new map is complete before the assignment destroys the old
    // one, into which query points.
    if (model == "gemini-live" && *name == "personal_knowledge") {
        const auto* query = arguments.mapValue() ? textAt(*arguments.mapValue(), "query") : nullptr;
        arguments = AnyValue::map({{"action", "search"}, {"query", query ? *query : std::string()}, {"limit", 5}});
    }
    // Checked before the payload leaves, so a call is not made for a user who has since changed.
    // activeTool_ is already set at this point and has to be cleared again.
    if (!isSameAccount()) {
        clearActiveTool(operation);
        return failurePath(std::move(done));
    }
    auto payload = AnyValue::map({{"toolName", *name},
                                  {"arguments", std::move(arguments)},
                                  {"chatId", chatID_},
                                  {"chatberichtId", messageID},
                                  {"locale", environment_.tenant.tenant},
                                  {"environmentType", environment_.edition},
                                  {"language", configuration_->language},
                                  {"toolSettings", AnyValue(configuration_->toolSettings)}});
    // The reply may come after the model's destruction; testing this token first keeps the
    // callback from touching a dangling this.
    std::weak_ptr<bool> alive = alive_;
    environment_.call("executeRealtimeTool", std::move(payload), std::nullopt,
                      [this, alive, call, operation, microphonePaused, failurePath, done = std::move(done)](Reply reply) mutable {
                          if (alive.expired()) return;
                          if (!reply) {
                              clearActiveTool(operation);
                              return failurePath(std::move(done));
                          }
                          // A stop or newer start owns the state now, so the result is dropped
                          // without touching tool, microphone or transport; done still runs to
                          // release the chain.
                          if (!current(operation)) return done();
                          // The account changed while the call was out: the output is withheld
                          // from the service, but the microphone is restored and the chain
                          // continues.
                          if (!isSameAccount()) {
                              clearActiveTool(operation);
                              finishToolCall(operation, microphonePaused);
                              return done();
                          }
                          // Stays empty when the reply is not a map or has no content text; the
                          // service is then answered with an empty output.
                          std::string output;
                          if (const auto* data = reply->mapValue()) {
                              if (const auto* content = textAt(*data, "content")) output = *content;
                              if (const auto found = data->find("sources"); found != data->end() && found->second.arrayValue()) {
                                  const auto& sources = *found->second.arrayValue();
                                  // All or nothing: one source with a non-text member, such as a
                                  // numeric rank, leaves out the whole list.
                                  const bool texts = std::ranges::all_of(sources, [](const AnyValue& source) {
                                      return source.mapValue() && std::ranges::all_of(*source.mapValue(), [](const auto& member) {
                                                 return member.second.stringValue() != nullptr;
                                             });
                                  });
                                  if (texts)
                                      for (const auto& source : sources) {
                                          const auto* url = textAt(*source.mapValue(), "url");
                                          if (!url) continue;
                                          const auto* title = textAt(*source.mapValue(), "title");
                                          // A source titled Atlas with url U adds the line "Atlas:
                                          // U"; without a title the url stands in for it, giving
                                          // "U: U".
                                          output += "\n" + (title ? *title : *url) + ": " + *url;
                                      }
                              }
                          }
                          // done comes last, so whatever it continues finds this call answered and
                          // the microphone settled.
                          clearActiveTool(operation);
                          answerTool(call, output, operation);
                          finishToolCall(operation, microphonePaused);
                          done();
                      });
}

void NativeVoiceModel::clearActiveTool(Operation operation)
{
    if (current(operation)) setOptionalText(activeTool_, std::nullopt);
}

// Entries that are not maps, or whose type is missing or different, are skipped. The result holds
// copies and does not depend on the lifetime of output.
std::vector<AnyValue::Map> NativeVoiceModel::functionCallItems(const AnyValue::Array& output)
{
    std::vector<AnyValue::Map> calls;
    for (const auto& item : output)
        if (const auto* entry = item.mapValue())
            if (const auto* type = textAt(*entry, "type"); type && *type == "function_call") calls.push_back(*entry);
    return calls;
}

// Does nothing once the session was replaced or its transport is gone. gpt-live-1 takes the answer
// as a series of events, sent in the order toolOutputEvents gives; other models get one item, tied
// to its call by call_id.
void NativeVoiceModel::answerTool(const std::string& callID, const std::string& output, Operation operation)
{
    if (!current(operation) || !transport_ || !configuration_) return;
    if (configuration_->model == "gpt-live-1") {
        for (const auto& event : toolOutputEvents(callID, output)) transport_->send(event);
        return;
    }
    transport_->send({{"type", AnyValue("conversation.item.create")},
                      {"item", AnyValue::map({{"type", "function_call_output"}, {"call_id", callID}, {"output", output}})}});
}

void NativeVoiceModel::finishToolCall(Operation operation, bool microphonePaused)
{
    // Uses the present state, not the one before the pause: a user who muted while the tool ran
    // stays muted, and a lost connection keeps the microphone off.
    if (current(operation) && microphonePaused && transport_) transport_->setMicrophoneEnabled(connected_ && !muted_);
}

} // namespace Korvane
