// The engine's side of the web views module: what its entry point hands out. Only the module includes it.

#pragma once

#include "WebViews/WebViews.h"

namespace WebViews {

std::unique_ptr<PanelPage> makePanelPage(QWebEngineProfile* profile, const QString& observer, PanelEvents events);
std::unique_ptr<PDFPrint> makePDFPrint(QByteArray document, Engine::Loaded loaded);
// Nothing is downloaded while `context` lives: a response a view cannot show is dropped.
void refuseDownloads(QWebEngineProfile* profile, QObject* context);
// The print's scheme, known to the engine before its first profile.
void registerPrintScheme();

} // namespace WebViews
