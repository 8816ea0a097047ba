// Text embeddings from an embedding model on this computer's Ollama server.

#pragma once

#include "ToolsDocuments/LocalRetrieval.h"

#include "DesktopCore/Clock.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace DesktopAgent {
class OllamaClient;
}

namespace ToolsDocuments {

// Embeddings from an embedding model on the Ollama server of this computer; any other server, and
// a model the server runs elsewhere, is refused before a text is sent.
class OllamaEmbedder final : public TextEmbedding {
public:
    explicit OllamaEmbedder(std::shared_ptr<DesktopAgent::OllamaClient> client,
                            std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

    // The process's one embedder, made on first use over its own client of the default local
    // address (not the runtime host's), so that every ranking shares its automatic choice.
    static std::shared_ptr<OllamaEmbedder> shared();

    const DesktopAgent::OllamaClient& client() const { return *client_; }

    std::expected<std::vector<Vector>, ExtractionError> embed(const std::string& model, const std::vector<std::string>& texts,
                                                              const DesktopCore::CancellationToken& token) override;
    // The first local model whose name looks like an embedding model and whose capabilities list
    // "embedding"; the answer (also none) is kept for 300 seconds.
    std::optional<std::string> automaticModel(const DesktopCore::CancellationToken& token) override;

private:
    std::shared_ptr<DesktopAgent::OllamaClient> client_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    std::mutex lock_;
    std::optional<std::pair<DesktopCore::Clock::MonotonicTime, std::optional<std::string>>> cached_;
};

} // namespace ToolsDocuments
