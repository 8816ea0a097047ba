// The local stand-in of the realtime speech service that live voice calls with OpenAI models reach.

#pragma once

#include "CloudBackend/BackendError.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace CloudBackend {

struct RealtimeServiceOptions {
    // On 127.0.0.1; 0: a free port.
    int port = 0;
    // The Ollama-compatible server the model's turns come from.
    std::string modelServer = "http://127.0.0.1:11434";
    // Where the authority of the service's own certificate is written (PEM), for its callers to trust.
    std::filesystem::path authorityFile;
};

// The realtime service's two endpoints over HTTPS, under "<baseURL>": POST "/realtime/client_secrets"
// with the service key (Bearer) gives {"value": "ek_…", "session": …} for the JSON's "session";
// POST "/realtime/calls" takes an SDP offer (application/sdp) with the service key or a client
// secret it gave (each admits one call) and answers 201 with the SDP answer and a "Location" naming
// the call ("/v1/realtime/calls/rtc_…"). Each call is a RealtimeConversation; a call that ended is
// let go at the next request, and stopping ends every call. The certificate is made at start for
// 127.0.0.1 by an authority of its own.
class RealtimeServiceServer {
public:
    static constexpr std::size_t mostCalls = 8;

    static std::expected<std::unique_ptr<RealtimeServiceServer>, BackendError> start(RealtimeServiceOptions options);
    ~RealtimeServiceServer();
    RealtimeServiceServer(const RealtimeServiceServer&) = delete;
    RealtimeServiceServer& operator=(const RealtimeServiceServer&) = delete;

    // "https://127.0.0.1:<port>/v1".
    std::string baseURL() const;
    // The key the backend presents.
    const std::string& serviceKey() const;
    const std::filesystem::path& authorityFile() const;
    // Calls that have not ended.
    std::size_t openCalls() const;
    void stop();

    struct State;

private:
    explicit RealtimeServiceServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace CloudBackend
