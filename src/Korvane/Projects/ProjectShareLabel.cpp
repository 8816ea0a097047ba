// The share label's symbol as an icon and its title in the interface language.

#include "Korvane/Projects/ProjectShareLabel.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

namespace Korvane {

QIcon ProjectShareLabel::icon() const
{
    return symbolIcon(symbol());
}

QString ProjectShareLabel::title() const
{
    return qt(projectsLocalized(titleKey()));
}

} // namespace Korvane
