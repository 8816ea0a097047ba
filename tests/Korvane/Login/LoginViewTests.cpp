/*
 * Drives the sign-in screen through its real widgets, against a session whose services come from a
 * local backend seeded in SetUp. A test usually calls show(), which creates and starts the session
 * and then builds the view; after that it finds widgets by object name, clicks or types, and reads
 * the outcome from the view, the session phase or the stored defaults. Browser launches are
 * intercepted: the address lands in opened_, and browserOpens_ decides whether the launch counts
 * as successful. Sign-in and tenant loading finish through the event loop, so tests wait on a
 * condition before they check the result.
 */
#include "Korvane/Login/LoginView.h"

#include "Korvane/App/RootView.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/BackendServer.h"
#include "DesktopCore/HttpClient.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Korvane::DesktopSession;
using Korvane::LoginView;
using Korvane::NativeBrand;
using Phase = DesktopSession::Phase;

using TestSupport::application;

// The three environments differ on purpose: vonk offers e-mail sign-in, berg does not, and default
// is the admin environment, which the list leaves out. The one user belongs to vonk. Counts,
// titles and the sign-in tests depend on these values.
constexpr std::string_view seed = R"({
  "tenants": [
    {"tenant": "vonk", "tenantId": "vonk-id", "titel": "Het Vonk College", "emailWachtwoord": true},
    {"tenant": "berg", "tenantId": "berg-id", "titel": "Bergschool"},
    {"tenant": "default", "tenantId": "default", "titel": "Admin Omgeving", "emailWachtwoord": true}
  ],
  "users": [{"email": "docent@vonk.test", "password": "geheim-123", "tenantId": "vonk-id"}]
})";

// The names of the widgets of a kind that are on screen inside `parent`.
template <typename T> std::vector<std::string> shownIn(const QWidget* parent)
{
    // The search covers nested children too, and isVisible() is true only when the ancestors are
    // shown as well, so the window must be on screen first. A visible widget without an object
    // name adds an empty string, which makes an exact comparison with the expected names fail.
    std::vector<std::string> names;
    for (const auto* widget : parent->findChildren<T*>())
        if (widget->isVisible()) names.push_back(widget->objectName().toStdString());
    return names;
}

// The sign-in screen over a real session, whose tenant list and sign-in come from korvane-backend.
class LoginViewTest : public testing::Test {
protected:
    // The order matters: the seed is applied before the server starts, so the first request
    // already finds the tenants. A failed ASSERT leaves SetUp early, and GoogleTest then skips the
    // test body, so tests may rely on these members being set.
    void SetUp() override
    {
        application();
        auto local = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(local);
        TestSupport::TemporaryFolder seedFolder("korvane-login-seed");
        // The stream is a temporary, so it is flushed and closed at the end of this statement.
        // With a named stream the text could still sit in its buffer when applySeedFile reads the
        // file.
        std::ofstream(seedFolder / "seed.json") << seed;
        ASSERT_TRUE(CloudBackend::applySeedFile(**local, seedFolder / "seed.json"));
        auto server = CloudBackend::BackendServer::start(*local);
        ASSERT_TRUE(server);
        server_ = std::move(*server);
        backend_ = *local;

        // The defaults live in this fixture's own folder, and GoogleTest builds a new fixture for
        // each test, so an environment remembered in one test does not show up in the next.
        defaults_ = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
        auto language = std::make_shared<Korvane::TranslationLanguage>(
            defaults_, std::make_shared<Korvane::CoreLanguagePlatform>(), Korvane::TranslationCatalogs::shared());
        l10n_ = std::make_unique<Korvane::L10n>(language);
    }

    // Kept apart from SetUp so that a test can prepare the defaults first, or hand the unstarted
    // session to a RootView instead of going through show().
    void makeSession()
    {
        DesktopSession::Services services;
        services.auth = backend_->auth();
        // The lambda holds its own shared pointer to the backend. A request without a name falls
        // back to "(default)".
        services.databases = [backend = backend_](std::optional<std::string> name) {
            return backend->firestore(name.value_or("(default)"));
        };
        services.functions = backend_->functions("europe-west1");
        services.http = std::make_shared<DesktopCore::HttpClient>();
        services.defaults = defaults_;
        services.clock = DesktopCore::SystemClock::shared();
        // Stands in for the system browser. It reads browserOpens_ at the moment of the call, so a
        // test may change the flag after the session exists. It captures the fixture itself, so
        // the session must not outlive the fixture.
        services.openBrowser = [this](const QUrl& url) {
            opened_.append(url);
            return browserOpens_;
        };
        services.tenantListURL = server_->functionsBase() + "/korvane-local/europe-west1/listPublicLoginTenants?env=production";
        services.webOrigin = server_->address();
        services.edition = NativeBrand::school;
        session_ = std::make_unique<DesktopSession>(std::move(services));
    }

    // A started session showing the sign-in screen.
    LoginView& show(NativeBrand brand = NativeBrand::school)
    {
        // A session that already exists is reused. A test that wants a new one resets session_
        // first, as the cancel test does for each case.
        if (!session_) makeSession();
        bool started = false;
        session_->start([&] { started = true; });
        // The view is built only after the start callback has run, so tests can read
        // loginTenants() as soon as show() returns.
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return started; }));
        view_ = std::make_unique<LoginView>(*session_, *l10n_, defaults_, brand);
        // A fixed size keeps the geometry checks repeatable; the browser wait test, for one,
        // compares a label with a third of this width, which is 426 pixels.
        view_->resize(1280, 820);
        view_->show();
        return *view_;
    }

    // Works only after show(), since it searches view_. It returns null when no child has both
    // this type and this name, so the object names in the view are part of what these tests rely
    // on.
    template <typename T> T* find(const char* name) { return view_->findChild<T*>(QString::fromLatin1(name)); }
    // Looks the key up in the current language, so an expected text follows chooseLanguage() just
    // as the screen should.
    QString text(const char* key) { return QString::fromStdString(l10n_->text(key)); }

    // Members are destroyed in reverse order, and the declarations rely on that: the view goes
    // before the session and the translations it refers to, and the folder goes last, after the
    // defaults stored in it.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<CloudBackend::LocalBackend> backend_;
    std::unique_ptr<CloudBackend::BackendServer> server_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    std::unique_ptr<Korvane::L10n> l10n_;
    std::unique_ptr<DesktopSession> session_;
    std::unique_ptr<LoginView> view_;
    QList<QUrl> opened_;
    // Whether the system opens the browser address.
    bool browserOpens_ = true;
};

TEST_F(LoginViewTest, WithoutAnEnvironmentTheBrowserButtonSignsInWithoutATenant)
{
    auto& view = show();
    EXPECT_EQ(find<QLabel>("heading")->text(), text("LOGIN.CHOOSE_ENVIRONMENT"));
    EXPECT_FALSE(find<QPushButton>("loginWithEmail")->isVisible());
    // The admin environment is offered in the toolbar after the language menu, never in the list.
    EXPECT_TRUE(find<QToolButton>("adminEnvironment")->isVisible());
    EXPECT_LT(find<QToolButton>("languageMenu")->x(), find<QToolButton>("adminEnvironment")->x());
    // Three environments are seeded; without the admin one, two remain.
    EXPECT_EQ(find<QListWidget>("tenantList")->count(), 2);

    find<QPushButton>("loginWithBrowser")->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !opened_.isEmpty(); }));
    EXPECT_EQ(session_->phase(), Phase::waitingForBrowser);
    // What the wait says reads in full: every line of it fits its label.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto* wait = find<QLabel>("browserWaitText");
    ASSERT_NE(wait, nullptr);
    ASSERT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->text(), text("LOGIN.DESKTOP.CONTINUE_IN_BROWSER"));
    // heightForWidth() includes the label's margins while contentsRect() does not, so the margins
    // are taken off before the two are compared.
    EXPECT_GE(wait->contentsRect().height(), wait->heightForWidth(wait->width()) - wait->contentsMargins().top() - wait->contentsMargins().bottom())
        << "the text is cut off below";
    // A short sentence needs only its own one-line width; a longer one must get at least a third
    // of the window. Without this check, a very narrow but tall label would still pass the height
    // check above.
    EXPECT_GE(wait->width(), std::min(wait->fontMetrics().horizontalAdvance(wait->text()), view.width() / 3))
        << "nor squeezed into a narrow column";
    view.grab().save(QDir::temp().filePath(QStringLiteral("login-browser-wait.png")));
    EXPECT_FALSE(view.selected());
    EXPECT_FALSE(opened_.front().toString().contains(QStringLiteral("tenant=")));
    // The wait holds its spinner, its sentence and the cancel button, and nothing else.
    auto* card = find<QWidget>("card");
    EXPECT_EQ(shownIn<QProgressBar>(card).size(), 1);
    // Comparing the whole list also catches an extra visible label, which a check on
    // browserWaitText alone would miss.
    EXPECT_EQ(shownIn<QLabel>(card), std::vector<std::string>{"browserWaitText"});
    EXPECT_EQ(shownIn<QAbstractButton>(card), std::vector<std::string>{"cancel"});
    EXPECT_TRUE(shownIn<QLineEdit>(card).empty());
    EXPECT_EQ(find<QPushButton>("cancel")->text(), text("LOGIN.CANCEL"));
    view.grab().toImage().save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-login-browser-wait.png").string()));

    // Cancelling ends the wait and brings the form back.
    find<QPushButton>("cancel")->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return session_->phase() == Phase::signedOut; }));
    EXPECT_TRUE(find<QPushButton>("loginWithBrowser")->isVisible());
}

// Cancel and Escape end the wait, whether a browser attempt stands behind it or the phase alone says
// so; either way the next browser sign-in starts.
TEST_F(LoginViewTest, CancellingEndsTheBrowserWait)
{
    // The two flags span four combinations: attempt says whether a real browser sign-in was
    // started or only the phase was set, and escape says whether the key or the button ends it.
    struct Case {
        const char* name;
        bool attempt;
        bool escape;
    };
    const Case cases[] = {
        {"cancel button during an attempt", true, false},
        {"Escape during an attempt", true, true},
        {"cancel button on a wait set from outside", false, false},
        {"Escape on a wait set from outside", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The view holds a reference to the session, so it has to go first. Resetting the session
        // then makes show() build a new one, and no phase or error carries over from the previous
        // case.
        view_.reset();
        session_.reset();
        // Emptied so that the wait below sees this case's address and not one left by the case
        // before.
        opened_.clear();
        auto& view = show();
        if (c.attempt) {
            find<QPushButton>("loginWithBrowser")->click();
            ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !opened_.isEmpty(); }));
        } else {
            // Only the phase changes here: no address is opened, so cancelling has to work without
            // an attempt to end.
            session_->setPhase(Phase::waitingForBrowser);
        }
        ASSERT_EQ(session_->phase(), Phase::waitingForBrowser);
        ASSERT_TRUE(find<QPushButton>("cancel")->isVisible());

        if (c.escape) {
            view.activateWindow();
            // Qt matches shortcuts only in the active window, so an Escape sent before activation
            // could go unheard.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
            QTest::keyClick(&view, Qt::Key_Escape);
        } else {
            find<QPushButton>("cancel")->click();
        }
        // Checked without processing events in between: cancelling has to take effect within the
        // click or key press itself.
        EXPECT_EQ(session_->phase(), Phase::signedOut);
        EXPECT_FALSE(session_->browser().isWaiting());
        EXPECT_FALSE(session_->errorMessage()) << "a cancel is no failure";
        ASSERT_TRUE(find<QPushButton>("loginWithBrowser")->isVisible());

        // The count is 1 after a real attempt and 0 when only the phase was set, so growth is
        // measured from here instead of against a fixed number.
        const auto before = opened_.size();
        find<QPushButton>("loginWithBrowser")->click();
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return opened_.size() > before; }))
            << "the next attempt starts";
        // Ends the attempt just started, so that none is pending when the next case destroys the
        // session.
        session_->browser().cancel();
    }
}

// A keyboard user moves through the results and chooses one with Enter; moving alone chooses nothing.
TEST_F(LoginViewTest, EnterOnAResultChoosesIt)
{
    auto& view = show();
    auto* list = find<QListWidget>("tenantList");
    ASSERT_GE(list->count(), 2);
    list->setFocus();
    // Starting at row 0, the Down key lands on row 1, which is why the list must hold at least two
    // results.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_FALSE(view.selected()) << "moving through the results chooses nothing";
    // Copied before Enter is pressed, so the comparison does not depend on what the list holds
    // after the choice.
    const auto chosen = list->currentItem()->text().toStdString();
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(view.selected());
    EXPECT_EQ(view.selected()->titel, chosen);
}

TEST_F(LoginViewTest, ChoosingAnEnvironmentOffersItsSignInMethods)
{
    auto& view = show();
    find<QLineEdit>("search")->setText(QStringLiteral("berg"));
    // Emitting the signal runs its connected slots directly, with no need for keyboard focus. Of
    // the seeded titles in the list only Bergschool holds "berg", so Enter has a single result to
    // choose.
    find<QLineEdit>("search")->returnPressed();
    ASSERT_TRUE(view.selected());
    EXPECT_EQ(view.selected()->tenant, "berg");
    EXPECT_EQ(find<QLabel>("heading")->text(), text("LOGIN.LOGIN_WITH_SCHOOL_ACCOUNT"));
    // No e-mail and password for an environment that does not offer it.
    EXPECT_FALSE(find<QPushButton>("loginWithEmail")->isVisible());
    // The chosen environment's building, and the admin environment's shield, stand in the accent colour.
    const auto accentPixels = [&] {
        // Looked up and rendered again on each call, so the count after the language change
        // describes the symbol shown at that moment.
        auto* symbol = find<QLabel>("selectedTenantSymbol");
        const QImage image = symbol->pixmap().toImage();
        const QColor accent = symbol->palette().color(QPalette::Highlight);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Counts nearly opaque pixels close to the accent, leaving out the faint ones on
                // smoothed edges. The limit is strict: for an accent channel of 100, values from
                // 61 to 139 pass.
                if (pixel.alpha() > 200 && std::abs(pixel.red() - accent.red()) < 40 && std::abs(pixel.green() - accent.green()) < 40 &&
                    std::abs(pixel.blue() - accent.blue()) < 40)
                    ++count;
            }
        return count;
    };
    EXPECT_GT(accentPixels(), 10);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    view.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-login-chosen.png").string()));
    // In another language the chosen row keeps its symbol and the texts follow at once.
    view.chooseLanguage(QStringLiteral("de"));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(find<QLabel>("heading")->text(), text("LOGIN.LOGIN_WITH_SCHOOL_ACCOUNT"));
    // The check above compares with a text in the current language, so it would also pass if the
    // language had never changed. This one proves that it did.
    EXPECT_NE(find<QLabel>("heading")->text(), QStringLiteral("Log in met je schoolaccount")) << "no longer Dutch";
    EXPECT_GT(accentPixels(), 10);
    view.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-login-chosen-de.png").string()));
    view.chooseLanguage(QStringLiteral("nl"));

    find<QToolButton>("clearTenant")->click();
    EXPECT_FALSE(view.selected());
    EXPECT_TRUE(find<QLineEdit>("search")->text().isEmpty());
    EXPECT_EQ(find<QLabel>("heading")->text(), text("LOGIN.CHOOSE_ENVIRONMENT"));

    // The last tenant here is vonk although the seed names it first: the session's order is not
    // the seed's, and Het Vonk College comes after Bergschool.
    view.selectTenant(session_->loginTenants().back());
    EXPECT_EQ(view.selected()->tenant, "vonk");
    EXPECT_TRUE(find<QPushButton>("loginWithEmail")->isVisible());
}

TEST_F(LoginViewTest, TheAdminEnvironmentOpensThePasswordFormWithABrowserLink)
{
    auto& view = show();
    find<QToolButton>("adminEnvironment")->click();
    ASSERT_TRUE(view.selected());
    EXPECT_TRUE(view.selected()->isAdminEnvironment());
    EXPECT_TRUE(find<QLineEdit>("email")->isVisible());
    // One button serves two purposes. In the admin environment the password form is the first
    // step, so the button offers the browser instead of a way back.
    EXPECT_EQ(find<QPushButton>("backOrBrowser")->text(), text("LOGIN.DESKTOP.LOGIN_WITH_BROWSER"));
    // Each field carries its title itself; no line above repeats it.
    for (const auto* label : view.findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        EXPECT_TRUE(label->text() != text("LOGIN.EMAIL") && label->text() != text("LOGIN.PASSWORD"))
            << label->text().toStdString();
    }
    EXPECT_EQ(find<QLineEdit>("email")->placeholderText(), text("LOGIN.EMAIL"));
    EXPECT_EQ(find<QLineEdit>("password")->placeholderText(), text("LOGIN.PASSWORD"));
    // The links row is in the callout size.
    for (const char* link : {"backOrBrowser", "forgotPassword"})
        EXPECT_DOUBLE_EQ(find<QPushButton>(link)->font().pointSizeF(), Korvane::calloutFont(view.font()).pointSizeF())
            << link;
}

// Walks one form from empty to signed in: too short a password first, then lengths counted in
// visible characters, then the real password. The e-mail field keeps its value throughout.
TEST_F(LoginViewTest, APasswordSignInNeedsSixCharactersAndClearsThePassword)
{
    auto& view = show();
    view.selectTenant(session_->loginTenants().back());
    find<QPushButton>("loginWithEmail")->click();
    auto* email = find<QLineEdit>("email");
    auto* password = find<QLineEdit>("password");
    auto* signIn = find<QPushButton>("signIn");
    EXPECT_FALSE(find<QPushButton>("forgotPassword")->isEnabled());

    email->setText(QStringLiteral("docent@vonk.test"));
    password->setText(QStringLiteral("geheim"));
    // Setting the text leaves the cursor at the end, so this removes the last letter: six
    // characters become five, one below the minimum.
    password->backspace();
    EXPECT_FALSE(signIn->isEnabled());
    // Return with a too-short password does nothing and keeps it.
    password->returnPressed();
    EXPECT_EQ(password->text(), QStringLiteral("gehei"));
    EXPECT_EQ(session_->phase(), Phase::signedOut);
    // Characters as a person sees them, not UTF-16 units.
    const struct {
        QString password;
        bool enough;
    } lengths[] = {
        {QStringLiteral("\U0001F511\U0001F511\U0001F511"), false}, // three emoji, six units
        {QStringLiteral("e\u0301e\u0301e\u0301"), false},          // three accented letters, six units
        {QStringLiteral("\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511"), true}, // six emoji
        {QStringLiteral("g\u00e9heim"), true},
    };
    for (const auto& length : lengths) {
        password->setText(length.password);
        EXPECT_EQ(signIn->isEnabled(), length.enough) << length.password.toStdString();
        // Return on a long enough password would start a real sign-in, so only the short ones go
        // on to the checks below.
        if (length.enough) continue;
        password->returnPressed();
        EXPECT_EQ(password->text().toStdString(), length.password.toStdString());
        EXPECT_EQ(session_->phase(), Phase::signedOut);
    }

    password->setText(QStringLiteral("geheim-123"));
    EXPECT_TRUE(signIn->isEnabled());
    EXPECT_TRUE(find<QPushButton>("forgotPassword")->isEnabled());
    signIn->click();
    // The field is emptied by the click itself, before the backend has answered; the e-mail
    // address stays.
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(email->text(), QStringLiteral("docent@vonk.test"));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return session_->phase() != Phase::signingIn; }));
    // The remembered environment is the one signed in to.
    EXPECT_EQ(defaults_->string("velmora:last-login-tenant"), "vonk");
}

TEST_F(LoginViewTest, AFailedSignInShowsItsWholeMessageAndGivesTheFieldItsFocusBack)
{
    auto& view = show();
    view.selectTenant(session_->loginTenants().back());
    find<QPushButton>("loginWithEmail")->click();
    auto* password = find<QLineEdit>("password");
    find<QLineEdit>("email")->setText(QStringLiteral("docent@vonk.test"));
    password->setText(QStringLiteral("verkeerd-wachtwoord"));
    find<QPushButton>("signIn")->click();
    // The phase is signedOut before a sign-in as well, so the phase alone does not show that this
    // one has failed; the error message does.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return session_->phase() == Phase::signedOut && session_->errorMessage(); }));
    QApplication::processEvents();

    // The person types the password again at once.
    EXPECT_EQ(view.focusWidget(), password);
    EXPECT_TRUE(view.isEnabled());

    // A message of more than one line is shown whole, wrapped under the card.
    auto* error = find<QLabel>("errorMessage");
    EXPECT_DOUBLE_EQ(error->font().pointSizeF(), Korvane::calloutFont(view.font()).pointSizeF()) << "the callout size";
    // Each call to fail() replaces the message on screen, so the layout is checked for two texts
    // in turn. The label still shows the one for 17995 when the line count is checked after the
    // loop.
    for (const std::int64_t code : {17009, 17995}) {
        session_->fail(Korvane::ErrorInfo{"auth", code, ""});
        QApplication::processEvents();
        ASSERT_TRUE(error->isVisible()) << code;
        EXPECT_EQ(error->text(), QString::fromStdString(*session_->errorMessage())) << code << ": the message alone, no glyph before it";
        EXPECT_GE(find<QWidget>("errorLine")->width(), find<QWidget>("card")->width()) << code << ": as wide as the card";
        EXPECT_GE(error->height(), error->heightForWidth(error->width())) << code << ": every line of the message is shown";
    }
    EXPECT_GT(error->heightForWidth(error->width()), error->fontMetrics().height()) << "the long message takes more than one line";
    // The card keeps its own height: the button stays whole above the message.
    QTest::qWait(50);
    auto* card = find<QWidget>("card");
    auto* signIn = find<QPushButton>("signIn");
    // Maps the button's bottom edge into the card's coordinates; a value above the card's height
    // would mean that the card clips it.
    EXPECT_LE(signIn->mapTo(card, QPoint(0, signIn->height())).y(), card->height()) << "the button is not cut off";
    // Both points are mapped to the view, since positions in different parents cannot be compared
    // directly. The message has to start at or below the card's bottom edge.
    EXPECT_GE(error->mapTo(&view, QPoint()).y(), card->mapTo(&view, QPoint(0, card->height())).y());
    const auto image = view.grab().toImage();
    image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-login-error.png").string()));
    // The warning symbol stands before the text, drawn in the message's red.
    auto* symbol = find<QLabel>("errorSymbol");
    ASSERT_TRUE(symbol->isVisible());
    EXPECT_LT(symbol->mapTo(&view, QPoint()).x(), error->mapTo(&view, QPoint()).x());
    const auto drawn = symbol->grab().toImage();
    int red = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor colour = drawn.pixelColor(x, y);
            // Counts clearly red pixels: strong in red and weak in both green and blue, so neither
            // a grey nor a white background adds to the count.
            if (colour.alpha() > 128 && colour.red() > 150 && colour.green() < 100 && colour.blue() < 100) ++red;
        }
    EXPECT_GT(red, 20) << "a red warning symbol";
}

TEST_F(LoginViewTest, ABrowserThatCannotBeOpenedEndsTheAttemptAsExpired)
{
    // Makes openBrowser return false. The address is still recorded, so the outcome is read from
    // the phase and the error message, not from opened_.
    browserOpens_ = false;
    show();
    find<QPushButton>("loginWithBrowser")->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return session_->phase() == Phase::signedOut && session_->errorMessage(); }));
    QApplication::processEvents();
    auto* error = find<QLabel>("errorMessage");
    ASSERT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains(text("LOGIN.DESKTOP.ERRORS.EXPIRED"))) << error->text().toStdString();
    EXPECT_TRUE(find<QPushButton>("loginWithBrowser")->isVisible()) << "the person can try again";
    const auto image = view_->grab().toImage();
    image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-login-browser-failed.png").string()));
}

TEST_F(LoginViewTest, TheRememberedEnvironmentIsChosenAgain)
{
    // Stored before show() builds the view. Nothing is clicked afterwards, so the selection can
    // come only from this value.
    ASSERT_TRUE(defaults_->set("velmora:last-login-tenant", DesktopCore::JSONValue("vonk")));
    auto& view = show();
    ASSERT_TRUE(view.selected());
    EXPECT_EQ(view.selected()->tenant, "vonk");
}

TEST_F(LoginViewTest, TheRootViewShowsTheSignInScreenOnceTheSessionHasStarted)
{
    makeSession();
    // Built directly instead of through show(), which would start the session and hide the
    // progress state. As a local it is destroyed before the fixture's session, to which it holds a
    // reference.
    Korvane::RootView root(*session_, nullptr, *l10n_, defaults_, NativeBrand::school);
    EXPECT_EQ(root.content(), Korvane::RootView::Content::progress);
    // Showing the root view starts the session.
    root.show();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return root.content() == Korvane::RootView::Content::login; }));
    EXPECT_EQ(session_->phase(), Phase::signedOut);
    EXPECT_NE(root.loginView(), nullptr);
}

} // namespace
