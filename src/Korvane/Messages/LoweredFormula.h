// A formula's picture in a line of text, standing a little below the baseline as a descender does.

#pragma once

#include <QObject>
#include <QTextObjectInterface>

class QImage;
class QTextCursor;

namespace Korvane {

// Draws a formula's picture with its bottom `lowering` points below the baseline of its line: the
// layout gives the image the picture's height less those points, all above the baseline, and the
// picture is drawn its whole height from the image's top. It draws the images of every document a
// formula is written into (formulas are their only images) and lives as long as that document.
class LoweredFormula : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr double lowering = 3.0;

    // Writes the picture (stored as the document's image resource `name`) at the cursor and makes
    // sure the document draws it so.
    static void insert(QTextCursor& cursor, const QString& name, const QImage& image);

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position, const QTextFormat& format) override;

private:
    using QObject::QObject;
};

} // namespace Korvane
