// Starting the application without Qt's OpenGL integration on X11, ready for a web engine loaded later.

#include "Korvane/App/GraphicsStart.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

namespace Korvane {

void startWithoutOpenGL()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
}

void shareOpenGLContexts()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace Korvane
