// Text embeddings from an embedding model on this computer's Ollama server.

#pragma once

#include "ToolsDocuments/LocalRetrieval.h"

#include "DesktopCore/Clock.h"
#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace DesktopAgent {
class OllamaClient;
}

namespace DesktopCore {
class HttpClient;
}

namespace ToolsDocuments {

// Embeddings from an embedding model on the Ollama server of this computer; any other server, and
// a model the server runs elsewhere, is refused before a text is sent.
class OllamaEmbedder final : public TextEmbedding {
public:
    explicit OllamaEmbedder(std::shared_ptr<DesktopAgent::OllamaClient> client,
                            std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());
    ~OllamaEmbedder() override;
    OllamaEmbedder(const OllamaEmbedder&) = delete;
    OllamaEmbedder& operator=(const OllamaEmbedder&) = delete;

    // The process's one embedder, made on first use over its own client of the default local
    // address (not the runtime host's), so that every ranking shares its automatic choice.
    static std::shared_ptr<OllamaEmbedder> shared();

    const DesktopAgent::OllamaClient& client() const { return *client_; }

    std::expected<std::vector<Vector>, ExtractionError> embed(const std::string& model, const std::vector<std::string>& texts,
                                                              const DesktopCore::CancellationToken& token) override;
    // The first local model whose name looks like an embedding model and whose capabilities list
    // "embedding"; the answer (also none) is kept for 300 seconds.
    std::optional<std::string> automaticModel(const DesktopCore::CancellationToken& token) override;

    // POSTs `body` to the server's `path` ("api/show", "api/embed") on the embedder's own session and
    // decodes the 2xx answer. Fails with "Ollama <path> <status>" for any other status, with the
    // decoder's error for a body that is not JSON, and with the transport's failure as it came.
    std::expected<DesktopCore::JSONValue, ExtractionError> post(const std::string& path, const DesktopCore::JSONValue& body,
                                                                std::chrono::duration<double> timeout,
                                                                const DesktopCore::CancellationToken& token);

    // Of the embedder's session: a request waits this long for the server to move a byte unless
    // its caller gives another time-out.
    static constexpr std::chrono::seconds sessionRequestTimeout{120};

private:
    std::shared_ptr<DesktopAgent::OllamaClient> client_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    // The embedder's own connections, apart from the client's long-lived ones, so that long embedding
    // batches never hold up or wait behind the runtime's chat requests.
    std::unique_ptr<DesktopCore::HttpClient> session_;
    std::mutex lock_;
    std::optional<std::pair<DesktopCore::Clock::MonotonicTime, std::optional<std::string>>> cached_;
};

} // namespace ToolsDocuments
