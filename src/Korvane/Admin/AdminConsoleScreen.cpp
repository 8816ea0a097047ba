#include "Korvane/Admin/AdminConsoleScreen.h"

#include "Korvane/Localisation/L10n.h"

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
    const auto title = QString::fromStdString(l10n_.text("SHARED.NAVIGATION.ADMIN")).toHtmlEscaped();
    const auto note = QString::fromStdString(l10n_.text("DESKTOP_WORKSPACE.PAGE_NOT_AVAILABLE")).toHtmlEscaped();
    setText(QStringLiteral("<h2>%1</h2><p>%2</p>").arg(title, note));
}

} // namespace Korvane::Admin
