#include "Korvane/Messages/MathJaxTypesetter.h"

#include "Korvane/Widgets/Appearance.h"

#include "DesktopCore/ResourceFolder.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <memory>

namespace Korvane {

namespace {

// QJSEngine belongs to the thread that made it: each worker keeps its own, loaded once.
struct LoadedEngine {
    std::unique_ptr<QJSEngine> engine;
    QJSValue typeset;
    QString error;
};

LoadedEngine& engineFor(const QString& bundlePath)
{
    thread_local QHash<QString, std::shared_ptr<LoadedEngine>> engines;
    auto& slot = engines[bundlePath];
    if (slot)
        return *slot;
    slot = std::make_shared<LoadedEngine>();
    QFile file(bundlePath);
    if (!file.open(QIODevice::ReadOnly)) {
        slot->error = QStringLiteral("cannot read ") + bundlePath;
        return *slot;
    }
    slot->engine = std::make_unique<QJSEngine>();
    const QJSValue loaded = slot->engine->evaluate(QString::fromUtf8(file.readAll()), bundlePath);
    if (loaded.isError()) {
        slot->error = loaded.toString();
        return *slot;
    }
    slot->typeset = slot->engine->globalObject().property(QStringLiteral("korvaneTypeset"));
    if (!slot->typeset.isCallable()) {
        slot->error = QStringLiteral("the bundle has no typesetting function");
        return *slot;
    }
    // A script engine that runs the bundle wrongly makes error boxes of every formula; then the
    // LaTeX text is the better picture.
    const QJSValue probe = slot->typeset.call({QJSValue(QStringLiteral("x^2")), QJSValue(false)});
    if (!probe.isString() || probe.toString().contains(QStringLiteral("data-mml-node=\"merror\"")))
        slot->error = QStringLiteral("the script engine does not typeset the test formula");
    return *slot;
}

std::optional<double> exLength(const QString& svg, const QString& attribute)
{
    const QRegularExpression pattern(QStringLiteral("<svg[^>]*\\s%1=\"([0-9.]+)ex\"").arg(attribute));
    const QRegularExpressionMatch match = pattern.match(svg);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

MathJaxTypesetter::MathJaxTypesetter(QString bundlePath) : m_bundlePath(std::move(bundlePath))
{
    // The bundle is ES5 as Babel writes it; the script compiler's notes about its hoisted
    // variables say nothing about this program.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.compiler=false"));
}

std::optional<QString> MathJaxTypesetter::unavailableReason() const
{
    const LoadedEngine& loaded = engineFor(m_bundlePath);
    return loaded.error.isEmpty() ? std::nullopt : std::optional(loaded.error);
}

std::optional<QString> MathJaxTypesetter::findBundle()
{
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
    LoadedEngine& loaded = engineFor(m_bundlePath);
    if (!loaded.error.isEmpty())
        return std::unexpected(loaded.error);
    // The LaTeX is handed over as an argument, never pasted into script text.
    const QJSValue result = loaded.typeset.call({QJSValue(latex), QJSValue(display)});
    if (result.isError())
        return std::unexpected(result.toString());
    if (!result.isString())
        return std::unexpected(QStringLiteral("no SVG for the formula"));
    if (result.toString().contains(QStringLiteral("data-mml-node=\"merror\"")))
        return std::unexpected(QStringLiteral("the formula has an error"));
    return result.toString();
}

std::expected<QImage, QString> MathJaxTypesetter::typeset(const FormulaRequest& request) const
{
    auto markup = svg(request.latex, request.display);
    if (!markup)
        return std::unexpected(markup.error());
    // The appearance's own text colour, so a formula reads like the words around it.
    return renderFormulaSVG(*markup, request.pointSize,
                            Appearance::textColour(request.dark ? Appearance::Scheme::dark : Appearance::Scheme::light));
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
    const QSizeF size(*widthEx * ex + 2 * inset, *heightEx * ex);
    QString coloured = svg;
    coloured.replace(QStringLiteral("currentColor"), colour.name(QColor::HexRgb));
    QSvgRenderer renderer(coloured.toUtf8());
    if (!renderer.isValid())
        return std::unexpected(QStringLiteral("the SVG cannot be drawn"));
    constexpr double scale = 2; // drawn at twice the size, shown at half: sharp on dense screens
    QImage image((size * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(inset * scale, 0, *widthEx * ex * scale, *heightEx * ex * scale));
    }
    image.setDevicePixelRatio(scale);
    return image;
}

} // namespace Korvane
