// A chat turn's row as a person sees it: the prompt side, the answer column's order, its menus
// and the generated images, checked on their pixels where they draw.

#include "Korvane/Chat/MessageView.h"
#include "Korvane/Chat/WorkflowCardViews.h"
#include "Korvane/Composer/PlanCard.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/FormulaImages.h"
#include "Korvane/Messages/FileCopySaving.h"
#include "Korvane/Messages/GeneratedImagesView.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/PromptAttachmentsView.h"
#include "Korvane/Messages/QuizView.h"

#include "StoredMessage.h"
#include "support/SymbolInk.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

#include <array>
#include <functional>
#include <map>
#include <tuple>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace Korvane {
namespace {

// Looks the key up in the shared L10n table, so expectations compare with whatever wording the row
// itself gets from there and not with a fixed language.
QString text(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

// The entries of a context menu, top to bottom, a divider as "-" and a submenu as its title and entries.
std::vector<QString> menuEntries(QMenu* menu)
{
    // A null menu and a menu without entries both give an empty list, which is how the cases of an
    // unfinished answer can simply expect {}.
    std::vector<QString> entries;
    if (!menu) return entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            entries.push_back(QStringLiteral("-"));
        } else if (action->menu()) {
            QStringList inside;
            // Submenus are read one level deep and by title alone. Whether an entry inside a
            // submenu is enabled does not show in the result, while a top-level one that is
            // disabled gets " (off)".
            for (QAction* entry : action->menu()->actions()) inside << entry->text();
            entries.push_back(action->text() + QStringLiteral(" > ") + inside.join(QStringLiteral(" | ")));
        } else {
            entries.push_back(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        }
    }
    return entries;
}

// Each test gets a fresh fixture. The rows are locals of the test body, so they are destroyed
// before the formula images they point to.
class MessageViewTest : public ::testing::Test {
protected:
    FormulaImages formulas;
};

// The prompt side shows whatever the turn's prompt holds; the bubble only for text.
TEST_F(MessageViewTest, PromptHeaderShowsTextFilesAndAnnotations)
{
    ChatTextAnnotation annotation;
    annotation.sourceMessageId = "v";
    annotation.text = "dinsdag";
    annotation.comment = "Klopt dit?";
    const struct {
        const char* what;
        std::string prompt;
        std::vector<std::string> files;
        std::vector<ChatTextAnnotation> annotations;
        // Whether the whole prompt side should stand. The bubble and the file list are worked out
        // from prompt and files below, so a case needs no separate flags for them.
        bool header;
    } cases[] = {
        {"nothing", "", {}, {}, false},
        {"only a file", "", {"rooster.pdf"}, {}, true},
        {"only an annotation", "", {}, {annotation}, true},
        {"only text", "Vraag", {}, {}, true},
    };
    for (const auto& c : cases) {
        MessageView row(nullptr, &formulas);
        auto message = storedMessage("h", "afgerond", "Antwoord");
        message.prompt = c.prompt;
        message.editFileNames() = c.files;
        message.editTextAnnotations() = c.annotations;
        row.setMessage(message, false);
        // The header is reached by climbing from the copy button: button, then its hover row, then
        // the header. A container added in between would make this climb end on the wrong widget.
        auto* header = row.findChild<QToolButton*>("copyPromptButton")->parentWidget()->parentWidget();
        // The row is never shown in this test, so isVisible() would be false for every child.
        // isHidden() reports what was explicitly hidden, and that is what setMessage decides.
        EXPECT_EQ(!header->isHidden(), c.header) << c.what;
        // The badge sits two levels below the same header. Checking this here keeps the climb from
        // the copy button and the one from the badge in agreement.
        EXPECT_EQ(row.findChild<QLabel*>("regeneratedBadge")->parentWidget()->parentWidget(), header) << c.what;
        // The fold button's parent is the bubble itself, which the tests below rely on as well.
        // With only a file or an annotation the header stands but the bubble is hidden.
        EXPECT_EQ(row.findChild<QToolButton*>("foldButton")->parentWidget()->isHidden(), c.prompt.empty()) << c.what;
        // The attachments view is expected to be null, not just hidden, for a turn without files.
        EXPECT_EQ(row.attachmentsView() != nullptr, !c.files.empty()) << c.what;
    }
}

// Top to bottom: the regenerated badge, the sent annotations, the bubble, the files, copy and restore.
TEST_F(MessageViewTest, PromptColumnKeepsItsOrder)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("o", "afgerond", "Antwoord");
    message.prompt = "Controleer het rooster";
    message.editRegeneratedFromChatberichtId() = "eerder";
    message.editFileNames() = {"rooster.pdf"};
    ChatTextAnnotation annotation;
    annotation.sourceMessageId = "v";
    annotation.text = "dinsdag";
    message.editTextAnnotations() = {annotation};
    row.setMessage(message, false);
    // No parent layout sizes the row here, so the test asks it for the height that belongs to 640
    // pixels and sets that itself. Events are then processed so the layout has settled before
    // positions are read.
    row.resize(640, row.heightForWidth(640));
    row.show();
    QCoreApplication::processEvents();
    // The pieces have different parents, so their own y() values cannot be compared. Each top is
    // translated to the row's coordinates first.
    const auto top = [&row](const QWidget* widget) { return widget->mapTo(&row, QPoint(0, 0)).y(); };
    auto* bubble = row.findChild<QToolButton*>("foldButton")->parentWidget();
    const int order[] = {top(row.findChild<QWidget*>("regeneratedBadgeCapsule")), top(row.findChild<QWidget*>("submittedAnnotations")),
                         top(bubble), top(row.attachmentsView()), top(row.findChild<QToolButton*>("copyPromptButton"))};
    // Each top must be strictly below the previous one. Two pieces on the same line fail too, and
    // "piece 3" in the message means that the files do not stand below the bubble.
    for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << "piece " << i;
}

// The bubble is the accent colour at 12 % over the page; copy and restore under it are drawn only
// while the pointer is over the prompt, and keep their place meanwhile.
TEST_F(MessageViewTest, PromptBubbleIsTintedAndItsHoverRowShowsOnlyUnderThePointer)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("t", "afgerond", "Antwoord");
    message.prompt = "Vraag";
    message.editRegeneratedFromChatberichtId() = "eerder";
    row.setMessage(message, false);
    AnswerActionContext context;
    context.offlineChat = true; // restore is offered
    // The context arrives after the message here, where the menu tests set it before. The row has
    // to apply it to a turn it already shows.
    row.setActionContext(context);
    row.resize(640, row.heightForWidth(640));
    row.show();
    QCoreApplication::processEvents();
    auto* copy = row.findChild<QToolButton*>("copyPromptButton");
    auto* restore = row.findChild<QToolButton*>("restoreButton");
    auto* bubble = row.findChild<QToolButton*>("foldButton")->parentWidget();
    auto* header = copy->parentWidget()->parentWidget();
    // The place and size of a widget in the row's coordinates, which are also the coordinates used
    // to cut pieces out of the grabbed picture.
    const auto box = [&row](const QWidget* widget) { return QRect(widget->mapTo(&row, QPoint(0, 0)), widget->size()); };
    QImage picture = row.grab().toImage();
    // The pixel near the row's corner stands for the bare page. The comparisons below depend on
    // nothing being drawn there.
    const QColor page = picture.pixelColor(2, 2);
    const QColor accent = row.palette().color(QPalette::Highlight);
    // Six pixels in from the bubble's left edge, halfway down: inside the fill, yet meant to fall
    // before the text begins, as a glyph there would spoil the colour.
    const QColor inside = picture.pixelColor(box(bubble).left() + 6, box(bubble).center().y());
    // Each channel is blended on its own. With a page value of 255 and an accent value of 0 the
    // bubble should read 255 * 0.88 = 224.4, and a drawn value within 3 of that passes.
    for (const auto& [drawn, under, over] : {std::tuple{inside.red(), page.red(), accent.red()},
                                             std::tuple{inside.green(), page.green(), accent.green()},
                                             std::tuple{inside.blue(), page.blue(), accent.blue()}})
        EXPECT_NEAR(drawn, under * 0.88 + over * 0.12, 3) << "the accent at 12 %";
    // The badge's text is in the caption size, below the prompt's.
    EXPECT_LT(row.findChild<QLabel*>("regeneratedBadge")->font().pointSizeF(), bubble->font().pointSizeF());

    // Both boxes are taken before the pointer enters. The same rectangles are then examined in
    // each picture, so a row that moved on hover would be noticed.
    const QRect copyBox = box(copy), restoreBox = box(restore);
    // Zero differing pixels means the button paints nothing at all, although it still has its
    // place in the layout.
    EXPECT_EQ(TestSupport::pixelsOtherThan(picture.copy(copyBox), page), 0) << "copy is invisible";
    EXPECT_EQ(TestSupport::pixelsOtherThan(picture.copy(restoreBox), page), 0) << "restore is invisible";
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + "/prompt-away.png"));
    // The enter and leave events are sent straight to the header, so the result does not depend on
    // where the real pointer is while the tests run.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(header, &enter);
    QCoreApplication::processEvents();
    picture = row.grab().toImage();
    EXPECT_TRUE(picture.save(folder + "/prompt-hovered.png"));
    EXPECT_EQ(box(copy), copyBox) << "the row kept its place";
    // A threshold of a few pixels is enough to prove that a symbol is drawn, without tying the
    // test to its exact shape or smoothing.
    EXPECT_GT(TestSupport::pixelsOtherThan(picture.copy(copyBox), page), 10) << "copy is drawn";
    EXPECT_GT(TestSupport::pixelsOtherThan(picture.copy(restoreBox), page), 10) << "restore is drawn";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(header, &leave);
    QCoreApplication::processEvents();
    EXPECT_EQ(TestSupport::pixelsOtherThan(row.grab().toImage().copy(copyBox), page), 0) << "gone again";
}

// The chevron is drawn over the bubble's bottom trailing corner and points the way the prompt will go.
TEST_F(MessageViewTest, FoldChevronSitsOnTheBubblesCorner)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("f", "afgerond", "Antwoord");
    // Nine lines are meant to be long enough to fold. The assertion on the fold button below
    // confirms that before anything is concluded from its picture.
    message.prompt = "1\n2\n3\n4\n5\n6\n7\n8\n9";
    row.setMessage(message, false);
    row.resize(640, row.heightForWidth(640));
    row.show();
    QCoreApplication::processEvents();
    auto* fold = row.findChild<QToolButton*>("foldButton");
    auto* bubble = fold->parentWidget();
    ASSERT_FALSE(fold->isHidden());
    // The button's geometry is in its parent's coordinates and rect() is the bubble's own, so the
    // two corners compare directly without mapping.
    EXPECT_EQ(fold->geometry().bottomRight(), bubble->rect().bottomRight());
    // The corner is measured once. The row is not resized until both pictures have been taken, so
    // folded and expanded are cut from the same rectangle.
    const QRect corner(fold->mapTo(&row, QPoint(0, 0)), fold->size());
    const auto cornerPicture = [&] {
        // Pending events are handled before the grab, so that the picture shows the state after a
        // click and not the one before it.
        QCoreApplication::processEvents();
        return row.grab().toImage().copy(corner);
    };
    const QImage folded = cornerPicture();
    {
        const QString folder = QDir::tempPath() + "/korvane-message-views";
        QDir().mkpath(folder);
        EXPECT_TRUE(row.grab().save(folder + "/prompt-folded.png"));
    }
    // A pixel at the edge of the cut-out gives the bubble's tint. Whatever differs from it in the
    // cut-out is counted as the chevron.
    const QColor tint = folded.pixelColor(1, 1);
    const int chevron = TestSupport::pixelsOtherThan(folded, tint);
    EXPECT_GT(chevron, 8) << "a chevron is drawn on the bubble";
    // The tooltip names what a click will do, not the present state: expanding while the prompt is
    // folded, showing less once it is open.
    EXPECT_EQ(fold->toolTip(), text("MESSAGE.CLICK_TO_EXPAND"));
    fold->click();
    const QImage expanded = cornerPicture();
    EXPECT_NE(folded, expanded) << "the chevron turns";
    EXPECT_EQ(fold->toolTip(), text("CHAT.INPUT.SHOW_LESS"));
    // The open prompt needs more height, so the row is sized again before the last picture is
    // saved.
    row.resize(640, row.heightForWidth(640));
    QCoreApplication::processEvents();
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(row.grab().save(folder + "/prompt-open.png"));
}

// The answer's pieces keep their order whichever of them is made later: work log, reasoning,
// the error or the answer, the quiz, the stop line, the images, then the action row.
TEST_F(MessageViewTest, AnswerColumnKeepsItsOrder)
{
    // The smallest quiz that serves here: one page with one open question. It is parsed once and
    // shared by the cases.
    const auto quiz = NativeQuiz::fromJSON(R"({"pages":[{"name":"p","elements":[{"name":"q1","type":"comment","title":"Why?"}]}]})");
    ASSERT_TRUE(quiz);
    DesktopAgent::AgentTimelineStep note;
    note.id = "n1";
    note.label = "Rooster gelezen";
    note.kind = DesktopAgent::AgentTimelineStep::Kind::note;
    const struct {
        const char* what;
        std::string status;
        // The pieces expected from top to bottom. Only listed pieces are checked, so the failed
        // case says that statusLine stands between the reasoning and the images, not that the
        // answer is absent.
        std::vector<const char*> pieces;
    } cases[] = {
        {"stopped", "gestopt", {"workLog", "reasoningToggle", "answer", "quiz", "stopLine", "images", "actionRow"}},
        {"failed", "error", {"workLog", "reasoningToggle", "statusLine", "images", "actionRow"}},
    };
    for (const auto& c : cases) {
        MessageView row(nullptr, &formulas);
        auto message = storedMessage("c", c.status, "Antwoord");
        message.type = "quiz";
        message.editSteps() = {note};
        message.editReasoning() = "Eerst lezen.";
        // The first snapshot builds the column without quiz and images. With a single snapshot, a
        // row that just appended late pieces after the action row would still pass.
        row.setMessage(message, false);
        // The quiz and the images arrive with a later snapshot.
        message.editQuiz() = quiz;
        message.editImages() = {"generated/picture.png"};
        row.setMessage(message, false);
        row.resize(640, row.heightForWidth(640));
        row.show();
        QCoreApplication::processEvents();
        // The answer, the quiz and the images are found through accessors or by type, the other
        // pieces by their object name. A piece that does not exist gives null, which the loop
        // reports by name.
        const auto piece = [&row](std::string_view name) -> QWidget* {
            if (name == "answer") return row.answerView();
            if (name == "quiz") return row.quizView();
            if (name == "images") return row.findChild<GeneratedImagesView*>();
            return row.findChild<QWidget*>(QString::fromUtf8(name.data(), qsizetype(name.size())));
        };
        // Starts at -1 so that a first piece at the very top, y = 0, still counts as below it.
        // Tops of 0, 30 and 62 pass; 0, 30 and 30 fail at the third.
        int above = -1;
        for (const char* name : c.pieces) {
            QWidget* widget = piece(name);
            ASSERT_NE(widget, nullptr) << c.what << ": " << name;
            // Visibility is asked relative to the row, so the answer depends on the pieces and
            // their containers and not on the window.
            EXPECT_TRUE(widget->isVisibleTo(&row)) << c.what << ": " << name;
            const int y = widget->mapTo(&row, QPoint(0, 0)).y();
            EXPECT_GT(y, above) << c.what << ": " << name;
            above = y;
        }
    }
}

// A stored step of another writer reads tolerantly (an unknown status as completed); one without its
// id cannot be read, and then the turn shows no work log at all.
TEST_F(MessageViewTest, AReopenedTurnShowsItsWorkLogOnlyWhenEveryStepReads)
{
    using DesktopCore::AnyValue;
    // Builds a step as it lies in a stored document: plain strings in a map, before any reading
    // turns them into a typed step.
    const auto step = [](const char* id, const char* label, const char* status, const char* kind) {
        return AnyValue::map({{"id", id}, {"label", label}, {"status", status}, {"kind", kind}});
    };
    struct Case {
        const char* name;
        AnyValue second;
        // The number of steps expected after reading. The unreadable case expects 0 and not 1,
        // because the readable note before it is dropped along with the step that lacks its id.
        std::size_t steps;
    };
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    const std::vector<Case> cases{
        {"readable", step("tool:c1", "read_file", "completed", "tool"), 2u},
        {"foreign", step("tool:c1", "read_file", "pending", "tool"), 2u},
        {"unreadable", AnyValue::map({{"label", "read_file"}, {"status", "completed"}, {"kind", "tool"}}), 0u},
    };
    for (const Case& c : cases) {
        // The turn goes through the same document fields as a reopened one, so this covers the
        // reading as well as the view.
        const AnyValue::Map document{
            {"prompt", "Lees het rooster"},
            {"response", "Klaar."},
            {"status", "afgerond"},
            {"agentSteps", AnyValue::array({step("note-1", "Rooster gelezen", "completed", "note"), c.second})},
        };
        const auto message = ChatMessage::fromDocument("m1", document);
        // Checked before the view is built. A failure here lies in the reading, one further down
        // in the row.
        ASSERT_EQ(message.steps().size(), c.steps) << c.name;
        MessageView row(nullptr, &formulas);
        row.setMessage(message, false);
        row.resize(640, row.heightForWidth(640));
        row.show();
        QCoreApplication::processEvents();
        auto* log = row.findChild<QWidget*>(QStringLiteral("workLog"));
        // The log may be missing or merely hidden. Either counts as not shown, and the null check
        // comes first because findChild finds nothing when no log was made.
        EXPECT_EQ(log && log->isVisibleTo(&row), c.steps > 0) << c.name;
        EXPECT_TRUE(row.grab().save(folder + "/reopened-work-log-" + c.name + ".png")) << c.name;
    }
}

// A tile still fetching shows a busy mark on its tinted box; a failed one its symbol before the text.
TEST_F(MessageViewTest, GeneratedImageTilesShowLoadingAndFailure)
{
    QTemporaryDir dir;
    // The file exists and can be read, but holds plain text. The fetch thus succeeds and it is the
    // decoding that fails.
    const QString notAnImage = dir.path() + "/broken.png";
    {
        QFile file(notAnImage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    // The loader only stores its callbacks, which keeps both tiles loading until the test answers
    // one. They are kept in the order of the references, so pending[1] belongs to b.png.
    std::vector<std::function<void(std::optional<QString>)>> pending;
    GeneratedImagesView view({"tenantDocs/t/a.png", "tenantDocs/t/b.png"},
                             [&](const QString&, std::function<void(std::optional<QString>)> done) { pending.push_back(std::move(done)); });
    view.resize(700, view.heightForWidth(700));
    view.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(pending.size(), 2u);
    // Direct children only: a tile has children of its own, such as its timer, and a recursive
    // search could count widgets inside a tile as further tiles.
    const auto tiles = view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(tiles.size(), 2);
    // Two 24 by 24 samples per tile: one centred on the tile, where the busy mark turns, and one
    // starting 20 pixels in from its top left corner, where only the box should be. For a tile at
    // 0,0 the latter covers 20 to 43 both ways.
    const auto middle = [](QWidget* tile) { return QRect(tile->geometry().center() - QPoint(12, 12), QSize(24, 24)); };
    const auto edge = [](QWidget* tile) { return QRect(tile->geometry().topLeft() + QPoint(20, 20), QSize(24, 24)); };
    QImage picture = view.grab().toImage();
    const QColor box = picture.pixelColor(edge(tiles[0]).center());
    EXPECT_GT(TestSupport::pixelsOtherThan(picture.copy(middle(tiles[0])), box), 20) << "the busy mark";
    EXPECT_EQ(TestSupport::pixelsOtherThan(picture.copy(edge(tiles[0])), box), 0) << "a plain box around it";
    // The mark turns while the image is fetched: a quarter turn later it stands elsewhere.
    auto* turning = tiles[0]->findChild<QTimer*>(QStringLiteral("busyMark"));
    ASSERT_NE(turning, nullptr);
    EXPECT_TRUE(turning->isActive());
    // The timeouts are fired by hand, so the test need not wait for real time to pass. They are
    // invoked by name because QTimer's timeout is a private signal that outside code cannot emit.
    for (int step = 0; step < 3; ++step) QMetaObject::invokeMethod(turning, "timeout");
    EXPECT_NE(view.grab().toImage().copy(middle(tiles[0])), picture.copy(middle(tiles[0]))) << "the mark has moved";
    QAccessibleInterface* loading = QAccessible::queryAccessibleInterface(tiles[0]);
    ASSERT_NE(loading, nullptr);
    // While it loads, a tile presents itself to assistive technology as a progress bar. The role
    // changes with the state, as the checks on the failed and the loaded tiles show.
    EXPECT_EQ(loading->role(), QAccessible::ProgressBar);

    // Only the second fetch is answered. The first tile goes on loading, so the saved picture
    // holds both states side by side.
    pending[1](notAnImage);
    // The height is asked for again, since a failed tile need not take the room of a loading one.
    view.resize(700, view.heightForWidth(700));
    QCoreApplication::processEvents();
    picture = view.grab().toImage();
    const QRect failed = tiles[1]->geometry();
    // The symbol is expected to be as large as a line of text, at the left of the tile and 4
    // pixels below its top.
    const int side = tiles[1]->fontMetrics().height();
    const QRect symbol(failed.left(), failed.top() + 4, side, side);
    // The background is sampled near the tile's top right corner, away from the symbol and the
    // text at its left.
    const QColor page = picture.pixelColor(failed.right() - 2, failed.top() + 1);
    EXPECT_GT(TestSupport::pixelsOtherThan(picture.copy(symbol), page), 10) << "the failure's symbol";
    // The text is looked for 6 pixels after the symbol, in a strip 60 pixels wider than it. With a
    // line height of 16 the strip begins 22 pixels from the tile's left edge and is 76 wide.
    EXPECT_GT(TestSupport::pixelsOtherThan(picture.copy(symbol.translated(side + 6, 0).adjusted(0, 0, 60, 0)), page), 10) << "its text";
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + "/image-tiles.png"));
    // A timer left running would go on repainting a tile that has nothing more to show.
    EXPECT_FALSE(tiles[1]->findChild<QTimer*>(QStringLiteral("busyMark"))->isActive()) << "a failed tile is still";
    // A failed tile reads as its failure, not as an image.
    QAccessibleInterface* failure = QAccessible::queryAccessibleInterface(tiles[1]);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->role(), QAccessible::StaticText);
    EXPECT_EQ(failure->text(QAccessible::Name), text("MESSAGE.IMAGE_GENERATION_ERROR"));

    // Only a loaded picture opens: a click on the failed tile shows nothing.
    QStringList previewed;
    // The previewer only records the paths, so nothing is opened and an unexpected preview shows
    // up in the failure message.
    view.setPreviewer([&](const QString& path) { previewed << path; });
    const QPointF inside(tiles[1]->width() / 2.0, tiles[1]->height() / 2.0);
    // The release falls in the middle of the tile and carries its global position too, as a real
    // left click would.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, tiles[1]->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tiles[1], &release);
    EXPECT_TRUE(previewed.isEmpty()) << previewed.join(u',').toStdString();
}

// Writes a small picture and answers every reference with it at once, counting the fetches.
struct PictureLoader {
    // The folder is declared before the path because members are initialised in that order and the
    // path is built from the folder. It is removed together with the loader.
    QTemporaryDir dir;
    QString picture = dir.path() + "/generated.png";
    // Fetches per reference. A tile that was rebuilt instead of kept shows up here as a count of
    // 2.
    std::map<QString, int> fetched;

    PictureLoader()
    {
        // A real, decodable file is written, so tiles served by this loader reach the loaded
        // state.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        image.save(picture);
    }
    GeneratedImageLoader loader()
    {
        // The returned function refers back to this object, so the object has to outlive every
        // view that may still fetch. The tests declare it before their views for that reason.
        return [this](const QString& reference, std::function<void(std::optional<QString>)> done) {
            ++fetched[reference];
            // The answer comes during the call itself, so a view has its picture before the loader
            // returns and the tests need not wait for it.
            done(picture);
        };
    }
};

// A reference is its tile's identity: a tile stays, with what it shows, while the list around it
// changes; only a new reference is fetched.
TEST_F(MessageViewTest, GeneratedImageTilesStayWhileTheListChanges)
{
    PictureLoader pictures;
    MessageView row(nullptr, &formulas);
    // Set before the first message, so that the very first tile is already fetched through the
    // counting loader.
    row.setImageLoader(pictures.loader());
    auto message = storedMessage("m", "afgerond", "Twee plaatjes");
    message.editImages() = {"tenantDocs/t/a.png"};
    row.setMessage(message, false);
    row.resize(760, row.heightForWidth(760));
    row.show();
    QCoreApplication::processEvents();
    auto* view = row.findChild<GeneratedImagesView*>();
    ASSERT_NE(view, nullptr);
    // value() gives null for an index that does not exist, which the assertion can report, where
    // plain indexing would stop the program.
    const auto tileOf = [&](int index) { return view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).value(index); };
    QWidget* first = tileOf(0);
    ASSERT_NE(first, nullptr);

    // The second snapshot repeats the first reference and adds one. Comparing pointers afterwards
    // tells a kept tile from a new one that merely looks the same.
    message.editImages() = {"tenantDocs/t/a.png", "tenantDocs/t/b.png"};
    row.setMessage(message, false);
    row.resize(760, row.heightForWidth(760));
    QCoreApplication::processEvents();
    EXPECT_EQ(row.findChild<GeneratedImagesView*>(), view) << "the grid stays";
    ASSERT_EQ(view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 2);
    EXPECT_EQ(tileOf(0), first) << "the first tile is kept";
    // The whole map is compared, so an extra fetch fails as much as a missing one. Here a.png
    // stays at 1 although it was in both snapshots.
    EXPECT_EQ(pictures.fetched, (std::map<QString, int>{{"tenantDocs/t/a.png", 1}, {"tenantDocs/t/b.png", 1}}));
    EXPECT_TRUE(tileOf(1)->isVisible());
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(row.grab().save(folder + "/image-tiles-grown.png"));
    for (int index : {0, 1}) {
        // A loaded tile reads as an image with the general image name. That applies to the kept
        // tile and to the one added later.
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(tileOf(index));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->role(), QAccessible::Graphic) << "a loaded tile is an image";
        EXPECT_EQ(shown->text(QAccessible::Name), text("PENDING_MESSAGE.IMAGE"));
    }

    // The first reference goes and the second moves to the front. A grid that matched tiles by
    // position would show b.png in the old first tile and fetch it again.
    message.editImages() = {"tenantDocs/t/b.png"};
    row.setMessage(message, false);
    QCoreApplication::processEvents();
    // The grid found at the start is used again, so it has to survive a shorter list as well as a
    // longer one.
    ASSERT_EQ(view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(pictures.fetched.at("tenantDocs/t/b.png"), 1) << "the remaining tile is not fetched again";
}

// Columns stand from the leading edge, whichever way the interface reads.
TEST_F(MessageViewTest, GeneratedImageTilesStandFromTheLeadingEdge)
{
    PictureLoader pictures;
    // Each direction gets a view of its own, so no placement is left over from the other one.
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        GeneratedImagesView view({"tenantDocs/t/a.png"}, pictures.loader());
        view.setLayoutDirection(direction);
        view.resize(760, view.heightForWidth(760));
        view.show();
        QCoreApplication::processEvents();
        const QRect tile = view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).value(0)->geometry();
        // In a view 760 wide the tile begins at 0 when reading left to right and ends at 759 when
        // reading right to left. QRect's right() is the last pixel inside, hence the minus one.
        if (direction == Qt::LeftToRight) EXPECT_EQ(tile.left(), 0);
        else EXPECT_EQ(tile.right(), view.width() - 1);
    }
}

// Saving a tile's copy offers a dialog limited to the file's own type where the system knows one.
TEST_F(MessageViewTest, AGeneratedImagesSaveDialogKeepsToItsType)
{
    const struct {
        const char* file;
        // An empty list stands for no limit. The names cover a plain extension, one in capitals,
        // an unknown one and none at all; the files are not created, so only the name can tell.
        QStringList types;
    } cases[] = {
        {"/tmp/picture.png", {QStringLiteral("image/png")}},
        {"/tmp/picture.JPG", {QStringLiteral("image/jpeg")}},
        {"/tmp/notes.zzqq", {}},
        {"/tmp/no-extension", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(saveFileCopyTypes(QString::fromUtf8(c.file)), c.types) << c.file;

    // The tile's menu entry opens that dialog.
    PictureLoader pictures;
    GeneratedImagesView view({"tenantDocs/t/a.png"}, pictures.loader());
    view.resize(760, view.heightForWidth(760));
    view.show();
    QCoreApplication::processEvents();
    QWidget* tile = view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).value(0);
    ASSERT_NE(tile, nullptr);
    QStringList offered;
    bool dialogSeen = false;
    // The menu and the dialog run their own event loops while the event sent below is still being
    // handled. Code after that call cannot reach them, but a timer keeps firing inside those
    // loops.
    auto* poll = new QTimer(&view);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        // The menu comes first and the dialog replaces it, so each tick handles whichever is open.
        // A tick with neither does nothing and waits for the next.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Chosen as a person would, from the menu's own loop.
            for (QAction* action : menu->actions())
                if (action->text() == text("DOCUMENT_PREVIEW.DOWNLOAD")) menu->setActiveAction(action);
            // The key press is posted and not sent, so the menu receives it from its own loop
            // after this slot has returned. Return then triggers the entry made active just above.
            QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialogSeen = true;
            offered = dialog->mimeTypeFilters();
            // The timer stops before the dialog is rejected, so no later tick handles the same
            // dialog twice. Rejecting it ends its loop without a file being chosen.
            poll->stop();
            dialog->reject();
        }
    });
    // Must run before the request is sent, because nothing else would close the menu and the test
    // would hang in its loop.
    poll->start();
    QContextMenuEvent request(QContextMenuEvent::Mouse, tile->rect().center(), tile->mapToGlobal(tile->rect().center()));
    QCoreApplication::sendEvent(tile, &request);
    QCoreApplication::processEvents();
    // Tells a dialog that never opened from one without a type limit: both would leave the offered
    // list empty.
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(offered, QStringList{QStringLiteral("image/png")});
}

// Both context menus offer the row's entries by the same rules, in the menus' own order, and
// nothing at all while the answer is still being produced.
TEST_F(MessageViewTest, ContextMenusOfferTheirEntriesInOrder)
{
    const QString dots = QStringLiteral("\u2026");
    MessageVersion earlier;
    earlier.id = "v1";
    earlier.label = "GPT";
    earlier.status = "afgerond";
    earlier.response = "Eerder antwoord";
    // This version has the same text as the answer on show. It is stored beside the other one, yet
    // the expected submenu holds just the earlier answer, so a version equal to what is shown is
    // left out.
    MessageVersion same = earlier;
    same.response = "Antwoord";
    // Written in the form menuEntries gives: the submenu's title, then its entries in order,
    // parted by bars.
    const QString exports = text("MESSAGE.EXPORT") + " > " + text("MESSAGE.EXPORT_TO_WORD") + " | " +
                            text("MESSAGE.EXPORT_TO_POWERPOINT") + " | " + text("MESSAGE.EXPORT_TO_PDF");
    const QString versions = text("NATIVE.CHAT.EARLIER_VERSIONS") + " > GPT — Eerder antwoord…";
    const struct {
        const char* what;
        std::string status;
        std::string type;
        // The running state and the stored status are separate inputs. The last case is not
        // streaming but has an unfinished status, and it must offer nothing either.
        bool streaming;
        bool last;
        bool busy;
        bool offlineChat;
        // Dividers stand only between groups that have entries. The picture case has no regenerate
        // and no report, so its list goes from the sources over one divider to the versions and
        // ends there, without a divider at the end.
        std::vector<QString> answer;
        // Restore appears for the local chat alone, and there it is present but off while the chat
        // is busy. Hiding it instead would fail the case.
        std::vector<QString> prompt;
    } cases[] = {
        {"a finished text, last turn", "afgerond", "tekst", false, true, false, false,
         {text("MESSAGE.COPY_RESPONSE"), text("MESSAGE.ANNOTATE") + dots, text("PENDING_MESSAGE.SOURCES") + dots,
          text("MESSAGE.READ_ALOUD"), exports, "-", text("MESSAGE.REGENERATE"), versions, "-", text("CHAT.REPORT_ACTION") + dots},
         {text("MESSAGE.COPY_PROMPT"), text("MESSAGE.ANNOTATE") + dots}},
        {"a stopped text, earlier turn", "gestopt", "tekst", false, false, false, false,
         {text("MESSAGE.COPY_RESPONSE"), text("MESSAGE.READ_ALOUD"), "-", versions, "-", text("CHAT.REPORT_ACTION") + dots},
         {text("MESSAGE.COPY_PROMPT")}},
        {"a picture in a busy local chat", "afgerond", "beeld", false, true, true, true,
         {text("PENDING_MESSAGE.SOURCES") + dots, "-", versions},
         {text("MESSAGE.COPY_PROMPT"), text("MESSAGE.ANNOTATE") + dots, "-", text("MESSAGE.RESTORE_BUTTON") + " (off)"}},
        {"a live answer", "streaming", "tekst", true, true, false, false, {}, {}},
        {"an unfinished status", "verwerken", "tekst", false, true, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        MessageView row(nullptr, &formulas);
        auto message = storedMessage("m", c.status, "Antwoord");
        message.type = c.type;
        message.prompt = "Vraag";
        message.editInternetURLs() = {"https://example.org"};
        // Both versions are given to every case, so a missing versions entry comes from the rules
        // and not from the data.
        message.editVersions() = {same, earlier};
        AnswerActionContext context;
        context.isLastMessage = c.last;
        context.busy = c.busy;
        context.offlineChat = c.offlineChat;
        context.hasModel = true;
        context.readAloudEnabled = true;
        // The context is set before the message here, so the row must hold on to it until there is
        // a turn to apply it to.
        row.setActionContext(context);
        row.setMessage(message, c.streaming);
        // Owner handed to both menus. It lives until the end of the round, after the entries have
        // been read.
        QWidget owner;
        EXPECT_EQ(menuEntries(row.answerMenu(&owner)), c.answer) << c.what;
        EXPECT_EQ(menuEntries(row.promptMenu(&owner)), c.prompt) << c.what;
    }
}

// The answer's rules on the shown message and the row's context: copy, annotate, read aloud, export, regenerate.
TEST_F(MessageViewTest, AnswerRulesFollowTheMessageAndItsContext)
{
    using Rules = std::array<bool, 5>;
    const struct {
        const char* what;
        // Each case starts from a finished text in the last turn, with a model and with speech on,
        // and changes one thing. A difference from the first case's result is therefore due to
        // that one change.
        std::function<void(ChatMessage&, AnswerActionContext&)> change;
        // In the order named above the test. A stopped text gives {true, false, true, false,
        // true}: it can be copied, read aloud and regenerated, but not annotated or exported.
        Rules expected;
    } cases[] = {
        {"a finished text, last turn", [](ChatMessage&, AnswerActionContext&) {}, {true, true, true, true, true}},
        {"a finished picture",
         [](ChatMessage& m, AnswerActionContext&) { m.type = "beeld"; },
         {false, false, false, false, false}},
        {"a stopped text",
         [](ChatMessage& m, AnswerActionContext&) { m.status = "gestopt"; },
         {true, false, true, false, true}},
        {"a multimodal answer",
         [](ChatMessage& m, AnswerActionContext&) { m.type = "multimodal"; },
         {true, true, true, true, true}},
        {"a quiz", [](ChatMessage& m, AnswerActionContext&) { m.type = "quiz"; }, {false, false, true, false, true}},
        {"an empty answer",
         [](ChatMessage& m, AnswerActionContext&) { m.response.clear(); },
         {false, false, true, false, true}},
        {"an error",
         [](ChatMessage& m, AnswerActionContext&) { m.status = "error"; },
         {false, false, false, false, true}},
        {"a workflow's answer",
         [](ChatMessage& m, AnswerActionContext&) { m.editWorkflowId() = "w"; },
         {true, false, true, true, false}},
        {"an earlier turn",
         [](ChatMessage&, AnswerActionContext& c) { c.isLastMessage = false; },
         {true, true, true, true, false}},
        {"a busy chat", [](ChatMessage&, AnswerActionContext& c) { c.busy = true; }, {true, true, true, true, false}},
        {"no model", [](ChatMessage&, AnswerActionContext& c) { c.hasModel = false; }, {true, true, true, true, false}},
        {"speech off",
         [](ChatMessage&, AnswerActionContext& c) { c.readAloudEnabled = false; },
         {true, true, false, true, true}},
        {"the basic interface",
         [](ChatMessage&, AnswerActionContext& c) { c.basicInterface = true; },
         {true, true, true, false, true}},
    };
    for (const auto& c : cases) {
        MessageView row(nullptr, &formulas);
        auto message = storedMessage("m", "afgerond", "Antwoord");
        AnswerActionContext context;
        context.isLastMessage = true;
        context.hasModel = true;
        context.readAloudEnabled = true;
        // Applied before the row sees either value, so the row gets the final message and context
        // and no state in between.
        c.change(message, context);
        row.setActionContext(context);
        row.setMessage(message, false);
        // The order here has to match the expected arrays. All five are plain booleans, so two
        // swapped calls would compile and just compare the wrong rules.
        const Rules rules{row.canCopyResponse(), row.canAnnotateResponse(), row.canReadAloud(), row.canExport(),
                          row.canRegenerate()};
        EXPECT_EQ(rules, c.expected) << c.what;
    }
}

// The prompt's hover row holds copy and then restore; a confirmed export reaches the window's runner.
TEST_F(MessageViewTest, PromptActionsAndTheExportFlowAreTheRowsOwn)
{
    MessageView row(nullptr, &formulas);
    row.setMessage(storedMessage("m", "afgerond", "Antwoord"), false);
    std::vector<QString> buttons;
    QLayout* hover = row.promptActions()->layout();
    // Spacers in the layout have no widget and fall out at the cast. Buttons are taken from the
    // layout whether hidden or not, so restore is listed although this turn's context does not
    // offer it.
    for (int i = 0; i < hover->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(hover->itemAt(i)->widget())) buttons.push_back(button->toolTip());
    EXPECT_EQ(buttons, (std::vector<QString>{text("MESSAGE.COPY_PROMPT"), text("MESSAGE.RESTORE_TOOLTIP")}));

    std::vector<std::tuple<QString, HistoryExportFormat, bool>> handed;
    // Stands in for the window: the row only emits the request, and the lambda notes what a runner
    // would receive.
    QObject::connect(&row, &MessageView::exportRequested, [&](const MessageExporter::Request& request, bool headers) {
        handed.emplace_back(request.suggestedName, request.format, headers);
    });
    // Both ways in are used, with opposite header flags and different formats, so a value that was
    // fixed or swapped on the way would show. The signals are expected in the order of the calls.
    row.startExport({QStringLiteral("# Kop"), HistoryExportFormat::word, QStringLiteral("Kop.docx")}, true);
    row.runExport({QStringLiteral("Tekst"), HistoryExportFormat::pdf, QStringLiteral("Tekst.pdf")}, false);
    EXPECT_EQ(handed, (std::vector<std::tuple<QString, HistoryExportFormat, bool>>{
                          {QStringLiteral("Kop.docx"), HistoryExportFormat::word, true},
                          {QStringLiteral("Tekst.pdf"), HistoryExportFormat::pdf, false}}));
}

// The menu's copy entry copies the prompt as stored; choosing an earlier answer hands it on.
TEST_F(MessageViewTest, ContextMenuEntriesCarryOutTheirActions)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("m", "afgerond", "Antwoord");
    MessageVersion earlier;
    earlier.id = "v1";
    earlier.label = "GPT";
    earlier.status = "afgerond";
    earlier.response = "Eerder";
    message.editVersions() = {earlier};
    row.setMessage(message, false);
    QWidget owner;
    // The clipboard first gets some other text. Otherwise one that was already empty would look
    // the same as a copied empty prompt.
    QGuiApplication::clipboard()->setText(QStringLiteral("iets"));
    // Copy is the first entry of the prompt's menu. Triggering the action directly runs its effect
    // without opening the menu.
    row.promptMenu(&owner)->actions().front()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString()) << "the empty prompt, not the placeholder";
    std::vector<std::string> chosen;
    QObject::connect(&row, &MessageView::versionChosen, [&](const MessageVersion& version) { chosen.push_back(version.id); });
    QMenu* menu = row.answerMenu(&owner);
    ASSERT_NE(menu, nullptr);
    QAction* versions = nullptr;
    // The last submenu found wins. That is the list of earlier answers, as it stands below the
    // export submenu in the menu's order.
    for (QAction* action : menu->actions())
        if (action->menu()) versions = action;
    ASSERT_NE(versions, nullptr);
    versions->menu()->actions().front()->trigger();
    // One choice gives exactly one signal, with the version's own id, so the receiver can tell
    // which stored answer was meant.
    EXPECT_EQ(chosen, std::vector<std::string>{"v1"});
}

// A plan stands in place of the answer: no text, error or stop line beside it. The live run's plan
// is only shown; the last answer's stored plan can be carried out.
TEST_F(MessageViewTest, APlanTakesThePlaceOfTheAnswer)
{
    DesktopAgent::AgentPlan plan;
    plan.goal = "Een reis naar Rome";
    plan.steps = {"Vlucht boeken"};
    plan.successCriteria = {"Alles geboekt"};
    plan.status = "proposed";
    // Three stored turns and one live run. Stopped and failed are included because those are the
    // statuses that otherwise bring up the stop line and the error line.
    const std::pair<std::string, bool> cases[] = {{"afgerond", false}, {"gestopt", false}, {"error", false}, {"streaming", true}};
    for (const auto& [status, live] : cases) {
        MessageView row(nullptr, &formulas);
        AnswerActionContext last;
        // Every case is the last turn, so whether the run is live is all that decides about the
        // execute button.
        last.isLastMessage = true;
        row.setActionContext(last);
        // The message has a text as well as a plan. Without it, a hidden answer view would prove
        // nothing.
        auto message = storedMessage("p", status, "Het plan staat hieronder.");
        message.editPlan() = plan;
        row.setMessage(message, live);
        ASSERT_NE(row.planCard(), nullptr) << status;
        // The button must exist for the stored plans and be absent, not just disabled, for the
        // live one.
        EXPECT_EQ(row.planCard()->findChild<QPushButton*>(QStringLiteral("execute")) != nullptr, !live) << status;
        EXPECT_TRUE(row.answerView()->isHidden()) << status;
        EXPECT_TRUE(row.findChild<QLabel*>("statusLine")->isHidden()) << status;
        EXPECT_TRUE(row.findChild<QLabel*>("stopLine")->isHidden()) << status;
    }
}

// The buttons under an answer and beside the prompt draw their symbols in the secondary colour.
TEST_F(MessageViewTest, RowButtonsDrawTheirSymbolsInTheSecondaryColour)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("s", "afgerond", "Antwoord");
    message.type = "tekst";
    message.prompt = "Vraag";
    row.setMessage(message, false);
    const auto buttons = row.findChildren<QToolButton*>();
    int checked = 0;
    // This local hides the text() helper for the rest of the test, so the tooltips below are
    // printed directly and not compared with translations.
    const QColor text = row.palette().color(QPalette::WindowText);
    for (auto* button : buttons) {
        // The two toggles are left out by name, as they are not among the copy and action buttons
        // this test is about.
        if (button->objectName() == "foldButton" || button->objectName() == "reasoningToggle") continue;
        // Buttons without a tooltip or an icon have no symbol to measure. The count kept below
        // makes sure that this does not skip everything.
        if (!button->toolTip().isEmpty() && !button->icon().isNull()) {
            const QColor ink = TestSupport::symbolInk(button->icon().pixmap(16));
            // The secondary colour is the text's own colour at partial opacity: an alpha between
            // 100 and 200, where 255 would be as strong as the text and a very low one could
            // hardly be seen.
            EXPECT_GT(ink.alpha(), 100) << button->toolTip().toStdString();
            EXPECT_LT(ink.alpha(), 200) << button->toolTip().toStdString() << ": fainter than the text";
            // The mask leaves red, green and blue only, since the alpha is judged by the two
            // checks above.
            EXPECT_EQ(ink.rgb() & 0xffffff, text.rgb() & 0xffffff) << button->toolTip().toStdString();
            ++checked;
        }
    }
    // Guards against a loop that passes because it found no buttons, for instance after tooltips
    // or icons went missing.
    EXPECT_GE(checked, 3) << "copy prompt and the answer's entries";
}

// A finished workflow's end card stands under its turn only once the run is no longer live.
TEST_F(MessageViewTest, AWorkflowsEndCardWaitsForItsRunToEnd)
{
    MessageView row(nullptr, &formulas);
    AnswerActionContext last;
    last.isLastMessage = true;
    row.setActionContext(last);
    auto message = storedMessage("w", "afgerond", "Klaar.");
    message.editWorkflowId() = "wf";
    WorkflowStepInfo start, end;
    start.id = "s";
    start.type = "start";
    end.id = "e";
    end.type = "end";
    // A start and an end step and nothing between them, enough for a workflow that has an end to
    // show a card for.
    message.editWorkflowSteps() = {start, end};
    // The same row goes from live to ended, as it would on screen. The card has to come up through
    // the later snapshot and not only in a row built afresh.
    for (const bool live : {true, false}) {
        row.setMessage(message, live);
        const auto* card = row.findChild<WorkflowEndCard*>();
        // While live, the card may be missing or hidden. Once ended, it must both exist and be
        // visible within the row.
        EXPECT_EQ(card != nullptr && card->isVisibleTo(&row), !live) << (live ? "live" : "ended");
    }
}

// The live run's own flag tells a workflow's run from a chat run, also before the stored message
// names its workflow: a workflow's run shows the stored message (here still generating), a chat
// run its streamed text (none yet, so nothing).
TEST_F(MessageViewTest, AWorkflowsRunShowsTheStoredMessageByTheRunsFlag)
{
    // No workflow id is set and the text is empty. The message thus says nothing about its kind of
    // run, and the flag is the only thing that differs between the rounds.
    const auto message = storedMessage("w", "streaming", "");
    for (const bool workflowRun : {true, false}) {
        MessageView row(nullptr, &formulas);
        row.setLiveMessage(message, true, workflowRun);
        // The indicator and the status line must agree: both shown for the workflow's run, both
        // hidden for the chat run, whose streamed text has not begun.
        EXPECT_EQ(!row.findChild<QWidget*>("generatingIndicator")->isHidden(), workflowRun) << workflowRun;
        EXPECT_EQ(!row.findChild<QLabel*>("statusLine")->isHidden(), workflowRun) << workflowRun;
    }
}

} // namespace
} // namespace Korvane
