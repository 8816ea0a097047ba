// How the processing agreement is rendered to a PDF, its lines kept whole across pages.

#include "Korvane/Admin/Tenants/Agreement/AgreementPDF.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <optional>
#include <vector>

namespace Korvane::Admin {

namespace {

// Builds a PDF from a survey definition, the answers and a signature image in two passes. The
// first turns the title and the elements into a list of blocks, each a text document, a picture or
// both; the second lets one flow object draw them down the page. That object keeps the cursor for
// the current page and starts a new page when the next line or picture does not fit, so blocks
// must be placed in reading order. Coordinates are points, because the writer is set to 72 dots
// per inch.
constexpr double pageWidth = 595;
constexpr double pageHeight = 842;
constexpr double left = 40;
constexpr double top = 40;
// The page width less the left margin on both sides: 595 - 2 × 40.
constexpr double contentWidth = 515;
constexpr double gap = 12;

// Where both are set, the text is drawn first and the picture under it. The unique pointer makes a
// block movable but not copyable, hence the moves into the list.
struct Block {
    std::unique_ptr<QTextDocument> text;
    std::optional<QImage> picture;
};

QFont systemFont(bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(12);
    font.setBold(bold);
    return font;
}

// The bottoms of the document's lines, in document coordinates, in order.
std::vector<double> lineBottoms(QTextDocument& document)
{
    std::vector<double> bottoms;
    auto* layout = document.documentLayout();
    for (auto block = document.begin(); block.isValid(); block = block.next()) {
        // A line's y counts from the top of its own paragraph, so the paragraph's offset is added:
        // a paragraph at 30 with a line at 14 that is 14 high gives 58.
        const auto frame = layout->blockBoundingRect(block);
        const auto* lines = block.layout();
        for (int i = 0; lines && i < lines->lineCount(); ++i) {
            const auto line = lines->lineAt(i);
            bottoms.push_back(frame.top() + line.y() + line.height());
        }
    }
    return bottoms;
}

class PageFlow {
public:
    explicit PageFlow(QPdfWriter& writer) : writer_(writer), painter_(&writer) {}
    bool active() const { return painter_.isActive(); }
    void newPage()
    {
        writer_.newPage();
        y_ = top;
    }

    void placeText(QTextDocument& document)
    {
        // Set before the width, so that lines are broken with the writer's font metrics and not
        // the screen's.
        document.documentLayout()->setPaintDevice(&writer_);
        document.setTextWidth(contentWidth);
        const auto bottoms = lineBottoms(document);
        std::size_t next = 0;
        double placedTo = 0; // document y up to which lines were drawn
        while (next < bottoms.size()) {
            // No text starts below 782; as the lower margin is at 802, at least 20 points remain
            // for the first line.
            if (y_ > pageHeight - 60) newPage();
            auto [frame, fitting] = fit(bottoms, next, placedTo, pageHeight - top - y_);
            if (fitting == 0) {
                newPage();
                std::tie(frame, fitting) = fit(bottoms, next, placedTo, pageHeight - 2 * top);
                // A line taller than a whole page is drawn cut rather than never.
                if (fitting == 0) fitting = 1;
            }
            const double drawnTo = bottoms[next + fitting - 1];
            painter_.save();
            // Moves the document so that its first undrawn line lands on the cursor: with 300
            // already placed and the cursor at 40, the shift is -260. The rectangle passed below
            // clips away lines that belong to other pages.
            painter_.translate(left, y_ - placedTo);
            document.drawContents(&painter_, QRectF(0, placedTo, contentWidth, drawnTo - placedTo));
            painter_.restore();
            next += fitting;
            placedTo = drawnTo;
            if (next < bottoms.size()) newPage();
            else y_ += frame + gap;
        }
    }

    void placePicture(const QImage& picture)
    {
        const double width = std::min<double>(picture.width(), 350);
        // Scales the height with the width, so 700 × 300 becomes 350 × 150; the other branch
        // avoids dividing by zero.
        double height = picture.width() >= 1 ? picture.height() * width / picture.width() : picture.height() * width;
        height = std::min(height, 200.0);
        if (y_ + height > pageHeight - top) newPage();
        painter_.drawImage(QRectF(left, y_, width, height), picture);
        y_ += height + gap;
    }

    double y() const { return y_; }

private:
    // The frame height and the number of lines from `next` that fit into `available`.
    static std::pair<double, std::size_t> fit(const std::vector<double>& bottoms, std::size_t next, double from, double available)
    {
        // Needs a non-empty list, which the loop in placeText() guarantees. With bottoms 14, 28
        // and 42, nothing placed and 30 available, the frame is min(44, 30) = 30 and two lines
        // fit; with 100 available it is 44 and all three do.
        const double needed = bottoms.back() - from;
        const double frame = std::min(std::ceil(needed) + 2, available);
        std::size_t count = 0;
        while (next + count < bottoms.size() && bottoms[next + count] - from <= frame) ++count;
        return {frame, count};
    }

    QPdfWriter& writer_;
    // Painting ends when this member is destroyed, so the flow must go before the writer does.
    QPainter painter_;
    double y_ = top;
};

} // namespace

QString agreementHTMLText(const QString& fragment)
{
    return QStringLiteral("<style>body{font-family:Arial;font-size:11pt;color:#000}p{margin-bottom:8pt}</style>") + fragment;
}

AdminResult<QByteArray> renderAgreementPDF(const QJsonObject& definition, const AgreementAnswers& answers,
                                           const QByteArray& signature, const QString& language)
{
    const auto elements = agreementElements(definition);
    if (!isAgreementValid(elements, answers, signature)) return std::unexpected(unavailableFailure());
    const auto signatureImage = QImage::fromData(signature, "PNG");
    if (signatureImage.isNull()) return std::unexpected(unavailableFailure());

    std::vector<Block> blocks;
    const auto html = [&](const QString& fragment) {
        Block block;
        block.text = std::make_unique<QTextDocument>();
        // PageFlow supplies the margins; Qt's default document margin would indent the text
        // further.
        block.text->setDocumentMargin(0);
        block.text->setHtml(agreementHTMLText(fillAgreementPlaceholders(fragment, answers)));
        return block;
    };
    const auto plain = [](const QString& text, bool bold) {
        Block block;
        block.text = std::make_unique<QTextDocument>();
        block.text->setDocumentMargin(0);
        block.text->setDefaultFont(systemFont(bold));
        // Plain text, so that markup characters in an answer print as typed.
        block.text->setPlainText(text);
        return block;
    };
    // The title is not escaped: it is the definition's own HTML.
    blocks.push_back(html(QStringLiteral("<h1>") + localizedAgreementText(definition.value(QStringLiteral("title")), language)
                          + QStringLiteral("</h1>")));
    for (const auto& element : elements) {
        const auto type = element.type();
        if (type == QLatin1String("html")) {
            blocks.push_back(html(localizedAgreementText(element.data.value(QStringLiteral("html")), language)));
        } else if (type == QLatin1String("text")) {
            // A question without an answer still prints, as its title and a colon.
            const auto found = answers.find(element.name());
            blocks.push_back(plain(localizedAgreementText(element.data.value(QStringLiteral("title")), language) + QStringLiteral(": ")
                                       + (found == answers.end() ? QString() : found->second),
                                   false));
        } else if (type == QLatin1String("signaturepad")) {
            auto block = plain(localizedAgreementText(element.data.value(QStringLiteral("title")), language), true);
            block.picture = signatureImage;
            blocks.push_back(std::move(block));
        } else if (type == QLatin1String("image")) {
            const auto bytes = agreementImageBytes(element.data.value(QStringLiteral("imageLink")), language);
            const auto picture = bytes ? QImage::fromData(*bytes) : QImage();
            // An image that is missing or cannot be decoded is left out and the rest is still
            // rendered.
            if (picture.isNull()) continue;
            Block block;
            block.picture = picture;
            blocks.push_back(std::move(block));
        }
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the flow and then the writer, which completes the PDF in the
        // buffer before it is closed and read.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setCreator(QString());
        writer.setTitle(QString());
        PageFlow flow(writer);
        if (!flow.active()) return std::unexpected(unavailableFailure());
        for (auto& block : blocks) {
            // An empty text takes no room, not even the gap.
            if (block.text && !block.text->isEmpty()) flow.placeText(*block.text);
            if (block.picture) flow.placePicture(*block.picture);
        }
    }
    buffer.close();
    if (!isAcceptablePDF(buffer.data())) return std::unexpected(unavailableFailure());
    return buffer.data();
}

} // namespace Korvane::Admin
