// The console's news list as the platform's super administrator reaches it: signed in to
// korvane-backend with the demo seed, the console picked in the sidebar, the route `nieuws`; a
// change on the server reaching the open list, the editor refusing an empty title with every
// value kept and then saving a new item at the top, and the list mirrored in Arabic, each grabbed.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Content/News/NativeNewsAdminView.h"
#include "Korvane/Admin/Content/News/NativeNewsEditor.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/TranslationLanguage.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// The editor shows only its indicator while it loads the pictures, videos and item; then its form.
bool loaded(Admin::NativeNewsEditor* editor)
{
    // The section is looked up once, before waiting, so it has to exist while the editor still
    // loads. A missing section and a wait that never succeeds both give false. isVisibleTo asks
    // whether the form would show inside the editor, whatever the state of the window around it.
    auto* form = editor->findChild<QWidget*>(QStringLiteral("newsItemSection"));
    return form && spinUntil([&] { return form->isVisibleTo(editor); });
}

// Each test gets a fresh fixture, signed in as platform staff, with the news screens registered on
// the console. The helpers reach the open screen, the model behind it and single rows, so the
// tests can compare what is shown with what the backend holds.
class NewsAdminWindow : public AdminTesting::AdminWindowTest {
protected:
    // The fixture's constructor runs before googletest's SetUp and the test body, so the user is
    // already chosen when either of them starts.
    NewsAdminWindow() { signInAs(AdminTesting::platformStaff); }
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerNewsAdministration(console); }

    Admin::NativeNewsAdminView* openNews() { return routeScreen<Admin::NativeNewsAdminView>(Admin::AdminRoute::nieuws); }
    // The argument is not used: the model belongs to the console's workspace. Its busy flag, error
    // and notice are therefore shared by the list, its editors and the tests, and the returned
    // reference shows later changes.
    Admin::NativeAdminModel& screenModel(Admin::NativeNewsAdminView&) { return consoleScreen->workspace()->admin(); }
    static QWidget* row(Admin::NativeNewsAdminView& screen, const char* id)
    {
        // The newest row: a rebuilt list's old rows wait for their deferred deletion.
        const auto rows = screen.findChildren<QWidget*>(QStringLiteral("news-") + QLatin1String(id));
        // Null means that no row has this id. rowText accepts that, so a polling wait may pass
        // through it; a caller that goes straight on to findChild needs a row that is present.
        return rows.isEmpty() ? nullptr : rows.last();
    }
    // Gathers the text of the labels in a row, however deep they are nested. A null row gives an
    // empty text, so a wait that polls while the list is being rebuilt simply finds no match and
    // tries again.
    static QString rowText(QWidget* row)
    {
        QStringList texts;
        if (row)
            for (auto* label : row->findChildren<QLabel*>()) texts << label->text();
        // The line break keeps the labels apart, so a searched text cannot match by accident
        // across the end of one label and the start of the next.
        return texts.join(u'\n');
    }
};

// One long run whose steps lean on each other: the descriptions typed early must survive the
// failed upload, the photo stored later is the picture of the saved item, and the list grows from
// the 14 seeded rows to 15. Moving a step changes what the later ones start from.
TEST_F(NewsAdminWindow, TheListIsLiveAndTheEditorSavesANewItemAtTheTop)
{
    auto* news = openNews();
    ASSERT_NE(news, nullptr);
    auto* list = news->findChild<QListWidget*>(QStringLiteral("newsList"));
    // The rows arrive after the screen opens, so the count is awaited. On a timeout the message
    // prints how many rows did come.
    ASSERT_TRUE(spinUntil([&] { return list->count() == 14; })) << list->count();
    TestSupport::settle();
    grab(*window, "admin-news.png");
    // The item's UserRole data holds the record's id, which lets the order be checked without
    // reading the row's texts.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("bericht-review")) << "ascending by order";
    const auto review = rowText(row(*news, "bericht-review"));
    EXPECT_TRUE(review.contains(QString::fromStdString(l10n->text("ADMIN.ADMIN_NEWS.DRAFT_STATUS")))) << review.toStdString();
    EXPECT_TRUE(review.contains(QString::fromStdString(l10n->text("ADMIN.ADMIN_NEWS.NOT_SENT"))));

    // A change on the server shows without a reload, a mailing in progress disables its row.
    ASSERT_TRUE(backend().local->firestore()->document("nieuws/bericht-02").update(
        CloudBackend::DocumentData{{"titel", DesktopCore::AnyValue("Ouderavond verplaatst")}, {"emails", DesktopCore::AnyValue("testen")}}));
    // The row is looked up again on every poll, because a live update can replace its widget; a
    // pointer taken before the change could belong to a row that is on its way out.
    ASSERT_TRUE(spinUntil([&] { return rowText(row(*news, "bericht-02")).contains(QStringLiteral("Ouderavond verplaatst")); }));
    TestSupport::settle();
    // The same update set `emails` to "testen", so the new title and the disabled button come from
    // one change on the server.
    EXPECT_FALSE(row(*news, "bericht-02")->findChild<QPushButton*>(QStringLiteral("open"))->isEnabled());

    // The search matches the category as well as the title.
    news->findChild<QLineEdit*>(QStringLiteral("search"))->setText(QStringLiteral("upDATE"));
    // The odd capitals show that case is ignored. The count is read directly after setText,
    // without a wait, so the filter has to be applied while the text changes.
    EXPECT_EQ(list->count(), 4) << "the seeded updates, the item in review among them";
    // A search of nothing but spaces counts as no search, so the 14 rows come back rather than the
    // few texts that hold three spaces in a row.
    news->findChild<QLineEdit*>(QStringLiteral("search"))->setText(QStringLiteral("   "));
    EXPECT_EQ(list->count(), 14);

    // A new item: the "plus" symbol in a frame of at least 44 by 44, named for assistive technology.
    auto* add = news->findChild<QPushButton*>(QStringLiteral("addNews"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->text().isEmpty());
    EXPECT_FALSE(add->icon().isNull());
    // The button has no text of its own, so the accessible name is what a screen reader can
    // announce.
    EXPECT_EQ(add->accessibleName().toStdString(), l10n->text("ADMIN.NIEUWS.NEW_NEWS"));
    EXPECT_GE(add->width(), 44);
    EXPECT_GE(add->height(), 44);
    // A new item counts as changed: cancelling it asks first, and "Cancel" there keeps it open.
    QTest::mouseClick(add, Qt::LeftButton);
    TestSupport::settle();
    // The editor is found as a child of the news screen, the same relation that the end of this
    // test uses to see whether it is gone.
    auto* editor = news->findChild<Admin::NativeNewsEditor*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(loaded(editor));
    EXPECT_TRUE(editor->dirty());
    // The photo picker: its label and symbol, above the picture's picker of the same label.
    auto* photoPicker = editor->findChild<QPushButton*>(QStringLiteral("uploadPicture"));
    ASSERT_NE(photoPicker, nullptr);
    EXPECT_EQ(photoPicker->text().toStdString(), l10n->text("ADMIN.NIEUWS.DIALOG.SELECT_IMAGE"));
    EXPECT_FALSE(photoPicker->icon().isNull());
    // Escape takes the dialog's reject path. The question it raises must not block: the test goes
    // on from here and presses the question's button itself.
    QTest::keyClick(editor, Qt::Key_Escape);
    TestSupport::settle();
    ASSERT_TRUE(editor->unsavedQuestion()->isVisible());
    EXPECT_EQ(editor->unsavedQuestion()->text().toStdString(), l10n->text("GROUP_PAGE.AI_POLICY.UNSAVED"));
    // The button is found by its role, so this works in whatever language the label is written.
    for (auto* button : editor->unsavedQuestion()->buttons())
        if (editor->unsavedQuestion()->buttonRole(button) == QMessageBox::RejectRole) button->click();
    TestSupport::settle();
    ASSERT_TRUE(editor->isVisible()) << "cancelling the question keeps the editor";
    // The save stays off until title, descriptions and picture are given; "—" heads the pictures.
    auto* picture = editor->findChild<QComboBox*>(QStringLiteral("picture"));
    // Three entries are the "no picture" entry at index 0 and two pictures. The indexes used
    // below, 0 for none and 1 for a picture, rest on this order.
    ASSERT_TRUE(spinUntil([&] { return picture->count() == 3; })) << "no picture and the two public pictures";
    // The entry's data is the picture's id, so an empty id is how "no picture" is told apart from
    // a real choice.
    EXPECT_TRUE(picture->itemData(0).toString().isEmpty());
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("save"));
    editor->findChild<QPlainTextEdit*>(QStringLiteral("field-korteBeschrijving"))->setPlainText(QStringLiteral("Kom langs."));
    editor->findChild<QPlainTextEdit*>(QStringLiteral("field-beschrijving"))->setPlainText(QStringLiteral("Iedereen is **welkom**."));
    EXPECT_FALSE(save->isEnabled()) << "no title, no picture";
    // The description's preview is folded until opened, and follows the text.
    auto* previewToggle = editor->findChild<QToolButton*>(QStringLiteral("newsPreviewToggle"));
    auto* preview = editor->findChild<QWidget*>(QStringLiteral("newsPreview"));
    ASSERT_NE(previewToggle, nullptr);
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->isVisible());
    previewToggle->click();
    TestSupport::settle();
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(previewToggle->text().toStdString(), l10n->text("BRANDING.PREVIEW"));
    // Folds the preview again, so it does not take up room in the later steps and images.
    previewToggle->click();
    auto* error = editor->findChild<QLabel*>(QStringLiteral("editorError"));
    // Repeated tags are kept once, as first written.
    editor->findChild<QLineEdit*>(QStringLiteral("field-titel"))->setText(QStringLiteral("Open dag"));
    auto* tagsField = editor->findChild<QLineEdit*>(QStringLiteral("newsTags"));
    ASSERT_NE(tagsField, nullptr);
    // Split at the commas this gives "Open dag", a blank, "open DAG" and "School". The blank is
    // dropped, "open DAG" equals the first tag when case is ignored, and what remains is "Open
    // dag" and "School".
    tagsField->setText(QStringLiteral("Open dag, , open DAG,School"));
    // payload() builds the values from the fields as they stand, so the tags can be checked
    // without saving.
    const auto tags = editor->payload().at("tags");
    EXPECT_EQ(tags, DesktopCore::AnyValue(DesktopCore::AnyValue::Array{DesktopCore::AnyValue("Open dag"), DesktopCore::AnyValue("School")}));
    picture->setCurrentIndex(1);
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex. The test
    // emits it by hand so that the editor reacts as it would to a real pick; the other combo boxes
    // in these tests are driven the same way.
    Q_EMIT picture->activated(1);
    TestSupport::settle();
    // Title, both descriptions and a picture are now given, and no video link was chosen, so
    // nothing holds the save back.
    EXPECT_TRUE(save->isEnabled());
    picture->setCurrentIndex(0);
    Q_EMIT picture->activated(0);
    EXPECT_FALSE(save->isEnabled()) << "\u2014 chosen as the picture";
    // The video picker shows only for a video link, and the save waits for a video.
    auto* linkType = editor->findChild<QComboBox*>(QStringLiteral("linkType"));
    auto* video = editor->findChild<QComboBox*>(QStringLiteral("videoReference"));
    EXPECT_FALSE(video->isVisible());
    // The picture is chosen again before the link type changes. Otherwise the missing picture
    // would already keep the save off, and the check below would prove nothing about the video.
    picture->setCurrentIndex(1);
    Q_EMIT picture->activated(1);
    linkType->setCurrentIndex(linkType->findData(QStringLiteral("video")));
    Q_EMIT linkType->activated(linkType->currentIndex());
    TestSupport::settle();
    EXPECT_TRUE(video->isVisible());
    EXPECT_FALSE(save->isEnabled()) << "no video chosen";
    // Takes the link, picture, title and tags back out, so the upload steps start without them.
    // The two descriptions stay on purpose: the failed upload must leave them as they are.
    linkType->setCurrentIndex(linkType->findData(QStringLiteral("none")));
    Q_EMIT linkType->activated(linkType->currentIndex());
    picture->setCurrentIndex(0);
    Q_EMIT picture->activated(0);
    editor->findChild<QLineEdit*>(QStringLiteral("field-titel"))->setText(QString());
    tagsField->setText(QString());
    TestSupport::settle();
    grab(*editor, "admin-news-editor.png");

    // A picture that does not decode: a clear message, the values kept; a photo: stored and picked.
    editor->uploadPicture(QByteArray("geen afbeelding"));
    ASSERT_TRUE(spinUntil([&] { return !error->text().isEmpty(); }));
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(editor->findChild<QPushButton*>(QStringLiteral("newsRetry"))->isVisible()) << "an error offers the whole load again";
    EXPECT_EQ(editor->findChild<QPlainTextEdit*>(QStringLiteral("field-beschrijving"))->toPlainText(), QStringLiteral("Iedereen is **welkom**."));
    // A real photo is drawn and encoded in memory, so the test needs no file on disk. A new QImage
    // holds undefined pixels until it is filled.
    QImage photo(900, 600, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    // save returns false when Qt cannot write JPEG. Stopping here keeps that from looking like an
    // upload failure further down.
    ASSERT_TRUE(photo.save(&out, "JPEG"));
    // The picture takes the item's title, not its file's name.
    editor->findChild<QLineEdit*>(QStringLiteral("field-titel"))->setText(QStringLiteral("  Sportdag  "));
    editor->uploadPicture(jpeg);
    // Four entries are the "no picture" entry, the new photo and the two pictures that were there
    // before.
    ASSERT_TRUE(spinUntil([&] { return picture->count() == 4; }));
    EXPECT_EQ(picture->currentText(), QStringLiteral("Sportdag.png"));
    EXPECT_EQ(picture->currentIndex(), 1) << "the new picture leads the list";
    // The chosen picture shows under the picker, fitted and at most 220 high.
    auto* shownPicture = editor->findChild<QLabel*>(QStringLiteral("newsPicturePreview"));
    ASSERT_NE(shownPicture, nullptr);
    // The label is awaited, because the image may appear only after the choice in the picker has
    // changed.
    ASSERT_TRUE(spinUntil([&] { return shownPicture->isVisible(); }));
    // The photo is 600 high, so an image shown at its own size would fail here. Fitted to a height
    // of 220 it would be 330 wide.
    EXPECT_LE(shownPicture->pixmap().height(), 220);
    EXPECT_FALSE(editor->findChild<QLabel*>(QStringLiteral("newsPictureError"))->isVisible());
    // Scrolls the form so that the picture is in the visible part when the image is grabbed; the
    // checks do not depend on it.
    if (auto* scroller = editor->findChild<QScrollArea*>()) scroller->ensureWidgetVisible(shownPicture);
    grab(*editor, "admin-news-editor-picture.png");
    // The picker's data is the id of the new record in `bestanden`, which leads from the choice on
    // screen to the stored document.
    const auto uploaded = picture->currentData().toString().toStdString();
    const auto record = backend().local->firestore()->document("bestanden/" + uploaded).get()->data();
    // The storage path is built from the record's id while the title is used for the readable
    // name, so pictures with equal titles do not share a path.
    EXPECT_EQ(record.at("storagePath"), DesktopCore::AnyValue("openbaar/native-news/" + uploaded + ".png"));
    EXPECT_EQ(record.at("originalFileName"), DesktopCore::AnyValue("Sportdag.png"));

    // The title changes after the photo was named, so the saved item is called "Open dag" while
    // its picture keeps the name "Sportdag.png".
    editor->findChild<QLineEdit*>(QStringLiteral("field-titel"))->setText(QStringLiteral("Open dag"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    // A closed editor may be hidden or already deleted. The search among the children comes first,
    // so isVisible is not called on the old pointer once no editor is left.
    ASSERT_TRUE(spinUntil([&] { return news->findChild<Admin::NativeNewsEditor*>() == nullptr || !editor->isVisible(); }));
    ASSERT_TRUE(spinUntil([&] { return list->count() == 15; }));
    // The text is read from the widget of the first list item, so this checks the place in the
    // list as well as the presence of the item.
    EXPECT_TRUE(rowText(list->itemWidget(list->item(0))).contains(QStringLiteral("Open dag"))) << "a new item goes first";
    TestSupport::settle();
    grab(*window, "admin-news-saved.png");
}

TEST_F(NewsAdminWindow, TheRefreshKeyLoadsTheListAgain)
{
    auto* news = openNews();
    ASSERT_NE(news, nullptr);
    auto* list = news->findChild<QListWidget*>(QStringLiteral("newsList"));
    auto* progress = news->findChild<QWidget*>(QStringLiteral("newsListLoading"));
    ASSERT_NE(progress, nullptr);
    // The indicator has to be hidden before the key is pressed; if the first load were still
    // running, seeing it afterwards would say nothing about F5.
    ASSERT_TRUE(spinUntil([&] { return list->count() == 14 && !progress->isVisibleTo(news); }));
    QTest::keyClick(list, Qt::Key_F5);
    // Read directly after the key press and before any wait, so the load must show its indicator
    // as part of handling the key. After a wait a quick load could already be over.
    EXPECT_TRUE(progress->isVisibleTo(news)) << "a load runs";
    ASSERT_TRUE(spinUntil([&] { return !progress->isVisibleTo(news); }));
    EXPECT_EQ(list->count(), 14);
}

TEST_F(NewsAdminWindow, RowActionsChangeTheItemOrReportAStaleCopy)
{
    auto* news = openNews();
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(spinUntil([&] { return news->records().size() >= 14; }));
    // Searches the current records on every call, so a live update is seen the next time. It
    // returns a copy, which stays as it was when the list moves on; the stale delete below needs
    // exactly that.
    const auto find = [&](const std::string& id) {
        for (const auto& record : news->records())
            if (record.id == id) return record;
        // An unknown id gives an empty record, so a wait that polls through this helper gets a
        // value to test instead of a failure.
        return Admin::AdminManagedRecord{};
    };
    // The item in review is published from its menu; the list shows it without a reload.
    auto* actions = row(*news, "bericht-review")->findChild<QToolButton*>(QStringLiteral("actions"));
    ASSERT_NE(actions, nullptr);
    const auto entries = actions->menu()->actions();
    ASSERT_EQ(entries.size(), 3) << "status change, LinkedIn and delete: no mailing of an unpublished item";
    EXPECT_EQ(entries.at(0)->data().toString(), QStringLiteral("publish"));
    EXPECT_EQ(entries.at(1)->data().toString(), QStringLiteral("linkedin"));
    // Each entry asks first, titled by the item, its confirm button named by the action; cancelling calls nothing.
    // A live update may rebuild the list between steps, so each step takes the row's menu as it stands now.
    const auto entryOf = [&](int index) -> QAction* {
        auto* shown = row(*news, "bericht-review");
        auto* button = shown ? shown->findChild<QToolButton*>(QStringLiteral("actions")) : nullptr;
        const auto now = button && button->menu() ? button->menu()->actions() : QList<QAction*>{};
        // Null for an index past the end lets a caller test how long the menu is: entry 4 present
        // and entry 5 absent means exactly five entries.
        return index < now.size() ? now.at(index) : nullptr;
    };
    // Walks through entry 0, which publishes, and entry 2, which deletes. Each is paired with the
    // text key that its confirm button must show.
    for (const auto& [index, label] : {std::pair{0, "ADMIN.ADMIN_NEWS.PUBLISHED_STATUS"}, std::pair{2, "ADMIN.ADMIN_NEWS.DELETE_NEWS"}}) {
        auto* entry = entryOf(index);
        ASSERT_NE(entry, nullptr) << label;
        entry->trigger();
        TestSupport::settle();
        auto* question = news->confirmation();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(question->isVisible()) << label;
        EXPECT_EQ(question->text().toStdString(), Admin::recordTextOrEmpty(find("bericht-review").data, "titel"));
        QAbstractButton* confirmButton = nullptr;
        QAbstractButton* cancel = nullptr;
        // The two buttons are told apart by role: the one with RejectRole cancels, the other
        // confirms.
        for (auto* button : question->buttons()) {
            if (question->buttonRole(button) == QMessageBox::RejectRole) cancel = button;
            else confirmButton = button;
        }
        ASSERT_NE(confirmButton, nullptr);
        EXPECT_EQ(confirmButton->text().toStdString(), l10n->text(label));
        if (index == 2) grab(*question, "admin-news-confirm-delete.png");
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        TestSupport::settle();
        // Both checks run after either cancel: the item is still unpublished and its document
        // still exists, so neither action went through.
        EXPECT_FALSE(Admin::isPublishedNews(find("bericht-review").data)) << "nothing ran";
        EXPECT_TRUE(backend().local->firestore()->document("nieuws/bericht-review").get()->exists());
    }
    // Called directly, runAction goes past the question that the menu entry raises; nothing is
    // confirmed here and the item is still published.
    news->runAction(find("bericht-review"), "publish");
    ASSERT_TRUE(spinUntil([&] { return Admin::isPublishedNews(find("bericht-review").data); }));
    TestSupport::settle();
    // The menu is rebuilt when the published item comes back into the list, so its length is
    // awaited.
    EXPECT_TRUE(spinUntil([&] { return entryOf(4) != nullptr && entryOf(5) == nullptr; })) << "a published item's menu has five entries";

    // A copy changed elsewhere after it was listed: refused, the refusal in the console's message.
    auto stale = find("bericht-06");
    ASSERT_TRUE(backend().local->firestore()->document("nieuws/bericht-06").update(
        CloudBackend::DocumentData{{"titel", DesktopCore::AnyValue("Elders gewijzigd")}}));
    news->runAction(stale, "delete");
    ASSERT_TRUE(spinUntil([&] { return !screenModel(*news).busy(); }));
    // The refusal has two sides: the model reports an error and the document is still in the
    // store. Either one alone would leave room for a delete that ran or a failure that went
    // unseen.
    EXPECT_TRUE(screenModel(*news).error().has_value());
    EXPECT_TRUE(backend().local->firestore()->document("nieuws/bericht-06").get()->exists()) << "nothing deleted";
    auto* loadError = news->findChild<QPushButton*>(QStringLiteral("loadError"));
    ASSERT_NE(loadError, nullptr);
    EXPECT_FALSE(loadError->isVisible()) << "the refusal is the console's message, not a load error";
}

TEST_F(NewsAdminWindow, AnItemIsTranslatedInItsEditorAndSavedWithItsTranslations)
{
    // Stands in for the backend's translation service: German and English for the title only.
    std::vector<DesktopCore::AnyValue> asked;
    backend().local->functionRegistry().replaceFunction(
        "translateContent", [&asked](const DesktopCore::AnyValue& request, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                                -> std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> {
            // Keeps the payload of each call, so the test can later check how often the service
            // was asked and for which item.
            asked.push_back(CloudBackend::callPayload(request));
            using V = DesktopCore::AnyValue;
            // The answer maps a language to its fields and texts. It leaves `afsluiting` out for
            // both languages, which is what shows below that the editor merges an answer instead
            // of replacing what was typed.
            return V::map({{"success", V(true)},
                           {"translations", V::map({{"en", V::map({{"titel", V("Parents' evening")}})}, {"de", V::map({{"titel", V("Elternabend")}})}})}});
        });
    auto* news = openNews();
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(spinUntil([&] { return news->records().size() >= 14; }));
    EXPECT_FALSE(news->findChild<QPushButton*>(QStringLiteral("createWithAi"))->isEnabled()) << "the console starts no chats";
    Admin::AdminManagedRecord item;
    for (const auto& record : news->records())
        if (record.id == "bericht-review") item = record;
    // openEditor returns while the editor still loads. The indicator is checked before any wait,
    // since the first turn of the event loop could end the loading.
    auto* editor = news->openEditor(item);
    // Until the pictures, videos and item are read, only the indicator shows.
    auto* indicator = editor->findChild<QWidget*>(QStringLiteral("newsLoading"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isVisibleTo(editor));
    EXPECT_FALSE(editor->findChild<QWidget*>(QStringLiteral("newsItemSection"))->isVisibleTo(editor));
    ASSERT_TRUE(loaded(editor));
    EXPECT_FALSE(indicator->isVisibleTo(editor));
    // An unchanged item is not dirty; the retry reads it afresh, dropping an edit.
    EXPECT_FALSE(editor->dirty());
    auto* titleField = editor->findChild<QLineEdit*>(QStringLiteral("field-titel"));
    const auto storedTitle = titleField->text();
    titleField->setText(QStringLiteral("Tijdelijk"));
    EXPECT_TRUE(editor->dirty());
    // click() works on an enabled button even when it is not showing, so the reload can be run
    // without causing an error first.
    editor->findChild<QPushButton*>(QStringLiteral("newsRetry"))->click();
    ASSERT_TRUE(loaded(editor));
    // The field looked up before the reload is used again here: the reload fills the existing
    // widgets and does not build new ones.
    EXPECT_EQ(titleField->text(), storedTitle);
    EXPECT_FALSE(editor->dirty());
    auto* languages = editor->findChild<QComboBox*>(QStringLiteral("translationLanguage"));
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->count(), 19) << "every news language but Dutch";
    // findData gives -1 for a value that is not in the list, so Dutch, the language the items are
    // written in, is not offered as a translation.
    EXPECT_EQ(languages->findData(QStringLiteral("nl")), -1);
    EXPECT_EQ(languages->currentData().toString(), QStringLiteral("en")) << "English is shown first";
    // Each language is named in the interface language, not in its own.
    const auto german = languages->itemText(languages->findData(QStringLiteral("de")));
    // Without a language this is empty and neither exact name is checked; the comparison with
    // "Deutsch" below still holds in that case.
    const auto shownIn = l10n->language() ? l10n->language()->value() : std::string();
    if (shownIn == "nl") {
        EXPECT_EQ(german, QStringLiteral("Duits"));
    } else if (shownIn == "en") {
        EXPECT_EQ(german, QStringLiteral("German"));
    }
    EXPECT_NE(german, QStringLiteral("Deutsch"));
    // Sets the index and emits the signal together, so that the fields switch to the chosen
    // language as they do for a user.
    const auto choose = [&](const char* code) {
        const int index = languages->findData(QString::fromLatin1(code));
        languages->setCurrentIndex(index);
        Q_EMIT languages->activated(index);
    };
    choose("de");
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("translation-titel"));
    auto* closing = editor->findChild<QPlainTextEdit*>(QStringLiteral("translation-afsluiting"));
    ASSERT_TRUE(title && closing);
    EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("translation-link")), nullptr) << "the link is not translated";
    // The closing is typed before the service is asked, so there is a text of the user's own that
    // the answer could wrongly overwrite.
    QTest::keyClicks(closing, QStringLiteral("Bis bald"));

    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("translate")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return title->text() == QStringLiteral("Elternabend"); }));
    EXPECT_EQ(closing->toPlainText(), QStringLiteral("Bis bald")) << "a text the answer does not hold stays";
    // One request brought both German and English, so switching to English below needs no second
    // call.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(*asked[0]["docId"], DesktopCore::AnyValue("bericht-review"));
    // The translation fields are shared by the languages: the same title field now shows the
    // English text, while the German texts are kept by the editor until the save.
    choose("en");
    EXPECT_EQ(title->text(), QStringLiteral("Parents' evening"));
    TestSupport::settle();
    grab(*editor, "admin-news-translations.png");

    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    // The wait ends on success and on an error alike. A failed save is then reported with the
    // editor's own message instead of as a timeout.
    ASSERT_TRUE(spinUntil([&] { return !editor->isVisible() || editor->findChild<QLabel*>(QStringLiteral("editorError"))->isVisible(); }));
    ASSERT_FALSE(editor->isVisible()) << editor->findChild<QLabel*>(QStringLiteral("editorError"))->text().toStdString();
    const auto stored = backend().local->firestore()->document("nieuws/bericht-review").get()->data();
    // mapValue gives a pointer, checked for null before use, so a field that is no map fails the
    // test cleanly.
    const auto* translations = stored.at("translations").mapValue();
    ASSERT_NE(translations, nullptr);
    EXPECT_EQ(*(*translations).at("de")["titel"], DesktopCore::AnyValue("Elternabend"));
    // The closing typed by hand and the title from the service are stored side by side under the
    // same language, although another language was showing when the item was saved.
    EXPECT_EQ(*(*translations).at("de")["afsluiting"], DesktopCore::AnyValue("Bis bald"));
    EXPECT_EQ(*(*translations).at("en")["titel"], DesktopCore::AnyValue("Parents' evening"));
    // The replacement function holds a reference to the local list of requests, so it is taken
    // away before that list goes out of scope.
    backend().local->functionRegistry().unregisterFunction("translateContent");
}

TEST_F(NewsAdminWindow, TheEditorShowsTheStoredCategoryAndTagsAsStoredAndItsErrorAtTheTop)
{
    auto* news = openNews();
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(spinUntil([&] { return news->records().size() >= 14; }));
    Admin::AdminManagedRecord item;
    for (const auto& record : news->records())
        if (record.id == "bericht-review") item = record;
    // The id stays empty when the loop finds nothing, and an editor opened on an empty record
    // would make the checks below meaningless.
    ASSERT_FALSE(item.id.empty());

    // A category the list does not offer is not swapped for another one: the save waits for a choice.
    auto unlisted = item;
    // Just the copy handed to the editor is changed; the document in the store keeps its category.
    unlisted.data["categorie"] = DesktopCore::AnyValue("Evenement");
    auto* editor = news->openEditor(unlisted);
    ASSERT_TRUE(loaded(editor));
    auto* category = editor->findChild<QComboBox*>(QStringLiteral("newsCategory"));
    ASSERT_NE(category, nullptr);
    // An index of -1 means that the combo box shows no choice at all, where falling back to the
    // first entry would quietly change the item.
    EXPECT_EQ(category->currentIndex(), -1);
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("save"));
    // The edit makes the item dirty, so an absence of changes is not what keeps the save off.
    // Picking a category is then the one step that turns it on.
    editor->findChild<QLineEdit*>(QStringLiteral("field-titel"))->setText(QStringLiteral("Ouderavond"));
    EXPECT_TRUE(editor->dirty());
    EXPECT_FALSE(save->isEnabled()) << "the stored category is outside the list";
    category->setCurrentIndex(0);
    Q_EMIT category->activated(0);
    EXPECT_TRUE(save->isEnabled()) << "a picked category makes the item whole";

    // A typed tags text shows, once left, the tags as stored.
    struct Case {
        const char* typed;
        const char* shown;
    };
    // In the first text the second "ouders" repeats the first one apart from its case and the gap
    // between the commas is blank, which leaves "Ouders, Avond". The second text loses its blanks
    // at both ends. The third is already in its stored form and must come out unchanged.
    const std::vector<Case> cases{
        {"Ouders, ouders,, Avond", "Ouders, Avond"},
        {" ,Avond ,  ", "Avond"},
        {"Ouders, Avond", "Ouders, Avond"},
    };
    auto* tags = editor->findChild<QLineEdit*>(QStringLiteral("newsTags"));
    for (const auto& entry : cases) {
        tags->setText(QString::fromUtf8(entry.typed));
        // setText does not emit editingFinished; Qt does so on Enter or when the field loses
        // focus. Emitting it here stands for the user leaving the field.
        Q_EMIT tags->editingFinished();
        EXPECT_EQ(tags->text().toStdString(), entry.shown) << entry.typed;
    }
    // done() is used to put the changed sheet away, since reject() raises the question about
    // unsaved changes, as the end of this test shows.
    editor->done(QDialog::Rejected);
    TestSupport::settle();

    // Likewise a link type outside the four: no choice shows and the stored type is kept, not saved as "none".
    auto unknownLink = item;
    unknownLink.data["linkType"] = DesktopCore::AnyValue("podcast");
    editor = news->openEditor(unknownLink);
    ASSERT_TRUE(loaded(editor));
    auto* linkType = editor->findChild<QComboBox*>(QStringLiteral("linkType"));
    EXPECT_EQ(linkType->currentIndex(), -1);
    // With no entry selected, payload() falls back on the stored type, so saving other fields
    // could not silently turn "podcast" into something else. After a pick, as checked below, the
    // picked value takes its place.
    EXPECT_EQ(editor->payload().at("linkType"), DesktopCore::AnyValue("podcast"));
    editor->findChild<QLineEdit*>(QStringLiteral("field-titel"))->setText(QStringLiteral("Ouderavond"));
    // Every openEditor is followed by a new lookup of the widgets, because the earlier pointers
    // belong to the sheet that was closed.
    save = editor->findChild<QPushButton*>(QStringLiteral("save"));
    EXPECT_FALSE(save->isEnabled()) << "the stored link type is outside the list";
    linkType->setCurrentIndex(linkType->findData(QStringLiteral("none")));
    Q_EMIT linkType->activated(linkType->currentIndex());
    EXPECT_EQ(editor->payload().at("linkType"), DesktopCore::AnyValue("none"));
    editor->done(QDialog::Rejected);
    TestSupport::settle();

    // An unreadable stored date: its message and retry stand at the top of the form.
    auto undated = item;
    // A boolean where a date belongs cannot be read as one, so the load ends in an error.
    undated.data["datum"] = DesktopCore::AnyValue(true);
    editor = news->openEditor(undated);
    auto* retry = editor->findChild<QPushButton*>(QStringLiteral("newsRetry"));
    // This load is meant to fail, so the wait is for the retry button and not for loaded().
    ASSERT_TRUE(spinUntil([&] { return retry->isVisibleTo(editor); }));
    TestSupport::settle();
    grab(*editor, "admin-news-editor-error.png");
    auto* scroll = editor->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Both positions are mapped to the editor's coordinates to be comparable. A retry above the
    // scroll area lies outside it and stays in view however far the form is scrolled.
    EXPECT_LT(retry->mapTo(editor, QPoint()).y(), scroll->mapTo(editor, QPoint()).y()) << "the error heads the form";
    // What is typed after the failed load counts: Cancel asks before dropping it, and the save stays off.
    EXPECT_FALSE(editor->dirty());
    editor->findChild<QLineEdit*>(QStringLiteral("field-titel"))->setText(QStringLiteral("Getypt na de fout"));
    EXPECT_TRUE(editor->dirty());
    EXPECT_FALSE(editor->findChild<QPushButton*>(QStringLiteral("save"))->isEnabled());
    // This is the path a Cancel takes: with unsaved text it puts the question up and leaves the
    // editor open.
    editor->reject();
    TestSupport::settle();
    EXPECT_TRUE(editor->isVisible()) << "the unsaved-changes question stands before the sheet closes";
    EXPECT_TRUE(editor->unsavedQuestion()->isVisible());
}

// A save over a copy changed elsewhere is refused: the model's error stands in the editor's banner,
// the typed values stay, and no retry offers to reload over them.
TEST_F(NewsAdminWindow, ARefusedSaveIsSeenInTheEditorAndKeepsWhatWasTyped)
{
    auto* news = openNews();
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(spinUntil([&] { return news->records().size() >= 14; }));
    Admin::AdminManagedRecord item;
    for (const auto& record : news->records())
        if (record.id == "bericht-review") item = record;
    ASSERT_FALSE(item.id.empty());
    // A QPointer turns null when its object is deleted, so the check after the save can tell an
    // editor that stayed open from one that is gone without touching freed memory.
    const QPointer<Admin::NativeNewsEditor> editor(news->openEditor(item));
    ASSERT_TRUE(loaded(editor));
    // The document changes after the editor has read it. That order makes the editor's copy the
    // outdated one; a change before the load could simply have been read along.
    ASSERT_TRUE(backend().local->firestore()->document("nieuws/bericht-review").update(
        CloudBackend::DocumentData{{"titel", DesktopCore::AnyValue("Elders gewijzigd")}}));
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("field-titel"));
    title->setText(QStringLiteral("Hier getypt"));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("save"));
    // The change on the server does not reach the open editor's save button. The conflict comes to
    // light when the save is tried.
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    auto& model = screenModel(*news);
    // The model starts without an error, so waiting for one along with the end of the work shows
    // that the save really ran and was refused.
    ASSERT_TRUE(spinUntil([&] { return !model.busy() && model.error().has_value(); }));
    TestSupport::settle();
    ASSERT_TRUE(editor) << "the editor stays open";
    grab(*editor, "admin-news-editor-refused.png");
    // A refused save is reported through the model and repeated in the editor. Failed translations
    // and uploads go the other way: they stay in the editor and leave the model's error empty.
    auto* error = editor->messages()->errorLabel();
    EXPECT_TRUE(error->isVisibleTo(editor));
    EXPECT_EQ(error->text().toStdString(), *model.error());
    EXPECT_FALSE(editor->findChild<QPushButton*>(QStringLiteral("newsRetry"))->isVisibleTo(editor)) << "no reload over the edits";
    EXPECT_EQ(title->text(), QStringLiteral("Hier getypt"));
    // The edits still count as unsaved, so closing the sheet the ordinary way would ask before
    // dropping them.
    EXPECT_TRUE(editor->dirty());
    // The store keeps the title written elsewhere, so the refused save did not overwrite it even
    // in part.
    EXPECT_EQ(backend().local->firestore()->document("nieuws/bericht-review").get()->data().at("titel"), DesktopCore::AnyValue("Elders gewijzigd"));
    editor->done(QDialog::Rejected);
}

TEST_F(NewsAdminWindow, FailedTranslationsAndUploadsSayWhyInTheEditorAndAClearedTranslationIsStoredEmpty)
{
    using V = DesktopCore::AnyValue;
    // The translation service refuses with a reason of its own, meant for developers.
    backend().local->functionRegistry().replaceFunction(
        "translateContent", [](const V&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                                -> std::expected<V, CloudBackend::BackendError> {
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::failedPrecondition,
                                                              "translation quota exhausted"));
        });
    // The translations are stored before the list is opened, so the record that the editor gets
    // already holds them.
    ASSERT_TRUE(backend().local->firestore()->document("nieuws/bericht-review").update(
        CloudBackend::DocumentData{{"translations", V::map({{"de", V::map({{"titel", V("Elternabend")}, {"afsluiting", V("Bis bald")}})}})}}));
    auto* news = openNews();
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(spinUntil([&] { return news->records().size() >= 14; }));
    Admin::AdminManagedRecord item;
    for (const auto& record : news->records())
        if (record.id == "bericht-review") item = record;
    auto* editor = news->openEditor(item);
    ASSERT_TRUE(loaded(editor));
    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    auto* error = editor->findChild<QLabel*>(QStringLiteral("editorError"));
    ASSERT_NE(error, nullptr);
    // Each case has a name for the failure messages, the step that fails and the text expected in
    // the editor. An empty text, as for the upload, means that some message must appear but its
    // wording is not compared.
    const struct {
        const char* what;
        std::function<void()> run;
        std::string shown;
    } failures[] = {
        {"translation", [&] { QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("translate")), Qt::LeftButton); },
         chatText("CHAT.GENERIC_ERROR")},
        {"upload", [&] { editor->uploadPicture(QByteArray("geen afbeelding")); }, {}},
    };
    for (const auto& failure : failures) {
        // The notice is set as a marker: a failure that wrote to the console's message line would
        // replace or clear it, and the checks at the end of the loop would catch that.
        admin.setNotice(std::string("Eerder opgeslagen"));
        // The reload gives each case a fresh form. A message left over from the case before would
        // end the wait for an error below at once.
        editor->findChild<QPushButton*>(QStringLiteral("newsRetry"))->click();
        ASSERT_TRUE(loaded(editor)) << failure.what;
        failure.run();
        // The wait also covers the model's busy state, so the error and notice are compared when
        // the work is over and not halfway.
        ASSERT_TRUE(spinUntil([&] { return !error->text().isEmpty() && !admin.busy(); })) << failure.what;
        if (!failure.shown.empty()) {
            EXPECT_EQ(error->text().toStdString(), failure.shown) << failure.what << ": the user's words, not the backend's reason";
            TestSupport::settle();
            grab(*editor, "admin-news-editor-translation-failed.png");
        }
        EXPECT_EQ(admin.error(), std::nullopt) << failure.what << ": the console's line stays as it was";
        EXPECT_EQ(admin.notice(), std::optional<std::string>("Eerder opgeslagen")) << failure.what;
    }
    backend().local->functionRegistry().unregisterFunction("translateContent");

    auto* languages = editor->findChild<QComboBox*>(QStringLiteral("translationLanguage"));
    const int german = languages->findData(QStringLiteral("de"));
    languages->setCurrentIndex(german);
    Q_EMIT languages->activated(german);
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("translation-titel"));
    // The stored title has to be showing before it is cleared; clearing a field that was already
    // empty would change nothing, and the save below would prove nothing.
    ASSERT_EQ(title->text(), QStringLiteral("Elternabend"));
    title->clear();
    ASSERT_TRUE(editor->dirty());
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !editor->isVisible() || !error->text().isEmpty(); }));
    ASSERT_FALSE(editor->isVisible()) << error->text().toStdString();
    const auto stored = backend().local->firestore()->document("nieuws/bericht-review").get()->data();
    const auto* translations = stored.at("translations").mapValue();
    ASSERT_NE(translations, nullptr);
    // The key stays with an empty text. Leaving cleared fields out of the save could let the old
    // "Elternabend" live on in the stored map.
    EXPECT_EQ(*(*translations).at("de")["titel"], V("")) << "the cleared title is cleared in the store";
    // The closing was not touched, so it has to come through the same save unchanged.
    EXPECT_EQ(*(*translations).at("de")["afsluiting"], V("Bis bald"));
}

TEST_F(NewsAdminWindow, ALinkedInPostThatTheBackendCannotStartShowsInTheConsolesMessage)
{
    auto* news = openNews();
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(spinUntil([&] { return news->records().size() >= 14; }));
    Admin::AdminManagedRecord item;
    for (const auto& record : news->records())
        if (record.id == "bericht-02") item = record;
    // This backend runs no workflow service.
    backend().local->functionRegistry().unregisterFunction("triggerN8nWorkflow");
    news->runAction(item, "linkedin");
    ASSERT_TRUE(spinUntil([&] { return !screenModel(*news).busy() && screenModel(*news).error().has_value(); }));
    EXPECT_FALSE(screenModel(*news).error()->empty());
    TestSupport::settle();
    grab(*window, "admin-news-refused.png");
    auto* bar = news->messageBar();
    EXPECT_TRUE(bar->isVisible()) << "the refusal is seen above the list";
    // The bar must show the model's own text, so the two are compared with each other and not with
    // a fixed wording.
    EXPECT_EQ(bar->textLabel()->text().toStdString(), *screenModel(*news).error());
    EXPECT_FALSE(news->findChild<QPushButton*>(QStringLiteral("loadError"))->isVisible()) << "not the list's load error";
    // Compares the whole document with the copy taken before the action, so a change to any field
    // would show, and not just one to the title.
    EXPECT_EQ(backend().local->firestore()->document("nieuws/bericht-02").get()->data(), item.data) << "nothing stored";
}

// A host that starts chats gets the news-writing assistant from the entry; one that cannot keeps
// the entry off and is never asked.
TEST_F(NewsAdminWindow, TheCreateWithAiEntryHandsTheAssistantOnlyToAHostThatStartsChats)
{
    CloudBackend::registerAssistantLibraryFunctions(*backend().local);
    auto* console = openNews();
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !console->records().empty(); }));
    auto& model = screenModel(*console);

    // Runs the same steps with a host that cannot start chats and one that can, so the disabled
    // entry is checked against a working one.
    for (const bool canStart : {false, true}) {
        std::vector<NativeAssistant> started;
        // This view is made apart from the console's own but shares its model, which is why the
        // busy flag of that model can be watched. The callback records the assistant it is given
        // and reports back through `done`.
        Admin::NativeNewsAdminView host(
            model, nullptr, *l10n,
            [&started](NativeAssistant assistant, std::function<void(bool)> done) {
                started.push_back(std::move(assistant));
                done(true);
            },
            canStart);
        host.show();
        // The model has to be idle before the click. Otherwise a load still running would make it
        // look busy for the host that cannot start chats.
        ASSERT_TRUE(spinUntil([&] { return !host.records().empty() && !model.busy(); }));
        TestSupport::settle();
        auto* entry = host.findChild<QPushButton*>(QStringLiteral("createWithAi"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->isEnabled(), canStart);
        QTest::mouseClick(entry, Qt::LeftButton);
        // Read before the event loop turns again: the model must be busy from the click itself,
        // and a click on a disabled button must leave it idle.
        EXPECT_EQ(model.busy(), canStart) << "the preset is fetched inside the model's busy frame";
        if (canStart) {
            ASSERT_TRUE(spinUntil([&] { return !started.empty(); }));
        }
        TestSupport::settle();
        // Exactly one call for the host that can start chats and none for the other. The count is
        // taken after settling, so a second or late call would be seen.
        ASSERT_EQ(started.size(), canStart ? 1u : 0u);
        if (!canStart) continue;
        EXPECT_EQ(started.front().kind, NativeAssistant::Kind::assistant);
        EXPECT_TRUE(started.front().sourceID.starts_with("nieuws-maken")) << started.front().sourceID;
        EXPECT_FALSE(host.findChild<QPushButton*>(QStringLiteral("loadError"))->isVisible());
    }

    // A refused preset shows in the screen's own line in the user's words; the console's line stays.
    using V = DesktopCore::AnyValue;
    // Replaced after the loop, since the loop needs the working function to fetch the preset.
    backend().local->functionRegistry().replaceFunction(
        "manageAssistant", [](const V&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                               -> std::expected<V, CloudBackend::BackendError> {
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::failedPrecondition,
                                                              "preset store offline"));
        });
    bool asked = false;
    Admin::NativeNewsAdminView host(
        model, nullptr, *l10n, [&asked](NativeAssistant, std::function<void(bool)> done) { asked = true; done(true); }, true);
    host.show();
    ASSERT_TRUE(spinUntil([&] { return !host.records().empty() && !model.busy(); }));
    TestSupport::settle();
    // The notice is set after the list has loaded, directly before the click, so a change to it
    // can be laid to the failed fetch.
    model.setNotice(std::string("Eerder opgeslagen"));
    QTest::mouseClick(host.findChild<QPushButton*>(QStringLiteral("createWithAi")), Qt::LeftButton);
    auto* line = host.findChild<QPushButton*>(QStringLiteral("loadError"));
    ASSERT_TRUE(spinUntil([&] { return line->isVisible(); }));
    EXPECT_EQ(line->text().toStdString(), chatText("CHAT.GENERIC_ERROR")) << "not the backend's reason";
    // The host is asked to start a chat only once the preset has arrived, so a failed fetch must
    // not reach the callback.
    EXPECT_FALSE(asked);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.notice(), std::optional<std::string>("Eerder opgeslagen"));
    backend().local->functionRegistry().unregisterFunction("manageAssistant");
}

TEST_F(NewsAdminWindow, InArabicTheListIsMirrored)
{
    // The language is chosen before the screen opens, so the list is built right to left from the
    // start. The assertion below makes sure that the direction really changed for the whole
    // application.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* news = openNews();
    ASSERT_NE(news, nullptr);
    auto* list = news->findChild<QListWidget*>(QStringLiteral("newsList"));
    // Any row will do here, since the checks look at the first one and not at the number.
    ASSERT_TRUE(spinUntil([&] { return list->count() > 0; }));
    TestSupport::settle();
    grab(*window, "admin-news-ar.png");
    auto* first = list->itemWidget(list->item(0));
    auto* actions = first->findChild<QWidget*>(QStringLiteral("actions"));
    auto* open = first->findChild<QWidget*>(QStringLiteral("open"));
    // geometry() is relative to the parent, so the two positions can be compared within the row.
    // Read from right to left the open button comes first and the menu last, which puts the menu
    // at the smaller x.
    EXPECT_LT(actions->geometry().left(), open->geometry().left()) << "the actions menu sits at the left";
    auto* add = news->findChild<QWidget*>(QStringLiteral("addNews"));
    // The button's position is mapped to the screen's coordinates, since it may sit inside nested
    // containers; the left half is where the end of a mirrored line lies.
    EXPECT_LT(add->mapTo(news, QPoint()).x(), news->width() / 2) << "the add button leads on the left";
}

} // namespace
} // namespace Korvane
