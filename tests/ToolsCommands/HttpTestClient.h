#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace ToolsCommands::Testing {

// Sends a request exactly as written and reads the answer until the server closes the connection
// or `until` has arrived (or nothing arrives for 20 seconds, so a fault fails the test instead of hanging it).
inline std::string rawRequest(int port, std::string_view request, std::string_view until = {})
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < request.size()) {
            const auto count = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) break;
            sent += static_cast<std::size_t>(count);
        }
        char buffer[65536];
        for (;;) {
            const auto count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(count));
            if (!until.empty() && answer.find(until) != std::string::npos) break;
        }
    }
    ::close(fd);
    return answer;
}

inline std::string get(int port, std::string_view target, std::string_view method = "GET",
                       std::string_view host = {})
{
    const std::string hostLine = host.empty() ? "127.0.0.1:" + std::to_string(port) : std::string(host);
    return rawRequest(port, std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + hostLine + "\r\n\r\n");
}

inline int statusOf(std::string_view answer)
{
    if (answer.size() < 12 || !answer.starts_with("HTTP/1.1 ")) return 0;
    return std::stoi(std::string(answer.substr(9, 3)));
}

inline std::string bodyOf(std::string_view answer)
{
    const auto end = answer.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

inline bool hasHeader(std::string_view answer, std::string_view line)
{
    const auto head = answer.substr(0, answer.find("\r\n\r\n"));
    return head.find("\r\n" + std::string(line) + "\r\n") != std::string_view::npos ||
           head.ends_with("\r\n" + std::string(line));
}

} // namespace ToolsCommands::Testing
