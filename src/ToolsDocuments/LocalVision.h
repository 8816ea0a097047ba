// The transcriber of document pictures by a vision model on the local Ollama server.

#pragma once

#include "ToolsDocuments/LocalDocumentModel.h"

#include <memory>

namespace DesktopAgent {
class OllamaClient;
}

namespace ToolsDocuments {

// Sends one picture with a fixed Dutch instruction to a vision model on the local Ollama server.
// A model that runs elsewhere, or a server on another host, is refused before the image is sent.
class OllamaVisionTranscriber final : public VisionTranscribing {
public:
    static const char* const prompt;
    explicit OllamaVisionTranscriber(std::shared_ptr<DesktopAgent::OllamaClient> client);
    std::expected<std::string, ExtractionError> transcribe(const std::string& model, const std::string& jpeg,
                                                           const DesktopCore::CancellationToken& token) override;

private:
    std::shared_ptr<DesktopAgent::OllamaClient> client_;
};

} // namespace ToolsDocuments
