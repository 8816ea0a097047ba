#pragma once

#include <QLabel>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The administration console's screen in the window's detail area. Until the console's pages
// arrive it is the window's placeholder, as the administration destination has always shown.
class AdminConsoleScreen : public QLabel {
    Q_OBJECT

public:
    explicit AdminConsoleScreen(L10n& l10n, QWidget* parent = nullptr);

private:
    void retranslate();

    L10n& l10n_;
};

} // namespace Korvane::Admin
