// The process's typeset formulas, made on one worker thread for the views that show them.

#pragma once

#include "Korvane/Messages/FormulaImageCache.h"
#include "Korvane/Messages/FormulaTypesetter.h"

#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <memory>

namespace Korvane {

// The process's typeset formulas. A view asks for an image; when none is cached the formula is
// typeset on the one worker thread, which loads its script engine on the first formula and keeps
// it, and the view shows its LaTeX until `imageReady` fires.
// Off the main thread because the script engine standing in for the platform's typesetter costs a
// second and some 80 MB to load: typesetting while a view is drawn would freeze the window.
// Failures are not remembered: the next rendering asks again. Main thread only.
class FormulaImages : public QObject {
    Q_OBJECT
public:
    static constexpr double fontSize = 14;

    explicit FormulaImages(QObject* parent = nullptr);
    ~FormulaImages() override;

    static FormulaImages& shared();

    void setTypesetter(std::shared_ptr<const FormulaTypesetter> typesetter);

    std::optional<QImage> formulaImage(const QString& latex, bool display, bool dark);
    // Waits for the typesetting started so far; for tests and benchmarks.
    void waitForPending();

    const FormulaImageCache<QImage>& formulaImageCache() const { return m_cache; }

    // Whether a typeset image may be kept and shown: not empty, under 10000 × 5000 points.
    static bool isUsable(const QImage& image);

Q_SIGNALS:
    void imageReady(const QString& key);

private:
    void finish(const QString& key, const QImage& image);

    std::shared_ptr<const FormulaTypesetter> m_typesetter;
    FormulaImageCache<QImage> m_cache;
    QSet<QString> m_pending;
    QThreadPool m_pool;
};

} // namespace Korvane
