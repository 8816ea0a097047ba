/*
 * Compares SteadyShadow with Qt's own drop shadow pixel by pixel. For every shadow three identical
 * pages are built, one with Qt's effect, one with the steady one and one with none, and the same
 * changes are made to the card on each. After each change the steady page must equal Qt's and
 * differ from the plain one.
 */
#include "Korvane/Widgets/SteadyShadow.h"

#include "support/WidgetApplication.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace Korvane {
namespace {

// A rounded, antialiased card with a line of text, as the shadowed boxes are.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 14, 14, 14);
        label = new QLabel(QStringLiteral("Ask a question"), this);
        layout->addWidget(label);
    }
    // A child of the card, which deletes it. It is public so that a change can replace its text.
    QLabel* label = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset centres the one-pixel outline on whole pixels. Fill and outline are
        // partly transparent, so the shadow beneath the card shows through and is compared as
        // well.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(path, QColor(255, 255, 255, 235));
        painter.setPen(QColor(0, 0, 0, 40));
        painter.drawPath(path);
    }
};

// A page holding one card at the same place, its shadow Qt's or the steady one.
struct Page {
    QWidget page;
    Card* card;

    // `page` is declared before `card` because the card is built as its child. The card takes
    // ownership of the effect, so each page needs one of its own; null leaves it without a shadow.
    explicit Page(QGraphicsEffect* effect) : card(new Card(&page))
    {
        page.resize(360, 220);
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, QColor(238, 242, 247));
        page.setPalette(palette);
        card->setGeometry(40, 40, 260, 110);
        card->setGraphicsEffect(effect);
    }
    // Both pictures are brought to one format, so that comparing them compares pixels.
    QImage shown() { return page.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
};

TEST(SteadyShadow, LooksExactlyAsQtsDropShadowAlsoAfterTheBoxChanges)
{
    TestSupport::application();
    const struct {
        const char* name;
        QColor colour;
        qreal radius;
        QPointF offset;
    } shadows[] = {
        {"the composer's", QColor(0, 0, 0, 15), 10, {0, 3}},
        {"the sign-in card's", QColor(0, 0, 0, 20), 36, {0, 8}},
        {"a dark one to the side", QColor(20, 0, 60, 160), 4, {5, -2}},
    };
    // The changes add up on the same pages: by "resized" the card already has its new text. A
    // shadow still drawn for the old 260 by 110 card would no longer match at 280 by 140.
    const struct {
        const char* name;
        std::function<void(Card&)> change;
    } changes[] = {
        {"as shown", [](Card&) {}},
        // The text inside changes; the shape the shadow comes from stays.
        {"new text inside", [](Card& card) { card.label->setText(QStringLiteral("Something else, longer")); }},
        // The box itself grows: the shadow must follow it.
        {"resized", [](Card& card) { card.resize(280, 140); }},
    };
    for (const auto& shadow : shadows) {
        auto* qts = new QGraphicsDropShadowEffect;
        qts->setColor(shadow.colour);
        qts->setBlurRadius(shadow.radius);
        qts->setOffset(shadow.offset);
        Page reference(qts);
        Page steady(new SteadyShadow(shadow.colour, shadow.radius, shadow.offset));
        Page plain(nullptr);
        for (const auto& change : changes) {
            // All three pages get the change, so that the shadow remains the only difference
            // between them.
            for (auto* page : {&reference, &steady, &plain})
                change.change(*page->card);
            const auto expected = reference.shown();
            const auto actual = steady.shown();
            ASSERT_EQ(actual.size(), expected.size());
            EXPECT_TRUE(actual == expected) << shadow.name << ", " << change.name;
            // Matching Qt's picture would prove little if no shadow were visible in it, so the
            // steady page must also differ from the bare one.
            EXPECT_FALSE(actual == plain.shown()) << shadow.name << ", " << change.name << ": no shadow drawn";
        }
    }
}

} // namespace
} // namespace Korvane
