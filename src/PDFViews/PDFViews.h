// The interface to Qt Pdf's page view, which lives in a module opened when the first PDF is shown.

#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <string>

class QWidget;

namespace PDFViews {

// Qt Pdf carries a whole PDF engine of its own: 1.8 MB of code the loader mapped and relocated at every
// start (some 2 ms) for a first window that shows no document. It stays in the module behind this
// interface, which the first file preview or agreement preview opens; the programs hold its views only
// as the widgets they are.

// How a document came into a view.
enum class Loaded { pages, passwordProtected, unreadable };

class Viewer {
public:
    virtual ~Viewer() = default;
    // An empty view, a child of `parent`, that shows a document's pages one under another, each as wide
    // as the view; it owns the documents loaded into it.
    virtual QWidget* view(QWidget* parent) const = 0;
    // Shows the document in the file at `path`, or in `document`, in a view made above, in place of
    // the one it showed.
    virtual Loaded load(QWidget* view, const QString& path) const = 0;
    virtual Loaded load(QWidget* view, const QByteArray& document) const = 0;
};

// The module's viewer, opened once (thread-safe) and kept for the process's life; the error says where
// the module was looked for and why it could not be opened.
std::expected<const Viewer*, QString> viewer();
// The same viewer, or none with why logged under the application's `area`: each caller then shows the
// failure it has for a document it cannot read.
const Viewer* viewerOrNone(std::string area);

} // namespace PDFViews
