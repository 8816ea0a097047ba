/*
 * Puts a real ComposerView on its own ComposerModel under Qt's offscreen platform and drives its
 * editor with synthetic key events. The upload stub answers at once with a fixed record, so no
 * network is needed. The view's callbacks only count or append to the Composer's fields, which a
 * test reads after sending its keys.
 */
#pragma once

// A composer on its own, shown offscreen, with the owner's actions recorded.

#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Composer/ImageDataURI.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QKeyEvent>

#include <memory>
#include <string>
#include <vector>

namespace ComposerTesting {

using namespace Korvane;

inline QApplication& application()
{
    // Must come before the application is made, because Qt chooses its platform plugin when the
    // QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return TestSupport::application();
}

inline std::string key(std::string_view key) { return std::string(key); }

inline ComposerModel::Services services()
{
    ComposerModel::Services services;
    services.text = key;
    services.upload = [](const std::filesystem::path& file, const std::function<void(double)>&)
        -> std::expected<CloudFileStore::Uploaded, std::string> {
        return CloudFileStore::Uploaded{"id", file.filename().string(), "uploads/", "image/png", true, std::nullopt};
    };
    services.imageDataURI = [](const std::filesystem::path& file) { return imageDataURI(file); };
    return services;
}

struct Composer {
    // Declared before the view: members are destroyed in reverse order, so the view goes first.
    ComposerModel model{services()};
    int submits = 0;
    std::vector<std::string> steered;
    std::vector<std::string> queued;
    std::vector<std::string> notices;
    std::unique_ptr<ComposerView> view;

    explicit Composer(ComposerView::Setup setup = {})
    {
        application();
        // These callbacks hold this, so a Composer must stay at its address while its view lives.
        // They overwrite the same callbacks in the caller's setup.
        setup.onSubmit = [this] { ++submits; };
        setup.onSteer = [this](const std::string& text) { steered.push_back(text); };
        setup.onQueue = [this](const std::string& text) { queued.push_back(text); };
        setup.notice = [this](const std::string& text) { notices.push_back(text); };
        view = std::make_unique<ComposerView>(model, std::move(setup));
        view->resize(640, 200);
        view->show();
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(view->editor(), &event);
    }
    // With the platform's own modifier state, where Caps Lock shows.
    void pressNative(int key, quint32 nativeModifiers, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, 0, 0, nativeModifiers, text);
        QApplication::sendEvent(view->editor(), &event);
    }
    void type(const QString& text)
    {
        // Key code 0 leaves only the text to act on. A character outside the basic plane arrives
        // as two presses.
        for (const auto c : text) press(0, Qt::NoModifier, QString(c));
    }
};

} // namespace ComposerTesting
