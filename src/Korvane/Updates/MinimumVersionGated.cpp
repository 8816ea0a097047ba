// How a window's root view gives way to the blocking update screen while a minimum version is required.

#include "Korvane/Updates/MinimumVersionGated.h"

#include "Korvane/Updates/UpdateRequiredModel.h"
#include "Korvane/Updates/UpdateRequiredView.h"

#include <QDesktopServices>
#include <QVBoxLayout>

namespace Korvane {

MinimumVersionGated::MinimumVersionGated(MinimumAppVersionGate& gate, AppUpdater& updater,
                                         std::function<QWidget*()> makeContent, Options options, QWidget* parent)
    : QWidget(parent), gate_(&gate), updater_(&updater), makeContent_(std::move(makeContent)), options_(std::move(options))
{
    if (!options_.openURL) options_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&gate, &MinimumAppVersionGate::requirementChanged, this, &MinimumVersionGated::follow);
    follow();
}

void MinimumVersionGated::follow()
{
    // Whatever shows now is replaced, not laid over: its state goes with it.
    for (QWidget** shown : {&content_, &screen_}) {
        if (!*shown) continue;
        (*shown)->hide();
        (*shown)->setParent(nullptr);
        (*shown)->deleteLater();
        *shown = nullptr;
    }
    if (gate_ && updater_ && gate_->requirement()) {
        auto* screen = new QWidget(this);
        auto* inner = new QVBoxLayout(screen);
        inner->setContentsMargins(0, 0, 0, 0);
        // A fresh model per closing of the gate, so `preparing` starts false.
        auto* model = new UpdateRequiredModel(*gate_->requirement(), *gate_, *updater_, options_.openURL,
                                              options_.webAppURL, screen);
        inner->addWidget(new UpdateRequiredView(*model, options_.productName, options_.text, screen));
        screen_ = screen;
        layout_->addWidget(screen_);
    } else if (makeContent_) {
        content_ = makeContent_();
        if (content_) layout_->addWidget(content_);
    }
}

} // namespace Korvane
