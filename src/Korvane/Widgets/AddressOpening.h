// Opening a web or file address on the desktop, with a dialog to copy it where nothing opens it.

#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace Korvane {

class L10n;

// What the dialog says where nothing on the desktop opens an address.
struct AddressTexts {
    QString noBrowser;
    QString copy;
    QString close;
};

// The texts for `address`: a web page no browser opens, or a file no program opens (named).
AddressTexts addressTexts(const L10n& l10n, const QUrl& address);

// Opens `address` on the desktop (a web page in its browser, a file in its program). Where nothing
// opens it (no opener, or the opener fails, which the desktop's says only once it has ended), a dialog
// over `parent` says so and shows the whole address to copy. False when that is known at once. Main
// thread only.
bool openAddress(const QUrl& address, QWidget* parent, const AddressTexts& texts);
// The same with addressTexts.
bool openAddress(const QUrl& address, QWidget* parent, const L10n& l10n);

// Hands `address` to the desktop (or the installed opener) and does not look at the result: the
// file's own program opens it or nothing does, with no dialog. Main thread only.
void launchAddress(const QUrl& address);

// The way to open an address, true when a program took it; tests put their own in place of the
// desktop's, and an empty one brings the desktop's back.
void setAddressOpener(std::function<bool(const QUrl&)> opener);

} // namespace Korvane
