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
    setText(QString::fromStdString(l10n_.text("DESKTOP_WORKSPACE.CHAT_PLACEHOLDER")));
}

} // namespace Korvane::Admin
