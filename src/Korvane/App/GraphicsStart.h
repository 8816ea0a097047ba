// Starting the application without Qt's OpenGL integration on X11, ready for a web engine loaded later.

#pragma once

namespace Korvane {

// Before the application object exists: on X11, Qt starts without its OpenGL integration unless
// QT_XCB_GL_INTEGRATION names one. The web engine would otherwise make an OpenGL context shared by
// every window as the application starts, loading the GL driver (Mesa's software one alone adds some
// 55 MB) though most runs open no page; nothing else draws with OpenGL, and the engine composites
// its pages in software without it.
void startWithoutOpenGL();

// Before the application object exists: the web engine, a module opened with the first page, asks
// for OpenGL contexts shared between windows from the start when it is loaded after the application
// (its library sets it as it loads when the program links it).
void shareOpenGLContexts();

} // namespace Korvane
