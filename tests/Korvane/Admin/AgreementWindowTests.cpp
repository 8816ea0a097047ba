// The processing agreement as a board administrator sees it, offscreen, over korvane-backend with the
// demo seed: the console's model of the signed-in window, the stored agreement, answers typed, a
// signature drawn with the mouse, signing and storing, the preview file's life, refused imports and
// bad answers, and the screen mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Tenants/Agreement/NativeAgreementView.h"
#include "Korvane/Admin/Tenants/Agreement/NativeBillingView.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Billing/TenantBilling.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Forms/NativeAgreementSignature.h"

#include "CloudBackend/Server/BillingFunctions.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTime>
#include <QDialog>
#include <QPdfDocument>
#include <QPdfView>
#include <QScopeGuard>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <utility>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// Holds one screen of each kind over the console's model. A test opens a screen with openAgreement
// or openBilling, which return once loading has settled, acts on its widgets and then compares the
// screen with the backend. Calls that would leave the screen, such as opening a link or a preview,
// are recorded in opened and previews.
class AgreementWindow : public AdminTesting::AdminWindowTest {
protected:
    // Hides the base class's static function of the same name, so that one is called by hand. If
    // it fails, the assertion returns before the functions are registered on the backend.
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerBillingFunctions(backend().local);
    }
    void TearDown() override
    {
        // The screens refer to the model and the model to the console's admin object, so they go
        // in that order before the base class takes the window down. Left to the destructor, the
        // order would be wrong: tenants is declared after the screens and would be destroyed
        // before them.
        view.reset();
        billing.reset();
        tenants.reset();
        AdminWindowTest::TearDown();
    }
    // The agreement and billing screens stand beside the console: it only lends them its model.
    void registerScreens(Admin::AdminConsoleDestination&) override {}

    // A tenant model over the console of the signed-in window, opened anew from the sidebar.
    Admin::NativeTenantModel* tenantModel()
    {
        auto* console = openConsole();
        // Null travels up through openAgreement and openBilling, whose callers check for it before
        // using the screen.
        if (!console) return nullptr;
        tenants = std::make_unique<Admin::NativeTenantModel>(console->workspace()->admin(), nullptr);
        return tenants.get();
    }
    // `capturePreviews` false keeps the screen's own preview window.
    Admin::NativeAgreementView* openAgreement(Admin::NativeAgreementView::DefinitionSource definition = {}, std::size_t documents = 1,
                                        bool capturePreviews = true)
    {
        auto* model = tenantModel();
        if (!model) return nullptr;
        view = std::make_unique<Admin::NativeAgreementView>(*model, demoschool(), *l10n, std::move(definition));
        // Takes the place of the preview window: the path is noted and nothing opens.
        if (capturePreviews) view->setPreviewShown([this](const QString& path) { previews.append(path); });
        view->resize(820, 1180);
        view->show();
        // The wait ends when the screen is idle and shows the expected number of documents, which
        // is 1 with the demo seed. A timeout is reported here, but the screen is still returned,
        // so the test goes on to its own checks.
        EXPECT_TRUE(spinUntil([&] { return !view->busy() && view->documents().size() == documents; }))
            << view->error().value_or(QString()).toStdString();
        return view.get();
    }
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        // Backspace deletes the selected text, so the commit below replaces the old answer instead
        // of adding to it.
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Committed as an input method does, so any script arrives as typed text.
        QInputMethodEvent typed;
        typed.setCommitString(text);
        // sendEvent delivers before it returns, so the event may live on the stack.
        QApplication::sendEvent(edit, &typed);
        TestSupport::settle();
    }
    // A signature drawn with the mouse: press, a few moves, release.
    static void sign(NativeAgreementSignature& pad)
    {
        auto* surface = pad.pad();
        // The points are in the coordinates of the drawing surface, not of the screen around it.
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(30, 110));
        for (const QPoint point : {QPoint(60, 60), QPoint(90, 120), QPoint(130, 50), QPoint(170, 115), QPoint(230, 70)})
            QTest::mouseMove(surface, point);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(260, 95));
        TestSupport::settle();
    }
    // Asks the backend and not the screen, so a test can tell what was stored from what is shown.
    // A failed read counts as 0.
    std::size_t storedDocuments() const
    {
        auto found = backend().local->firestore()->collection("klanten/klant-demoschool/documenten").get();
        return found ? found->documents.size() : 0;
    }
    // Elements are found by object name: "text:" and the element's name for lines, "date:" for
    // date buttons. The result is null when there is no such line.
    QLineEdit* field(const char* name) const { return view->findChild<QLineEdit*>(QStringLiteral("text:") + name); }
    QString text(const char* key) const { return QString::fromStdString(l10n->text(key)); }

    static Admin::NativeTenantRecord demoschool()
    {
        // Both the id and the "tenant" field carry the name; the billing screen looks up its
        // customer record by the field.
        return {"demoschool", {{"tenant", DesktopCore::AnyValue("demoschool")}, {"titel", DesktopCore::AnyValue("Demoschool")}}};
    }
    Admin::NativeBillingView* openBilling(Admin::NativeTenantRecord tenant = demoschool())
    {
        auto* model = tenantModel();
        if (!model) return nullptr;
        billing = std::make_unique<Admin::NativeBillingView>(*model, std::move(tenant), *l10n);
        // Links are collected instead of being handed to the browser.
        billing->setOpenURL([this](const QUrl& url) { opened.append(url); });
        // Entry pages go onto the console's navigation, as they do from the tenant's page.
        billing->setPushPage([workspace = consoleScreen->workspace()](std::string title, Admin::AdminPageMaker maker) {
            workspace->pushPage(std::move(title), std::move(maker));
        });
        billing->resize(720, 900);
        billing->show();
        // The customer record and the lists load separately, so both have to be finished.
        EXPECT_TRUE(spinUntil([&] { return billing->crmLoaded() && !billing->loading(); }));
        return billing.get();
    }

    std::unique_ptr<Admin::NativeAgreementView> view;
    std::unique_ptr<Admin::NativeBillingView> billing;
    std::unique_ptr<Admin::NativeTenantModel> tenants;
    QList<QUrl> opened;
    QStringList previews;
};

// The preview folder is the user's, shared by every running instance: the first screen of a run removes what an
// earlier run left behind, never a preview another instance is showing now.
TEST_F(AgreementWindow, TheFirstScreenOfARunKeepsAnotherInstancesPreviewAndRemovesOldOnes)
{
    // Both files are made in the same way, so the age set below is the sole difference between the
    // one that stays and the one that goes.
    const auto shown = Admin::AgreementPreviewFiles::write("%PDF-1.4 shown elsewhere");
    const auto left = Admin::AgreementPreviewFiles::write("%PDF-1.4 left by a crash");
    ASSERT_TRUE(shown && left);
    {
        QFile old(*left);
        // ReadWrite, because setFileTime needs an open file and WriteOnly would empty it.
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
    }
    ASSERT_NE(openAgreement(), nullptr);
    EXPECT_TRUE(QFile::exists(*shown)) << "another instance's preview stays";
    EXPECT_FALSE(QFile::exists(*left)) << "an earlier run's preview goes";
    view.reset();
    EXPECT_TRUE(QFile::exists(*shown)) << "closing this screen removes only its own previews";
    // The screen leaves this file alone, so the test removes it itself.
    QFile::remove(*shown);
}

// Follows one agreement from empty to stored: the signature, the answers and the date each clear a
// fault, and the buttons come on when none is left. Then preview, storing, an edit and closing are
// tried in turn on the same screen.
TEST_F(AgreementWindow, SignedOnThePadAndStoredWithTheCustomersDocuments)
{
    auto* screen = openAgreement();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->signButton()->isEnabled());
    EXPECT_FALSE(screen->previewButton()->isEnabled());
    ASSERT_TRUE(screen->fault());
    // The start date is missing as well at this point, so this also fixes the order: a missing
    // signature is reported before a missing answer.
    EXPECT_EQ(screen->fault()->key, QStringLiteral("NATIVE_AGREEMENT.INVALID.SIGNATURE"));
    ASSERT_NE(field("organisatie"), nullptr);
    // Each text element is a console field: its title as a caption above the line, not beside it.
    int textFields = 0;
    for (auto* line : view->findChildren<QLineEdit*>()) {
        // The screen may hold other line edits; the prefix picks out those that belong to
        // elements.
        if (!line->objectName().startsWith(QStringLiteral("text:"))) continue;
        ++textFields;
        auto* holder = qobject_cast<Admin::AdminField*>(line->parentWidget());
        ASSERT_NE(holder, nullptr) << line->objectName().toStdString();
        EXPECT_FALSE(holder->labelText()->text().isEmpty()) << line->objectName().toStdString();
        EXPECT_LE(holder->labelText()->geometry().bottom(), line->geometry().top()) << line->objectName().toStdString();
    }
    // Keeps the loop from passing because it found nothing.
    EXPECT_GE(textFields, 2);
    // Markup characters on purpose: the stored PDF must show them as typed.
    type(field("organisatie"), "<b>& Demoschool");
    type(field("vertegenwoordiger"), "Bea Bestuur");
    ASSERT_NE(screen->signaturePad(), nullptr);
    sign(*screen->signaturePad());
    ASSERT_TRUE(screen->signature().has_value()) << "the drawn stroke is the signature";
    EXPECT_FALSE(screen->signButton()->isEnabled()) << "the start date is still missing";
    ASSERT_TRUE(screen->fault());
    EXPECT_EQ(screen->fault()->key, QStringLiteral("NATIVE_AGREEMENT.INVALID.REQUIRED"));
    auto* dateButton = screen->findChild<QPushButton*>("date:ingangsdatum");
    ASSERT_NE(dateButton, nullptr);
    // Sets the date without opening its sheet; the sheets have a test of their own below.
    screen->saveDate("ingangsdatum", QDate(2026, 1, 1));
    EXPECT_TRUE(dateButton->text().endsWith(": 2026-01-01")) << dateButton->text().toStdString();
    // With the date in place no fault is left. The empty AgreementFault lets the message be built
    // in either case.
    ASSERT_TRUE(screen->signButton()->isEnabled()) << screen->fault().value_or(Admin::AgreementFault{}).key.toStdString();
    EXPECT_TRUE(screen->previewButton()->isEnabled());
    const auto before = grab(*screen, "agreement-signed.png");
    // The drawn stroke shows on the pad: dark ink inside its frame.
    const QRect padArea(screen->signaturePad()->pad()->mapTo(screen, QPoint()), screen->signaturePad()->pad()->size());
    // The picture is of the whole screen, so the pad's corner was first mapped to the screen's
    // coordinates. The threshold asks for a stroke, not for a few stray pixels.
    EXPECT_GT(TestSupport::inkPixels(before, padArea), 100);

    // The preview is a private file that goes when the screen does.
    QTest::mouseClick(screen->previewButton(), Qt::LeftButton);
    // Rendering runs on after the click, so the test waits both for the screen to be idle and for
    // the path to arrive.
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && previews.size() == 1; })) << screen->error().value_or("").toStdString();
    const QFileInfo preview(previews.front());
    EXPECT_TRUE(preview.exists());
    // In Qt's permission flags 0x0070 is the group and 0x0007 everyone else; the owner's bits are
    // not in the mask.
    EXPECT_EQ(preview.permissions() & 0x0077, 0) << "the file is the user's alone";
    EXPECT_TRUE(preview.permissions() & QFileDevice::ReadOwner);
    EXPECT_EQ(QFileInfo(preview.absolutePath()).permissions() & 0x0077, 0) << "the folder is the user's alone";

    QTest::mouseClick(screen->signButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    ASSERT_FALSE(screen->error()) << screen->error()->toStdString();
    EXPECT_TRUE(screen->saved());
    auto* mark = screen->findChild<QLabel*>(QStringLiteral("agreementSaved"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_TRUE(mark->text().endsWith(QString::fromStdString(l10n->text("COMMON.SUCCESS"))));
    EXPECT_FALSE(screen->signButton()->isEnabled()) << "stored: off until an answer changes";
    // The seeded agreement and the new one. The next line asks the backend for the same count, so
    // a document that is merely shown would not pass.
    EXPECT_EQ(screen->documents().size(), 2u);
    EXPECT_EQ(storedDocuments(), 2u);
    grab(*screen, "agreement-stored.png");

    // The stored PDF holds the answer as typed.
    const auto& newest = screen->documents().front();
    // The newest document stands first. Its bytes are fetched back through the console's own
    // scope, so the check covers what was stored and not what was rendered.
    auto pdf =
        Admin::downloadDocument(*window->findChild<Admin::AdminScreen*>()->workspace()->admin().scope(), "demoschool",
                                newest.id, Admin::agreementAttachments(newest.data).front().value("id").toString());
    ASSERT_TRUE(pdf) << pdf.error().description;
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        QProcess process;
        // The first "-" reads the PDF from standard input and the second writes the text to
        // standard output, so no file is needed.
        process.start("pdftotext", {"-layout", "-enc", "UTF-8", "-", "-"});
        process.write(*pdf);
        // Marks the end of the input; without it pdftotext would keep waiting for more.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        const auto shown = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(shown.contains("<b>& Demoschool")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("2026-01-01"));
    }

    // The other answers are still valid, so a single edit is enough to make the agreement signable
    // again and to clear the saved state.
    type(field("functie"), "Bestuurder");
    EXPECT_TRUE(screen->signButton()->isEnabled()) << "an edited answer may be signed again";
    EXPECT_FALSE(screen->saved());
    EXPECT_FALSE(mark->isVisible()) << "an edit hides the success mark";

    // The screen is closed but not yet destroyed: the preview has to go on closing, not first in
    // the destructor.
    screen->close();
    TestSupport::settle();
    EXPECT_FALSE(QFile::exists(previews.front())) << "no preview file remains after the screen closes";
}

// Two ways to store something unfit are tried: bad answers, which keep the buttons off, and bad
// files, which end in an error. The number of stored documents shows after each import that
// nothing got through.
TEST_F(AgreementWindow, BadAnswersAndRefusedImportsStoreNothing)
{
    auto* screen = openAgreement();
    ASSERT_NE(screen, nullptr);
    type(field("organisatie"), "   ");
    type(field("vertegenwoordiger"), "Bea Bestuur");
    sign(*screen->signaturePad());
    screen->saveDate("ingangsdatum", QDate(2026, 1, 1));
    const struct {
        const char* what;
        const char* element;
        QString answer;
        const char* reason;
    } cases[] = {
        {"a required answer of blanks", "organisatie", "   ", "NATIVE_AGREEMENT.INVALID.REQUIRED"},
        {"a date of 2024-02-30", "ingangsdatum", "2024-02-30", "NATIVE_AGREEMENT.INVALID.DATE"},
        {"2,001 characters", "functie", QString(2001, u'x'), "NATIVE_AGREEMENT.INVALID.TOO_LONG"},
    };
    // Each round begins with a valid organisation, applies one bad answer and ends by putting a
    // good one back, so that the reported fault belongs to the round's own case.
    for (const auto& test : cases) {
        screen->setAnswer("organisatie", "Demoschool");
        screen->setAnswer(test.element, test.answer);
        TestSupport::settle();
        EXPECT_FALSE(screen->signButton()->isEnabled()) << test.what;
        EXPECT_FALSE(screen->previewButton()->isEnabled()) << test.what;
        ASSERT_TRUE(screen->fault()) << test.what;
        EXPECT_EQ(screen->fault()->key, QString::fromUtf8(test.reason)) << test.what;
        // std::string makes this a comparison of the text; two char pointers would be compared by
        // address.
        screen->setAnswer(test.element, test.element == std::string("ingangsdatum") ? "2026-01-01" : "Demoschool");
    }
    grab(*screen, "agreement-refused.png");
    // The last round left a filler in this optional field; an empty answer is valid there.
    screen->setAnswer("functie", "");
    // Called with true, this renders and stores without a click, taking the count from 1 to 2.
    // That is the base for the refused imports that follow.
    screen->renderAgreement(true);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(storedDocuments(), 2u) << "a valid agreement is stored";

    // Writes a file into the test's folder and returns its path. The file is closed by the time
    // the caller has the path, so the import reads all of it.
    const auto written = [&](const char* name, const QByteArray& bytes) {
        const auto path = folder.path() / name;
        QFile file(QString::fromStdString(path.string()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QString::fromStdString(path.string());
    };
    const QByteArray head("%PDF-1.7\n");
    // One file per reason: a right start but one byte over 6 MiB, a good size without the PDF
    // start, and an empty file.
    for (const auto& path : {written("groot.pdf", head + QByteArray(6'291'457 - head.size(), ' ')),
                             written("geen.pdf", QByteArray(2000, 'x')), written("leeg.pdf", QByteArray())}) {
        screen->importAgreement(path);
        ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
        EXPECT_TRUE(screen->error().has_value()) << path.toStdString();
        EXPECT_EQ(storedDocuments(), 2u) << path.toStdString();
    }
    grab(*screen, "agreement-import-refused.png");
    // The right start and a small size are enough for the import. After three refusals it must
    // also clear the error they left.
    screen->importAgreement(written("getekend.pdf", head + QByteArray(3000, ' ') + "\n%%EOF\n"));
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_FALSE(screen->error()) << screen->error()->toStdString();
    EXPECT_EQ(screen->documents().size(), 3u);
}

TEST_F(AgreementWindow, AMissingDefinitionShowsTheErrorAndRetry)
{
    // The first read finds no definition and the second does, so it is the retry that brings the
    // screen to life.
    int reads = 0;
    auto* screen = openAgreement(
        [&]() -> std::optional<std::string> {
            if (++reads == 1) return std::nullopt;
            return R"({"pages": [{"elements": [{"name": "handtekening", "type": "signaturepad", "title": "Handtekening"}]}]})";
        },
        0);
    ASSERT_NE(screen, nullptr);
    // A second wait is needed: openAgreement was told to expect 0 documents, which says nothing
    // about the error having arrived.
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && screen->error().has_value(); }));
    EXPECT_TRUE(screen->documents().empty());
    EXPECT_TRUE(screen->findChild<QLabel*>("agreementError")->isVisible());
    EXPECT_FALSE(screen->signButton()->isEnabled());
    EXPECT_FALSE(screen->previewButton()->isEnabled());
    auto* retry = TestSupport::widgetWithText<QPushButton>(*screen, text("DOCUMENT_PREVIEW.RETRY"));
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isVisible());
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && screen->documents().size() == 1; }));
    EXPECT_FALSE(screen->error());
    EXPECT_FALSE(retry->isVisible());
    ASSERT_NE(screen->signaturePad(), nullptr) << "the definition read again";
    sign(*screen->signaturePad());
    // This definition holds just the pad, so the signature alone makes it valid.
    EXPECT_TRUE(screen->signButton()->isEnabled());
}

// Two required dates share one chooser. They are answered in reverse order, so an answer that
// landed on the first date element, or on the wrong one, would show. The definition is the test's
// own, and the screen keeps its real preview window.
TEST_F(AgreementWindow, EachDateSheetAnswersItsOwnElementAndThePreviewShowsThePDF)
{
    auto* screen = openAgreement([]() -> std::optional<std::string> {
        return R"({"title": "Overeenkomst", "pages": [{"elements": [
            {"name": "ingangsdatum", "type": "text", "inputType": "date", "title": "Ingangsdatum", "isRequired": true},
            {"name": "einddatum", "type": "text", "inputType": "date", "title": "Einddatum", "isRequired": true},
            {"name": "handtekening", "type": "signaturepad", "title": "Handtekening"}]}]})";
    }, 1, false);
    ASSERT_NE(screen, nullptr);
    // Picks a day on the sheet a date button opens and saves it; notes the day the sheet opened on
    // and the sheet's buttons.
    QDate openedOn;
    QStringList sheetButtons;
    // The sheet is modal: the click that opens it does not return until the sheet is closed. The
    // work on the sheet is therefore queued first and runs inside the sheet's own event loop.
    const auto choose = [&](const char* element, QDate day) {
        QTimer::singleShot(0, [this, day, &openedOn, &sheetButtons] {
            auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            // Read before the new day is set, since it is the day the sheet opened on that is
            // checked.
            openedOn = sheet->findChild<QCalendarWidget*>()->selectedDate();
            // The list is shared by the three calls, so it is emptied for each sheet.
            sheetButtons.clear();
            for (auto* button : sheet->findChildren<QPushButton*>()) sheetButtons << button->text();
            sheet->findChild<QCalendarWidget*>()->setSelectedDate(day);
            auto* save = TestSupport::widgetWithText<QPushButton>(*sheet, text("COMMON.SAVE"));
            ASSERT_NE(save, nullptr);
            QTest::mouseClick(save, Qt::LeftButton);
        });
        QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("date:") + element), Qt::LeftButton);
        TestSupport::settle();
    };
    choose("einddatum", QDate(2027, 7, 31));
    EXPECT_EQ(sheetButtons, QStringList{text("COMMON.SAVE")}) << "the sheet's one button is Save";
    choose("ingangsdatum", QDate(2026, 1, 1));
    EXPECT_EQ(openedOn, QDate(2027, 7, 31)) << "the chooser keeps the day last chosen";
    EXPECT_EQ(screen->values().at("einddatum"), "2027-07-31") << "the second date keeps its own answer";
    EXPECT_EQ(screen->values().at("ingangsdatum"), "2026-01-01");
    // The chooser is not set from the element's stored answer when its sheet opens.
    choose("einddatum", QDate(2027, 7, 31));
    // The end date's stored answer is 2027-07-31, but the sheet opens on 2026-01-01, the day
    // chosen last, for the other element.
    EXPECT_EQ(openedOn, QDate(2026, 1, 1));
    sign(*screen->signaturePad());
    ASSERT_TRUE(screen->previewButton()->isEnabled()) << screen->fault().value_or(Admin::AgreementFault{}).key.toStdString();

    QTest::mouseClick(screen->previewButton(), Qt::LeftButton);
    QPdfView* shown = nullptr;
    // The view is looked up anew on each turn, because it exists only after the preview was
    // rendered. A page count of 1 means that the PDF has been loaded, not just that the window is
    // there.
    ASSERT_TRUE(spinUntil([&] {
        shown = screen->findChild<QPdfView*>();
        return !screen->busy() && shown && shown->document() && shown->document()->pageCount() == 1;
    })) << screen->error().value_or("").toStdString();
    auto* preview = shown->window();
    // The preview is a window of its own, although it is found among the screen's children.
    ASSERT_NE(preview, screen);
    EXPECT_TRUE(preview->isVisible());
    ASSERT_EQ(screen->localFiles().size(), 1);
    grab(*preview, "agreement-preview.png", std::chrono::milliseconds(300));
    screen->close();
    TestSupport::settle();
    // The path stays in the list after closing, which lets the test ask whether its file is gone.
    EXPECT_FALSE(QFile::exists(screen->localFiles().front())) << "the preview's file goes with the screen";
}

TEST_F(AgreementWindow, InArabicTheAgreementIsMirrored)
{
    // The language is chosen before the screen is built, so it is laid out from right to left from
    // the start.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openAgreement();
    ASSERT_NE(screen, nullptr);
    type(field("organisatie"), "مدرسة العرض");
    sign(*screen->signaturePad());
    grab(*screen, "agreement-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // Positions are mapped to the screen first, so that the two buttons are compared on the same
    // axis.
    EXPECT_GT(screen->previewButton()->mapTo(screen, QPoint()).x(), screen->signButton()->mapTo(screen, QPoint()).x())
        << "the first button stands on the right";
    EXPECT_EQ(screen->signButton()->text(), text("NATIVE_AGREEMENT.SIGN_SAVE"));
    EXPECT_GT(screen->signaturePad()->pad()->mapTo(screen, QPoint()).x(), screen->width() / 3) << "the pad starts at the right";
}

class SuperBillingWindow : public AgreementWindow {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the account is chosen before any
    // set-up or test body runs.
    SuperBillingWindow() { signInAs(AdminTesting::platformStaff); }
};

// The platform's super administrator sees the record's issues, each marked as a caution.
TEST_F(SuperBillingWindow, TheRecordsIssuesAreMarkedWithTheOutlinedTriangle)
{
    // Written before the screen opens, since the record is read while it loads.
    ASSERT_TRUE(backend().local->firestore()->document("abonnementsgegevens/demoschool").update(
        {{"meldingen", DesktopCore::AnyValue::array({DesktopCore::AnyValue("geen-afspraak")})}}));
    auto* screen = openBilling();
    ASSERT_NE(screen, nullptr);
    // The search is limited to the customer record's panel. The billing test below looks for the
    // same label as a board administrator and must not find it.
    auto* issue = TestSupport::widgetWithText<QLabel>(*screen->crmPanel(), text("NATIVE_BILLING.CRM_ISSUES.GEEN_AFSPRAAK"));
    ASSERT_NE(issue, nullptr) << "the super administrator sees the issue";
    auto* symbol = screen->crmPanel()->findChild<QLabel*>(QStringLiteral("crmIssueSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->accessibleName(), QStringLiteral("exclamationmark.triangle"));
    grab(*screen, "billing-super-issues.png");
}

// A total is written in its currency as the computer's locale writes that currency: the yen has no
// cents in any locale, the euro its sign; without a currency the total is in euros.
TEST_F(AgreementWindow, ATotalIsWrittenInItsOwnCurrency)
{
    auto* screen = openBilling();
    ASSERT_NE(screen, nullptr);
    // Gives the same amount each time and changes the currency alone. A summary without a total
    // becomes an empty text, which fails the check for what must show.
    const auto total = [&](std::optional<const char*> currency) {
        QJsonObject data{{"reference", "Licenties"}, {"total_price_incl_tax", "1815.00"}};
        if (currency) data.insert("currency", QString::fromLatin1(*currency));
        return screen->entrySummary({"sub", data}).total.value_or(QString());
    };
    // "815" and not "1815", because a locale may put a separator after the 1. "00" can appear for
    // the yen only as decimals, as 1815 itself has no two zeros in a row. For the euro the sign
    // must show and the code must not.
    const struct {
        std::optional<const char*> currency;
        const char* shows;
        const char* never;
    } cases[] = {{"JPY", "815", "00"}, {"EUR", "\u20ac", "EUR"}, {std::nullopt, "\u20ac", "EUR"}};
    for (const auto& test : cases) {
        const auto shown = total(test.currency);
        EXPECT_TRUE(shown.contains(QString::fromUtf8(test.shows))) << test.currency.value_or("none") << ": " << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString::fromUtf8(test.never))) << test.currency.value_or("none") << ": " << shown.toStdString();
    }
}

// Walks through the billing screen as a board administrator: the contract panel, the two lists,
// the portal link and an entry's own page. Three portal links are opened in turn, and the growing
// count of opened shows that each click opens exactly one.
TEST_F(AgreementWindow, BillingShowsTheContractTheListsAndOpensThePortal)
{
    // The end date is deliberately written without leading zeros, eight characters instead of ten,
    // and must show as "-" while the start date is good.
    ASSERT_TRUE(backend().local->firestore()->document("abonnementsgegevens/demoschool").update(
        {{"soort", DesktopCore::AnyValue("jaar")}, {"sector", DesktopCore::AnyValue("vo")}, {"startdatum", DesktopCore::AnyValue("2025-08-01")},
         {"einddatum", DesktopCore::AnyValue("2025-8-1")}, {"meldingen", DesktopCore::AnyValue::array({DesktopCore::AnyValue("geen-afspraak")})}}));
    auto* screen = openBilling();
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(screen->error()) << screen->error()->toStdString();
    ASSERT_EQ(screen->subscriptions().size(), 2u);
    ASSERT_EQ(screen->invoices().size(), 1u);
    auto* panel = screen->crmPanel();
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*panel, text("API_PREPAYMENT.SUBSCRIPTION_KIND.JAAR")), nullptr);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*panel, "5"), nullptr) << "the seats";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*panel, "-"), nullptr) << "an end date of eight characters shows as none";
    EXPECT_EQ(TestSupport::widgetWithText<QLabel>(*panel, text("NATIVE_BILLING.CRM_ISSUES.GEEN_AFSPRAAK")), nullptr)
        << "issues are for the platform's super administrator only";
    auto* licences = screen->entryButton("sub-licenties");
    ASSERT_NE(licences, nullptr);
    // The accessible name holds the row's texts on separate lines; the newline shows that the
    // title is the whole first line.
    EXPECT_TRUE(licences->accessibleName().startsWith("Licentie per medewerker\n")) << licences->accessibleName().toStdString();
    EXPECT_TRUE(screen->entryButton("sub-assistent")->accessibleName().endsWith(text("DESKTOP_PLAN_GOAL.STATUS.paused")));
    // The paused mark stands in caption type below the row's title, in the list and on the detail page.
    auto* paused = screen->entryButton("sub-assistent")->findChild<QLabel*>(QStringLiteral("entryPaused"));
    ASSERT_NE(paused, nullptr);
    EXPECT_EQ(paused->text(), text("DESKTOP_PLAN_GOAL.STATUS.paused"));
    // Compared with the screen's own font, so the check holds whatever size the system uses.
    EXPECT_LT(paused->font().pointSizeF(), screen->font().pointSizeF());
    grab(*screen, "billing.png");

    QTest::mouseClick(screen->portalButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->opening() && opened.size() == 1; })) << screen->error().value_or("").toStdString();
    // Opened from the list, the link names the customer and nothing more; from an entry's page it
    // also names the kind and, for a subscription, the id.
    EXPECT_EQ(opened.back(), QUrl("https://billing.korvane.test/portal/klant-demoschool"));

    QTest::mouseClick(licences, Qt::LeftButton);
    TestSupport::settle();
    // The detail is pushed onto the console's navigation, titled with the entry's title.
    auto* detail = consoleScreen->currentScreen();
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->objectName(), QStringLiteral("billingEntryPage"));
    EXPECT_EQ(consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"))->text(), QStringLiteral("Licentie per medewerker"));
    ASSERT_NE(screen->detailPortalButton(), nullptr);
    // The button is reached through the billing screen but stands in the console's window, since
    // that is where the page was pushed.
    EXPECT_EQ(screen->detailPortalButton()->window(), consoleScreen->window());
    // The page's first row is the entry's summary, stacked as its row in the list.
    auto* head = detail->findChild<QWidget*>(QStringLiteral("entrySummary"));
    ASSERT_NE(head, nullptr);
    ASSERT_TRUE(head->isVisible());
    QStringList headTexts;
    for (auto* label : head->findChildren<QLabel*>()) headTexts << label->text();
    QStringList rowTexts;
    for (auto* label : licences->findChildren<QLabel*>()) rowTexts << label->text();
    // Text and order are both compared, so the page's summary and the list row can't drift apart.
    EXPECT_EQ(headTexts, rowTexts) << "the same texts as the list row";
    EXPECT_GE(head->height(), 44);
    grab(*window, "billing-detail.png");
    QTest::mouseClick(screen->detailPortalButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->opening() && opened.size() == 2; }));
    EXPECT_EQ(opened.back(), QUrl("https://billing.korvane.test/portal/klant-demoschool/subscriptions/sub-licenties"));
    // Leaves the first entry's page, so the next one is pushed from the list and
    // detailPortalButton then belongs to that page.
    consoleScreen->backButton()->click();
    TestSupport::settle();
    QTest::mouseClick(screen->entryButton("rf-kwartaal"), Qt::LeftButton);
    TestSupport::settle();
    QTest::mouseClick(screen->detailPortalButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->opening() && opened.size() == 3; }));
    EXPECT_EQ(opened.back(), QUrl("https://billing.korvane.test/portal/klant-demoschool/invoices")) << "a recurring invoice names no id";

    // A reload keeps the lists on screen until the new ones arrive.
    screen->load();
    EXPECT_TRUE(screen->loading());
    EXPECT_EQ(screen->subscriptions().size(), 2u);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
}

// The customer record is kept and drawn as soon as it is read, while the lists are still on their way.
TEST_F(AgreementWindow, TheCustomerRecordShowsBeforeTheListsArrive)
{
    using DesktopCore::AnyValue;
    ASSERT_TRUE(backend().local->firestore()->document("abonnementsgegevens/demoschool").update({{"soort", AnyValue("jaar")}}));
    std::promise<void> release;
    // A shared future can be copied, so the function object that captures it can be copied too.
    const auto released = release.get_future().share();
    bool releasedOnce = false;
    const auto letGo = [&] {
        // set_value throws when it is called twice. The test body and the guard below both call
        // letGo, so only the first call gets through.
        if (!std::exchange(releasedOnce, true)) release.set_value();
    };
    // Stands in for the function that answers with the lists and holds the answer back until the
    // promise is fulfilled. The customer record is read by another way and isn't held up.
    backend().local->functionRegistry().replaceFunction(
        "getSubscriptions", [released](const AnyValue&, const CloudBackend::CallContext&,
                                       const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            released.wait();
            return AnyValue(AnyValue::Map{{"success", AnyValue(true)},
                                          {"data", AnyValue(AnyValue::Map{{"subscriptions", AnyValue::array({})},
                                                                          {"recurringInvoices", AnyValue::array({})}})}});
        });
    // Runs on an early return from a failed assertion as well. It first frees a call that may
    // still be waiting and then puts the real function back, since the backend is shared with the
    // other tests of the suite.
    const auto restore = qScopeGuard([&] {
        letGo();
        CloudBackend::registerBillingFunctions(backend().local);
    });
    auto* model = tenantModel();
    ASSERT_NE(model, nullptr);
    // Built here and not with openBilling, which waits for the lists and would time out while they
    // are held.
    billing = std::make_unique<Admin::NativeBillingView>(*model, demoschool(), *l10n);
    billing->show();
    ASSERT_TRUE(spinUntil([&] { return billing->crmLoaded(); }));
    EXPECT_TRUE(billing->loading()) << "the lists are still on their way";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*billing->crmPanel(), text("API_PREPAYMENT.SUBSCRIPTION_KIND.JAAR")), nullptr)
        << "the record is drawn before the lists arrive";
    letGo();
    ASSERT_TRUE(spinUntil([&] { return !billing->loading(); }));
    EXPECT_TRUE(billing->subscriptions().empty());
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*billing->crmPanel(), text("API_PREPAYMENT.SUBSCRIPTION_KIND.JAAR")), nullptr);
}

// The record is looked up by its "tenant" alone: one without that name, even with a tenant's name
// as its document id, shows the refusal and no fetched-on line.
TEST_F(AgreementWindow, TheFetchedOnLineNamesTheRecordsTenantInCaptionTypeAndARecordWithoutOneIsRefused)
{
    ASSERT_TRUE(backend().local->firestore()->document("abonnementsgegevens/demoschool").update(
        {{"opgehaaldOp", DesktopCore::AnyValue("2025-09-01T08:30:00Z")}}));
    const auto fetchedOn = text("SHARED.CUSTOMERS.CRM_FETCHED_ON");
    // The date's form depends on locale and time zone, so only the text up to the date is
    // compared. For that the tenant must come before the date in the message, which the next line
    // asserts.
    const auto beforeDate = fetchedOn.left(fetchedOn.indexOf(QStringLiteral("{{date}}")));
    ASSERT_TRUE(beforeDate.contains(QStringLiteral("{{tenant}}")));
    const auto refusal = QString::fromStdString(userMessage(Admin::unavailableFailure()));
    // The first record's id, "tenant-demo", differs from its tenant, so a name taken from the id
    // would show. The second has a fitting id but no tenant, and the third has a number where text
    // is needed; both are refused.
    const struct {
        const char* what;
        Admin::NativeTenantRecord tenant;
        std::optional<QString> named;
    } cases[] = {{"a record naming its tenant",
                  {"tenant-demo", {{"tenant", DesktopCore::AnyValue("demoschool")}}},
                  "demoschool"},
                 {"a record without a tenant", {"demoschool", {}}, std::nullopt},
                 {"a tenant that is no text", {"demoschool", {{"tenant", DesktopCore::AnyValue(7)}}}, std::nullopt}};
    for (const auto& c : cases) {
        auto* screen = openBilling(c.tenant);
        ASSERT_NE(screen, nullptr) << c.what;
        auto* line = screen->crmPanel()->findChild<QLabel*>(QStringLiteral("crmFetchedOn"));
        if (!c.named) {
            EXPECT_EQ(line, nullptr) << c.what;
            EXPECT_NE(TestSupport::widgetWithText<QLabel>(*screen->crmPanel(), refusal), nullptr) << c.what;
            continue;
        }
        ASSERT_NE(line, nullptr) << c.what;
        // replace changes the string it is called on, so it works on a copy and beforeDate keeps
        // its placeholder.
        EXPECT_TRUE(line->text().startsWith(QString(beforeDate).replace(QStringLiteral("{{tenant}}"), *c.named)))
            << c.what << ": " << line->text().toStdString();
        // Catches a placeholder left unfilled, the date's included, which the comparison above
        // does not reach.
        EXPECT_FALSE(line->text().contains(QStringLiteral("{{"))) << c.what;
        EXPECT_LT(line->font().pointSizeF(), screen->font().pointSizeF()) << c.what;
        EXPECT_EQ(line->foregroundRole(), QPalette::PlaceholderText) << c.what;
    }
    grab(*billing, "billing-fetched-on.png");
}

// Needs no window, so it stands outside the fixture.
TEST(BillingDates, AStoredDayReadsAsItsUTCDayWhateverTheZone)
{
    const QLocale dutch(QStringLiteral("nl"));
    const QTimeZone amsterdam("Europe/Amsterdam");
    const QTimeZone honolulu("Pacific/Honolulu");
    // In August Amsterdam is two hours ahead of UTC, so 01:00 on the 1st is 23:00 on 31 July.
    // Honolulu is ten hours behind, so 20:00 on the 1st is 06:00 on the 2nd.
    const struct {
        const char* what;
        QDateTime moment;
        QDate day;
    } cases[] = {{"midnight in UTC", QDateTime(QDate(2025, 8, 1), QTime(0, 0), QTimeZone::utc()), QDate(2025, 8, 1)},
                 {"just after midnight in Amsterdam, still the day before in UTC", QDateTime(QDate(2025, 8, 1), QTime(1, 0), amsterdam),
                  QDate(2025, 7, 31)},
                 {"late evening in Honolulu, already the next day in UTC", QDateTime(QDate(2025, 8, 1), QTime(20, 0), honolulu),
                  QDate(2025, 8, 2)}};
    // The expected text is made with the same locale and format, so the test depends on the day
    // and not on how Dutch dates are written.
    for (const auto& c : cases)
        EXPECT_EQ(Admin::utcDateText(c.moment, dutch), dutch.toString(c.day, QLocale::ShortFormat)) << c.what;
}

TEST_F(AgreementWindow, InArabicBillingIsMirrored)
{
    language->choose("ar");
    auto* screen = openBilling();
    ASSERT_NE(screen, nullptr);
    // With the lists filled, the picture and the positions below are those of a complete screen.
    ASSERT_EQ(screen->subscriptions().size(), 2u);
    grab(*screen, "billing-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    EXPECT_GT(screen->portalButton()->mapTo(screen, QPoint()).x(), screen->width() / 2) << "the first button stands on the right";
}

} // namespace
} // namespace Korvane
