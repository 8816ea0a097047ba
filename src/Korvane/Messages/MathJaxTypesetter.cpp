// How the MathJax bundles are loaded in a script engine and their SVG drawn.

#include "Korvane/Messages/MathJaxTypesetter.h"

#include "Korvane/Messages/SpiderMonkeyScript.h"

#include "DesktopCore/Log.h"
#include "DesktopCore/ResourceFolder.h"
#include "ScriptEngines/ScriptEngines.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <memory>
#include <mutex>

namespace Korvane {

namespace {

// Turns LaTeX into an image: a script engine makes SVG from it and QSvgRenderer draws that.
// typeset() goes through svg() to engineFor(), which hands out a loaded engine or loads one, and
// then to renderFormulaSVG(). Loading reads the bundle, runs it and typesets a test formula; the
// first step to fail leaves its message in the slot's error. The slot is kept either way, so a
// failed load is not tried again, and error has to be empty before a formula is passed to call().
// SpiderMonkey slots are shared between threads under a mutex, while QJSEngine slots belong to one
// thread.
const QString merrorMark = QStringLiteral("data-mml-node=\"merror\"");

const DesktopCore::Logger& logger()
{
    static const DesktopCore::Logger log("Korvane", "Formulas");
    return log;
}

// One loaded bundle: a QJSEngine and its function, or a SpiderMonkey script.
struct LoadedEngine {
    // Declared before typeset so that it is destroyed after it: members go in reverse order, and
    // the value belongs to the engine.
    std::unique_ptr<ScriptEngines::Engine> engine;
    std::unique_ptr<ScriptEngines::Value> typeset;
    std::unique_ptr<SpiderMonkeyScript> script;
    QString name;
    QString error;

    std::expected<QString, QString> call(const QString& latex, bool display)
    {
        if (script)
            return script->call("korvaneTypeset", latex, display);
        // The LaTeX is handed over as an argument, never pasted into script text.
        const auto result = typeset->call({latex, display});
        // A script error arrives here as a value. Any other result that is not a string, such as
        // undefined, is refused as well.
        if (result->isError())
            return std::unexpected(result->toString());
        if (!result->isString())
            return std::unexpected(QStringLiteral("no SVG for the formula"));
        return result->toString();
    }
};

std::optional<QByteArray> readBundle(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + path;
        return std::nullopt;
    }
    return file.readAll();
}

void loadQJSEngine(LoadedEngine& slot, const QString& bundlePath)
{
    slot.name = QStringLiteral("QJSEngine");
    const auto source = readBundle(bundlePath, slot.error);
    if (!source)
        return;
    auto engine = ScriptEngines::makeEngine();
    if (!engine) {
        // Formulas stay LaTeX text, as with any engine that cannot typeset them.
        logger().error("no script engine for formulas: {}", engine.error());
        slot.error = QString::fromStdString(engine.error());
        return;
    }
    // The slot takes the engine before the bundle runs, since the function fetched below needs it
    // alive for as long as the slot is used.
    slot.engine = std::move(*engine);
    const auto loaded = slot.engine->evaluate(QString::fromUtf8(*source), bundlePath);
    if (loaded->isError()) {
        slot.error = loaded->toString();
        return;
    }
    slot.typeset = slot.engine->globalObject()->property(QStringLiteral("korvaneTypeset"));
    if (!slot.typeset->isCallable())
        slot.error = QStringLiteral("the bundle has no typesetting function");
}

void loadSpiderMonkey(LoadedEngine& slot, const QString& bundlePath)
{
    slot.name = QStringLiteral("SpiderMonkey");
    const QString path = MathJaxTypesetter::modernBundle(bundlePath);
    const auto source = readBundle(path, slot.error);
    if (!source)
        return;
    auto script = SpiderMonkeyScript::load(*source, path);
    if (!script) {
        slot.error = script.error();
        return;
    }
    slot.script = std::move(*script);
}

// A script engine that runs the bundle wrongly makes error boxes of every formula; then the LaTeX
// text is the better picture.
void probe(LoadedEngine& slot)
{
    if (!slot.error.isEmpty())
        return;
    const auto result = slot.call(QStringLiteral("x^2"), false);
    if (!result || result->contains(merrorMark))
        slot.error = QStringLiteral("the script engine does not typeset the test formula");
}

// Returns the slot for this bundle and engine, loading it on first use. The reference stays valid
// while other bundles are added, as the hashes hold shared pointers and not the slots themselves.
LoadedEngine& engineFor(const QString& bundlePath, MathJaxTypesetter::Engine engine)
{
    using Engine = MathJaxTypesetter::Engine;
    if (engine == Engine::fastest) {
        LoadedEngine& fast = engineFor(bundlePath, Engine::spiderMonkey);
        // If both engines fail, the QJSEngine slot is returned, so its error is the one reported.
        return fast.error.isEmpty() ? fast : engineFor(bundlePath, Engine::qjsEngine);
    }
    if (engine == Engine::spiderMonkey) {
        // SpiderMonkey runs every script on a thread of its own, so one load serves all threads.
        static std::mutex lock;
        static QHash<QString, std::shared_ptr<LoadedEngine>> scripts;
        // Held through loading and probing, so threads that ask at the same time wait and then
        // find the finished slot. The fastest case above takes no lock itself, so its nested call
        // cannot deadlock.
        const std::lock_guard guard(lock);
        auto& slot = scripts[bundlePath];
        if (!slot) {
            slot = std::make_shared<LoadedEngine>();
            loadSpiderMonkey(*slot, bundlePath);
            probe(*slot);
        }
        return *slot;
    }
    // A QJSEngine belongs to the thread that made it: each worker keeps its own, loaded once.
    thread_local QHash<QString, std::shared_ptr<LoadedEngine>> engines;
    auto& slot = engines[bundlePath];
    if (!slot) {
        slot = std::make_shared<LoadedEngine>();
        loadQJSEngine(*slot, bundlePath);
        probe(*slot);
    }
    return *slot;
}

std::optional<double> exLength(const QString& svg, const QString& attribute)
{
    // The whitespace before the name keeps width from matching inside stroke-width, and [^>]*
    // keeps the search within the svg start tag. A width of 2.5ex gives 2.5; a size in another
    // unit, or a negative one, gives nothing.
    const QRegularExpression pattern(QStringLiteral("<svg[^>]*\\s%1=\"([0-9.]+)ex\"").arg(attribute));
    const QRegularExpressionMatch match = pattern.match(svg);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// Loads nothing yet; the first call that needs an engine pays for that. The logging rule set here
// applies to the whole process.
MathJaxTypesetter::MathJaxTypesetter(QString bundlePath, Engine engine)
    : m_bundlePath(std::move(bundlePath)), m_engine(engine)
{
    // The bundle is ES5 as Babel writes it; the script compiler's notes about its hoisted
    // variables say nothing about this program.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.compiler=false"));
}

std::optional<QString> MathJaxTypesetter::unavailableReason() const
{
    const LoadedEngine& loaded = engineFor(m_bundlePath, m_engine);
    return loaded.error.isEmpty() ? std::nullopt : std::optional(loaded.error);
}

QString MathJaxTypesetter::engineName() const
{
    const LoadedEngine& loaded = engineFor(m_bundlePath, m_engine);
    return loaded.error.isEmpty() ? loaded.name : QString();
}

QString MathJaxTypesetter::modernBundle(const QString& bundlePath)
{
    return QFileInfo(bundlePath).dir().filePath(QStringLiteral("mathjax-svg-modern.js"));
}

std::optional<QString> MathJaxTypesetter::findBundle()
{
    // The resource folder wins over the build's bundle. Only the QJSEngine bundle is looked for;
    // if the modern one is absent, loading SpiderMonkey fails and the fastest choice falls back.
    if (const auto folder = DesktopCore::ResourceFolder::find()) {
        const QString path = QString::fromStdString((*folder / "mathjax" / "mathjax-svg.js").string());
        if (QFileInfo::exists(path))
            return path;
    }
#ifdef KORVANE_MATHJAX_BUILD_BUNDLE
    if (QFileInfo::exists(QStringLiteral(KORVANE_MATHJAX_BUILD_BUNDLE)))
        return QStringLiteral(KORVANE_MATHJAX_BUILD_BUNDLE);
#endif
    return std::nullopt;
}

std::expected<QString, QString> MathJaxTypesetter::svg(const QString& latex, bool display) const
{
    LoadedEngine& loaded = engineFor(m_bundlePath, m_engine);
    if (!loaded.error.isEmpty())
        return std::unexpected(loaded.error);
    auto result = loaded.call(latex, display);
    // MathJax draws bad LaTeX as an error box in otherwise valid SVG, so a successful call still
    // has to be searched for the mark.
    if (result && result->contains(merrorMark))
        return std::unexpected(QStringLiteral("the formula has an error"));
    return result;
}

std::expected<QImage, QString> MathJaxTypesetter::typeset(const FormulaRequest& request) const
{
    auto markup = svg(request.latex, request.display);
    if (!markup)
        return std::unexpected(markup.error());
    return renderFormulaSVG(*markup, request.pointSize, request.dark ? QColor(Qt::white) : QColor(Qt::black));
}

std::expected<QImage, QString> renderFormulaSVG(const QString& svg, double pointSize, const QColor& colour)
{
    // MathJax sizes its SVG in ex; its ex is half the font size.
    const auto widthEx = exLength(svg, QStringLiteral("width"));
    const auto heightEx = exLength(svg, QStringLiteral("height"));
    if (!widthEx || !heightEx)
        return std::unexpected(QStringLiteral("the SVG has no size"));
    const double ex = pointSize * 0.5;
    const double inset = 2;
    // The inset widens the image on the left and right only. At 12 points, a formula of 4ex by 2ex
    // has ex = 6 and a size of 28 by 12, so the image is 56 by 24 pixels and the formula covers x
    // from 4 to 52.
    const QSizeF size(*widthEx * ex + 2 * inset, *heightEx * ex);
    QString coloured = svg;
    // The renderer has no surrounding text to take currentColor from, so the colour is written
    // into the markup. HexRgb leaves out any alpha.
    coloured.replace(QStringLiteral("currentColor"), colour.name(QColor::HexRgb));
    QSvgRenderer renderer(coloured.toUtf8());
    if (!renderer.isValid())
        return std::unexpected(QStringLiteral("the SVG cannot be drawn"));
    constexpr double scale = 2; // drawn at twice the size, shown at half: sharp on dense screens
    // At least 1 by 1, as a QPainter cannot paint on an empty image.
    QImage image((size * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(inset * scale, 0, *widthEx * ex * scale, *heightEx * ex * scale));
    }
    // Set after painting: on an image with a ratio of 2 the painter would scale the coordinates
    // again, and they are already in pixels.
    image.setDevicePixelRatio(scale);
    return image;
}

} // namespace Korvane
