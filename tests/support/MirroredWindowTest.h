#pragma once

// A signed-in window test whose language choice mirrors the widgets for a right-to-left language,
// as the application does; each test leaves the direction left to right again for the next.

#include "support/SignedInWindow.h"
#include "support/WidgetDirectionPlatform.h"

#include <QApplication>
#include <QString>

#include <memory>
#include <string_view>

namespace TestSupport {

class MirroredWindowTest : public SignedInWindowTest {
protected:
    MirroredWindowTest() { settings.languagePlatform = std::make_shared<WidgetDirectionPlatform>(); }
    void TearDown() override
    {
        window.reset();
        SignedInWindowTest::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
    // The interface text of `key` in the chosen language.
    QString text(std::string_view key, const Korvane::TranslationParameters& parameters = {}) const
    {
        return QString::fromStdString(l10n->text(key, parameters));
    }
};

} // namespace TestSupport
