// How formulas are typeset on the one worker thread and handed to the views that wait.

#include "Korvane/Messages/FormulaImages.h"

#include "Korvane/Messages/MathJaxTypesetter.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdlib>

namespace Korvane {

FormulaImages::FormulaImages(QObject* parent) : QObject(parent)
{
    // One worker that never expires: where formulas fall back to QJSEngine, its engine costs a second
    // to load and some 80 MB to hold, so there is one, loaded on the first formula and kept from then
    // on. (SpiderMonkey keeps its one script on a thread of its own; the worker draws the SVG.)
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

FormulaImages::~FormulaImages()
{
    m_pool.waitForDone();
}

FormulaImages& FormulaImages::shared()
{
    static auto* images = [] {
        auto* made = new FormulaImages(QCoreApplication::instance());
        // Without a bundle formulas stay LaTeX text.
        if (const auto bundle = MathJaxTypesetter::findBundle())
            made->setTypesetter(std::make_shared<MathJaxTypesetter>(*bundle));
        return made;
    }();
    // A program that leaves without destroying its application (the tests do) would otherwise run the static
    // destructors while a worker still typesets in its script engine.
    static const bool drainedAtExit = [] {
        std::atexit([] {
            if (QCoreApplication::instance())
                images->m_pool.waitForDone();
        });
        return true;
    }();
    (void)drainedAtExit;
    return *images;
}

void FormulaImages::setTypesetter(std::shared_ptr<const FormulaTypesetter> typesetter)
{
    m_typesetter = std::move(typesetter);
}

bool FormulaImages::isUsable(const QImage& image)
{
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    const double width = image.width() / ratio;
    const double height = image.height() / ratio;
    return !image.isNull() && width > 0 && width < 10000 && height > 0 && height < 5000;
}

std::optional<QImage> FormulaImages::formulaImage(const QString& latex, bool display, bool dark)
{
    const QString key = formulaCacheKey(display, fontSize, dark, latex);
    if (auto cached = m_cache.find(key))
        return cached;
    if (!m_typesetter || m_pending.contains(key))
        return std::nullopt;
    m_pending.insert(key);
    const FormulaRequest request{latex, display, dark, display ? fontSize * 1.2 : fontSize};
    QPointer<FormulaImages> self(this);
    m_pool.start([self, key, request, typesetter = m_typesetter] {
        auto result = typesetter->typeset(request);
        QImage image = result ? std::move(*result) : QImage();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, image = std::move(image)] {
                if (self)
                    self->finish(key, image);
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

void FormulaImages::finish(const QString& key, const QImage& image)
{
    m_pending.remove(key);
    if (!isUsable(image))
        return;
    m_cache.store(key, image);
    Q_EMIT imageReady(key);
}

void FormulaImages::waitForPending()
{
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents();
}

} // namespace Korvane
