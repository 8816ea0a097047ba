// The interface to libcurl, which lives in a module the first transfer or address reading opens.

#pragma once

#include "DesktopCore/HttpClient.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace DesktopCore {

// libcurl with its TLS, Kerberos, LDAP, SSH, RTMP, HTTP/2, IDN and compression libraries is some
// thirty shared libraries (half of them loaded for it alone) that cost every start of both programs
// milliseconds and megabytes, though the first screen sends nothing. They stay in the module below,
// which the first request or the first address read with libcurl's parser opens; nothing else of the
// programs links them.
class HttpTransport {
public:
    // One kept-alive connection: libcurl's handle of a transfer with the handle it waits on.
    class Connection {
    public:
        virtual ~Connection() = default;
        // One exchange as HttpClient::send makes it (`sink` null: the body into the reply); asks
        // `cancelled` as it goes, and a wake() makes it ask at once.
        virtual std::expected<HttpResponse, HttpError> send(const HttpRequest& request, const HttpBodySink* sink,
                                                            const std::function<bool()>& cancelled) = 0;
        // Ends the exchange's current wait for the network; from any thread.
        virtual void wake() = 0;
    };

    // An address in libcurl's URL parser (CURLU).
    class URL {
    public:
        enum class Part { url, scheme, user, password, host, port, path };
        enum Flag : unsigned { pathAsIs = 1u << 0, nonSupportScheme = 1u << 1 };

        virtual ~URL() = default;
        // Sets one part; a whole address (`Part::url`) is resolved against the one held. A null
        // value clears the part. False when libcurl refuses it.
        virtual bool set(Part part, const char* value, unsigned flags) = 0;
        // The part as libcurl writes it; none when it is not there.
        virtual std::optional<std::string> get(Part part) const = 0;
    };

    virtual ~HttpTransport() = default;
    virtual std::unique_ptr<Connection> connection() const = 0;
    virtual std::unique_ptr<URL> url() const = 0;
};

// The module's transport, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened (also logged, once).
std::expected<const HttpTransport*, std::string> httpTransport();

// An address read and written by libcurl's parser, so that the checks made on an address read it as
// the transfer will. Without the module every part is refused and none is there.
class CurlURL {
public:
    using Part = HttpTransport::URL::Part;
    using Flag = HttpTransport::URL::Flag;

    CurlURL();
    bool set(Part part, const char* value, unsigned flags = 0);
    bool set(Part part, const std::string& value, unsigned flags = 0) { return set(part, value.c_str(), flags); }
    std::optional<std::string> get(Part part) const;

private:
    std::unique_ptr<HttpTransport::URL> url_;
};

} // namespace DesktopCore
