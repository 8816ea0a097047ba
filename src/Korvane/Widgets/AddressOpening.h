#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace Korvane {

// What the dialog says where no browser opens an address.
struct AddressTexts {
    QString noBrowser;
    QString copy;
    QString close;
};

// Opens `address` in the desktop's browser. Where none opens it, a dialog over `parent` says so and
// shows the whole address to copy; false then. Main thread only.
bool openAddress(const QUrl& address, QWidget* parent, const AddressTexts& texts);

// The way to open an address, true when a browser took it; tests put their own in place of the
// desktop's, and an empty one brings the desktop's back.
void setAddressOpener(std::function<bool(const QUrl&)> opener);

} // namespace Korvane
