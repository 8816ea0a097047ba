// How a formula's picture is sized in its line and drawn below the baseline.

#include "Korvane/Messages/LoweredFormula.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextFormat>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace Korvane {

// Places a formula's picture in the text as an inline object and paints it lower than the layout
// would. `insert` stores the picture's name and size in the format; the layout later calls
// `intrinsicSize` for the room to reserve and `drawObject` to paint. The handler is a child of the
// document, so each document has one, reused by later formulas.
void LoweredFormula::insert(QTextCursor& cursor, const QString& name, const QImage& image)
{
    QTextDocument* document = cursor.document();
    auto* handler = document->findChild<LoweredFormula*>(QString(), Qt::FindDirectChildrenOnly);
    if (!handler) handler = new LoweredFormula(document);
    // Registered again each time: a view may have given the document a layout of its own.
    document->documentLayout()->registerHandler(QTextFormat::ImageObject, handler);
    // Pixels become points: 40 by 20 pixels at a ratio of 2 are 20 by 10 points.
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    QTextImageFormat picture;
    picture.setName(name);
    picture.setWidth(image.width() / ratio);
    picture.setHeight(image.height() / ratio);
    picture.setVerticalAlignment(QTextCharFormat::AlignNormal);
    cursor.insertImage(picture);
}

QSizeF LoweredFormula::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QTextImageFormat picture = format.toImageFormat();
    // A picture 10 points high reserves 7; one lower than `lowering` reserves none.
    return {picture.width(), std::max(0.0, picture.height() - lowering)};
}

void LoweredFormula::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int, const QTextFormat& format)
{
    const QTextImageFormat picture = format.toImageFormat();
    const QImage image = document->resource(QTextDocument::ImageResource, QUrl(picture.name())).value<QImage>();
    if (image.isNull()) return;
    painter->drawImage(QRectF(rect.topLeft(), QSizeF(picture.width(), picture.height())), image);
}

} // namespace Korvane
