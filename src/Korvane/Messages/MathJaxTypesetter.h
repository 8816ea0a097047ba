#pragma once

#include "Korvane/Messages/FormulaTypesetter.h"

#include <QString>

#include <optional>

namespace Korvane {

// Typesets formulas with the MathJax bundle the build makes (TeX in, SVG out, the Latin Modern
// font), run in a QJSEngine per worker thread, and draws the SVG with QSvgRenderer. Loading the
// bundle costs about half a second per thread, once.
class MathJaxTypesetter : public FormulaTypesetter {
public:
    explicit MathJaxTypesetter(QString bundlePath);

    // "mathjax/mathjax-svg.js" in the resource folder, or the build's bundle; nothing when the
    // build could not make one.
    static std::optional<QString> findBundle();

    std::expected<QImage, QString> typeset(const FormulaRequest& request) const override;

    // Why this thread's engine cannot typeset (the bundle is missing, or the engine fails its
    // test formula); nothing when it can.
    std::optional<QString> unavailableReason() const;

    // The SVG markup of one formula, before drawing; for tests.
    std::expected<QString, QString> svg(const QString& latex, bool display) const;

private:
    QString m_bundlePath;
};

// Draws MathJax's SVG (sized in ex) at `pointSize`, in `colour`, with 2 points on each side.
std::expected<QImage, QString> renderFormulaSVG(const QString& svg, double pointSize, const QColor& colour);

} // namespace Korvane
