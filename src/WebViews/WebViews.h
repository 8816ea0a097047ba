// The interface to Qt WebEngine, which lives in a module opened when the first page is shown.

#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

class QObject;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace WebViews {

// Qt WebEngine, with the Qt Quick, Qml models, Positioning and WebChannel libraries it links, cost every
// start some 30 ms and 25 MB (50 ms on X11) for a first window that shows no page. They stay in the
// module behind this interface, which the first browser panel, web sheet or HTML print opens; the
// programs hold the engine's profiles and views only as the pointers below.

// The scheme that serves a printed document to its page.
inline constexpr const char* printScheme = "korvane-pdf";

// How long a page may take to load before it is given up.
inline constexpr std::chrono::seconds pageLoadLimit{60};

// A web view: the engine's view and the widget it is, one object.
struct View {
    QWidget* widget = nullptr;
    QWebEngineView* engine = nullptr;
};

enum class ConsoleLevel { info, warning, error };

struct Loading {
    enum class Status { started, succeeded, stopped, failed };
    Status status = Status::started;
    // `code` is the response's HTTP status, not the engine's own error number.
    bool httpStatus = false;
    int code = 0;
    QString description;
    QUrl url;
};

// What the browser panel's page reports, on the main thread.
struct PanelEvents {
    std::function<void(const Loading&)> loading;
    std::function<void()> urlChanged;
    std::function<void()> titleChanged;
    std::function<void()> contentProcessEnded;
    // A page asked for a new window for this address.
    std::function<void(const QUrl&)> newWindow;
    std::function<void(ConsoleLevel, const QString&)> console;
};

// The browser panel's page in its view, which it owns. It navigates only to http and https (and
// about, data and blob in frames), downloads nothing, runs the observer in the page's own world and
// runScript's scripts in a world of their own, apart from the page's scripts.
class PanelPage {
public:
    virtual ~PanelPage() = default;
    virtual View view() const = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual double zoomFactor() const = 0;
    virtual void load(const QUrl& address) = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    // `done` gets the script's value, on the main thread.
    virtual void runScript(const QString& source, std::function<void(const QVariant&)> done) = 0;
};

using Printed = std::function<void(std::expected<QByteArray, QString>)>;

// One HTML document loaded in a closed page, to be printed to PDF; gone with this object.
class PDFPrint {
public:
    virtual ~PDFPrint() = default;
    // Requests the closed network refused so far.
    virtual int blockedRequests() const = 0;
    // The page on A4, portrait, 28-point margins, backgrounds printed; empty bytes when printing failed.
    virtual void printPages(std::function<void(QByteArray)> done) = 0;
    // The whole page as one PDF page as tall as its content, not paginated; the engine's failure otherwise.
    virtual void printWholePage(Printed done) = 0;
};

class Engine {
public:
    // Empty once the document has loaded; the engine's navigation error otherwise.
    using Loaded = std::function<void(std::expected<void, QString>)>;

    virtual ~Engine() = default;
    // A profile whose cookies and storage are kept under `storageName`, a child of `owner`.
    virtual QWebEngineProfile* persistentProfile(const QString& storageName, QObject* owner) const = 0;
    // A view in an off-the-record profile of its own (a child of `owner`, which must outlive the
    // view) that downloads nothing; the view is a child of `parent`.
    virtual View privateView(QObject* owner, QWidget* parent) const = 0;
    // Loads `address`; a page still loading after `limit` is stopped, as a request's time-out ends it.
    virtual void load(const View& view, const QUrl& address, std::chrono::milliseconds limit = pageLoadLimit) const = 0;
    // The address the view shows now (after a redirect or a followed link, not the one loaded); empty
    // before its first load.
    virtual QUrl url(const View& view) const = 0;
    // Whether a load of the view is under way, from the moment it is asked until it ends.
    virtual bool isLoading(const View& view) const = 0;
    // The panel's page in `profile`, with `observer` run in the page's world as each document is created.
    virtual std::unique_ptr<PanelPage> panelPage(QWebEngineProfile* profile, const QString& observer,
                                                 PanelEvents events) const = 0;
    // Loads `document` for printing, served once through a scheme of ours, with scripts off and every
    // load refused but "data:" and "about:". `loaded` runs once, from the engine's signals.
    virtual std::unique_ptr<PDFPrint> printPDF(QByteArray document, Loaded loaded) const = 0;
};

// The module's engine, opened once and kept for the process's life; the error says where the module
// was looked for. Opening it registers the print's scheme, which must precede the engine's first
// profile: open it before any the program makes itself.
std::expected<const Engine*, QString> engine();

} // namespace WebViews
