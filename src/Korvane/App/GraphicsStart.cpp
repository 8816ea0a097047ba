// Starting the application without Qt's OpenGL integration on X11.

#include "Korvane/App/GraphicsStart.h"

#include <QByteArray>
#include <QtGlobal>

namespace Korvane {

void startWithoutOpenGL()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
}

} // namespace Korvane
