// The button that opens a content item's video in the web application.

#include "Korvane/Admin/Shell/AdminVideoLink.h"

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QUrl>

namespace Korvane::Admin {

// Keeps one content item and, when pressed, turns its `sourceID` and the web origin into an
// address for the given callback. `setItem` has to come first: until then the button has no label
// and `open` returns without acting.
AdminVideoLink::AdminVideoLink(std::string webOrigin, OpenURL openURL, QWidget* parent)
    : QPushButton(parent), webOrigin_(std::move(webOrigin)), openURL_(std::move(openURL))
{
    setIcon(symbolIcon("play.circle", style()));
    setFlat(true);
    connect(this, &QPushButton::clicked, this, [this] { open(); });
}

void AdminVideoLink::setItem(const NativeContentItem& item)
{
    item_ = item;
    setText(plainMenuTitle(QString::fromStdString(item.localizedText("titel"))));
}

void AdminVideoLink::open()
{
    if (!item_) return;
    const auto address = adminVideoAddress(webOrigin_, item_->sourceID);
    if (!address) return;
    // Strict parsing makes a malformed address invalid instead of repairing it, so the check below
    // drops it.
    const QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
    if (url.isValid() && openURL_) openURL_(url);
}

} // namespace Korvane::Admin
