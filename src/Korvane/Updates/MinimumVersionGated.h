// The wrapper around a window's root view that shows the blocking update screen while a minimum version is required.

#pragma once

#include "Korvane/Session/MinimumAppVersionGate.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Updates/UpdateCard.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

class QVBoxLayout;

namespace Korvane {

class UpdateRequiredModel;

// Stands around a window's root view: shows the view while the minimum-version gate is open, and
// the blocking update screen instead of it while the gate holds a requirement. The view is made
// by `makeContent` and discarded while the screen shows, then made anew when the gate opens.
class MinimumVersionGated : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // "Velmora", "Tessvane" or "Quillby".
        std::string productName;
        // The edition's web application ("https://<project><web-hosting domain>").
        std::string webAppURL;
        // Opens an address in the browser; QDesktopServices when empty.
        std::function<void(const QUrl&)> openURL;
        // The shared translator when empty.
        UpdateCard::Text text;
    };

    MinimumVersionGated(MinimumAppVersionGate& gate, AppUpdater& updater, std::function<QWidget*()> makeContent,
                        Options options, QWidget* parent = nullptr);

    // The wrapped view, or none while the screen shows.
    QWidget* content() const { return content_; }
    // The update screen, or none while the gate is open.
    QWidget* screen() const { return screen_; }

private:
    void follow();

    QPointer<MinimumAppVersionGate> gate_;
    QPointer<AppUpdater> updater_;
    std::function<QWidget*()> makeContent_;
    Options options_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* screen_ = nullptr;
};

} // namespace Korvane
