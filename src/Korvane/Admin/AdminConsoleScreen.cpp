#include "Korvane/Admin/AdminConsoleScreen.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Workspace/MainWindow.h"

namespace Korvane::Admin {

AdminConsoleScreen::AdminConsoleScreen(L10n& l10n, QWidget* parent) : QLabel(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminConsole"));
    setAlignment(Qt::AlignCenter);
    setForegroundRole(QPalette::PlaceholderText);
    connect(&l10n_, &L10n::changed, this, &AdminConsoleScreen::retranslate);
    retranslate();
}

void AdminConsoleScreen::retranslate()
{
    // What the page is and that it is not here yet, as the window says of its other unfinished places.
    setTextFormat(Qt::RichText);
    setText(MainWindow::unavailablePageText(l10n_, Destination::Kind::admin));
}

} // namespace Korvane::Admin
