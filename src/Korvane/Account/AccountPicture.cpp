// How the user's picture is fetched and decoded for the account page.

#include "Korvane/Account/AccountPicture.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Backend/WebAddress.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace Korvane::AccountPicture {

namespace {

// Checked twice on the way to a request: fetchInBackground asks before it takes a pool thread, and
// fetch asks again for the address of each hop.
bool isFetchable(const std::string& address)
{
    const auto parsed = WebAddress::parse(address);
    return parsed && parsed->isPlainHTTPS();
}

} // namespace

std::optional<QImage> fetch(const std::string& address, DesktopCore::HttpClient& http)
{
    std::string current = address;
    // Four requests at most: the given address and three redirects. A fourth answer that is again
    // a redirect leaves the loop and ends in the final return without a picture.
    for (int hop = 0; hop < 4; ++hop) {
        if (!isFetchable(current)) return std::nullopt;
        DesktopCore::HttpRequest request;
        request.url = current;
        request.maxResponseBytes = maxBytes;
        request.timeout = std::chrono::seconds(30);
        // The client hands redirects back instead of following them, so that the next address
        // passes isFetchable at the top of the loop before it is requested.
        request.returnRedirects = true;
        const auto response = http.send(request);
        if (!response) return std::nullopt;
        if (response->status >= 300 && response->status < 400) {
            const auto location = response->header("Location");
            if (!location) return std::nullopt;
            // A relative location is resolved against the address that sent it, then checked again.
            current = QUrl(QString::fromStdString(current)).resolved(QUrl(QString::fromUtf8(location->data(), static_cast<qsizetype>(location->size())))).toString().toStdString();
            continue;
        }
        if (!response->isSuccess()) return std::nullopt;
        QImage image;
        if (!image.loadFromData(QByteArray::fromStdString(response->body)) || image.isNull()) return std::nullopt;
        return image;
    }
    return std::nullopt;
}

void fetchInBackground(const std::string& address, std::shared_ptr<DesktopCore::HttpClient> http, QObject* receiver,
                       std::function<void(QImage)> done)
{
    if (!isFetchable(address) || !http) return;
    // The task shares ownership of the client, which keeps it alive through the blocking fetch.
    // The receiver is only watched, because it may be destroyed meanwhile.
    inBackground([address, http = std::move(http), guard = QPointer<QObject>(receiver), done = std::move(done)]() mutable {
        auto image = fetch(address, *http);
        // A failed fetch is silent: `done` is not called, so a caller cannot wait for it.
        if (!image) return;
        onMainThread(guard, [image = std::move(*image), done = std::move(done)](QObject&) { done(image); });
    });
}

} // namespace Korvane::AccountPicture
