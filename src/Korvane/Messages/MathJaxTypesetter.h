// Typesetting formulas with MathJax.

#pragma once

#include "Korvane/Messages/FormulaTypesetter.h"

#include <QString>

#include <optional>

namespace Korvane {

// Typesets formulas with the MathJax bundles the build makes (TeX in, SVG out, the Latin Modern
// font), run in a script engine per worker thread, and draws the SVG with QSvgRenderer. Loading
// a bundle costs a quarter to half a second per thread, once.
//
// There are two bundles of the same MathJax: one for SpiderMonkey, whose JIT typesets a formula in
// a few milliseconds, and one lowered for QJSEngine (ES5 classes, its own Map and Set), several
// times slower, used where SpiderMonkey or its bundle is missing or fails the test formula. Both
// give the same SVG.
class MathJaxTypesetter : public FormulaTypesetter {
public:
    enum class Engine {
        fastest, // SpiderMonkey when it works here, else QJSEngine
        spiderMonkey,
        qjsEngine,
    };

    // `bundlePath` is the QJSEngine bundle; the SpiderMonkey one sits beside it (modernBundle()).
    explicit MathJaxTypesetter(QString bundlePath, Engine engine = Engine::fastest);

    // "mathjax/mathjax-svg.js" in the resource folder, or the build's bundle; nothing when the
    // build could not make one.
    static std::optional<QString> findBundle();
    // The SpiderMonkey bundle that goes with a QJSEngine bundle: "mathjax-svg-modern.js" beside it.
    static QString modernBundle(const QString& bundlePath);

    // The engine this thread typesets with ("SpiderMonkey", "QJSEngine"), loading it if need be;
    // empty when none can.
    QString engineName() const;

    std::expected<QImage, QString> typeset(const FormulaRequest& request) const override;

    // Why this thread's engine cannot typeset (the bundle is missing, or the engine fails its
    // test formula); nothing when it can.
    std::optional<QString> unavailableReason() const;

    // The SVG markup of one formula, before drawing; for tests.
    std::expected<QString, QString> svg(const QString& latex, bool display) const;

private:
    QString m_bundlePath;
    Engine m_engine;
};

// Draws MathJax's SVG (sized in ex) at `pointSize`, in `colour`, with 2 points on each side.
std::expected<QImage, QString> renderFormulaSVG(const QString& svg, double pointSize, const QColor& colour);

} // namespace Korvane
