// The local server's chat functions and their options.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <string>

namespace CloudBackend {

struct ChatFunctionOptions {
    // An Ollama-compatible server; its "/api/chat" answers the model turns.
    std::string modelServer = "http://127.0.0.1:11434";
    // Also "scriptGenerationStream" {chunks: [...], result?: {...}}, for tests: the next prompt-form
    // turn sends those chunks and ends with that result (without one, with no result at all).
    bool testHooks = false;
    // "verwerkBestand" below; off where the file processing (FileProcessingFunctions.h) serves that
    // name, which transcribes recordings the same way.
    bool confirmsFiles = true;
};

// The chat functions the application calls, served from this machine:
//   "generateAIResponse"  streams each piece of the model's answer as {"type": "model_chunk",
//                         "chunk": {"id", "content"}} and ends with {"success": true, "message": "",
//                         "data": {"message": the answer in provider form}}. The functions the call
//                         offers ("tools.functions") reach the model server, the conversation's tool
//                         calls and results go with it, and the calls the model makes come back in
//                         the answer's "tool_calls". A model the server lacks is answered by the first
//                         one it lists. A turn with "prompt" and "systeemPrompt" and no "messages"
//                         (minutes, improvements) sends both as system and user message, streams each
//                         piece as {"type": "token", "content"} and ends with {"success": true,
//                         "data": {"response"}}. Mode "chat-title" gives
//                         {"data": {"titel"}}. Without a reachable model server: unavailable, with a
//                         message naming the server. No answer is ever made up.
//   "verwerkBestand"      {"success": true} for a "bestanden" record of the caller; with "transcriptionOnly"
//                         or a "transcriptionLanguage" its audio (WAV, 16-bit mono 16 kHz) is transcribed in
//                         the background (Transcription.h): "en"/"en-*" only, any other language ends in
//                         "status" "error" naming the missing recogniser, never in an invented text.
//   "resolveLegacyMediaPaths"  {"files": {name: {"storagePath"}}} for the "bestanden" records whose
//                         "file" is a requested name.
//   "reportAiContent"     {"success": true} for a signed-in caller's report naming "chatberichtId", "chatId",
//                         a "reason" ("aanstootgevend", "onjuist", "ongepast", "anders"), "locale" and "env",
//                         with an optional text "toelichting"; anything else is refused as invalid.
void registerChatFunctions(LocalBackend& backend, ChatFunctionOptions options = {});

} // namespace CloudBackend
