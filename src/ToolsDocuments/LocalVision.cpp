// Transcribing a document's picture with a vision model on the local Ollama server.

#include "ToolsDocuments/LocalVision.h"

#include "ToolsDocuments/TextTools.h"

#include "DesktopAgent/Ollama/OllamaClient.h"

#include "DesktopCore/Base64.h"

namespace ToolsDocuments {

using DesktopCore::JSONValue;

// Has a vision model write out the text of a picture and describe the rest, through Ollama's chat
// interface. `transcribe` first checks that both server and model are local, then sends this fixed
// Dutch instruction with the picture, joins the streamed parts of the answer and removes thinking
// blocks from it.
const char* const OllamaVisionTranscriber::prompt =
    "Je krijgt een afbeelding uit een document van de gebruiker. Schrijf alle leesbare tekst letterlijk over, ook "
    "handgeschreven tekst, in de oorspronkelijke taal en volgorde. Geef tabellen weer als Markdown-tabel. Beschrijf "
    "daarna in maximaal drie zinnen wat er verder te zien is (bijvoorbeeld een grafiek, schema of foto). Verzin niets: "
    "schrijf [onleesbaar] waar je iets niet kunt lezen.";

OllamaVisionTranscriber::OllamaVisionTranscriber(std::shared_ptr<DesktopAgent::OllamaClient> client) : client_(std::move(client)) {}

// Removes each complete thinking block, then trims. The 8 is the length of the closing tag: in
// "<think>a</think>Tekst" the closing tag starts at 8, so 16 characters go and "Tekst" remains. An
// opening tag that is never closed stops the loop and stays in the text.
static std::string withoutThinking(std::string text)
{
    while (true) {
        auto open = text.find("<think>");
        if (open == std::string::npos) break;
        auto close = text.find("</think>", open);
        if (close == std::string::npos) break;
        text.erase(open, close + 8 - open);
    }
    return TextTools::trimWhitespace(text);
}

std::expected<std::string, ExtractionError> OllamaVisionTranscriber::transcribe(const std::string& model, const std::string& jpeg,
                                                                                const DesktopCore::CancellationToken& token)
{
    DesktopAgent::OllamaModelInfo info = client_->modelInfo(model, token);
    // Both tests are needed, because a server on this computer can offer a model that runs
    // elsewhere. They come before the picture is encoded, so a refusal sends no image data.
    if (!client_->isLocal() || info.remote)
        return std::unexpected(ExtractionError(LocalDocumentError{
            "dit beeldmodel draait niet op deze computer (Ollama-cloudmodel of externe Ollama-server); de afbeelding is niet verstuurd",
            LocalDocumentError::Code::unreadable}));
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    JSONValue message = JSONValue::object({{"role", "user"}, {"content", prompt}, {"images", JSONValue::array({DesktopCore::base64Encode(bytes)})}});
    // Temperature 0 makes the model pick its likeliest words, which suits literal copying.
    JSONValue body = JSONValue::object({{"model", model},
                                        {"messages", JSONValue::array({message})},
                                        {"stream", true},
                                        {"think", false},
                                        {"options", JSONValue::object({{"temperature", 0}})}});
    std::string answer;
    auto streamed = client_->chatStream(
        body,
        [&](JSONValue value) {
            // Stream values without message text are passed over; the others are appended in order
            // of arrival.
            if (const JSONValue* content = value["message"] ? (*value["message"])["content"] : nullptr)
                if (content->stringValue()) answer += *content->stringValue();
        },
        token);
    // The stream's own error, stop included; what arrived before it is dropped.
    if (!streamed) return std::unexpected(ExtractionError::model(streamed.error()));
    return withoutThinking(std::move(answer));
}

} // namespace ToolsDocuments
