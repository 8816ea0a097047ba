// How the sign-in screen's card, environment chooser, forms and language choice are built and act.

#include "Korvane/Login/LoginView.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Login/BrandBackdrop.h"
#include "Korvane/Login/BrandLogo.h"
#include "Korvane/Login/TenantSearch.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Widgets/SteadyShadow.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopCore/TextMeasures.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Builds the whole sign-in screen once, then shows, hides and relabels its parts as things change.
// What is visible follows from the session's phase, tenants and error message together with the
// view's own selected_, showsPassword_ and resetSent_. User actions change that state or call the
// session, and render, which ends in renderEnvironment, brings the widgets into line with it.
// Fixed texts come from retranslate, while texts that depend on the state are set during
// rendering. The widgets must therefore exist before the first retranslate or render.
constexpr int cardWidth = 420;
// An upper limit that includes the column's own margins: 520 less 40 on each side leaves 440,
// enough for the 420-wide card.
constexpr int columnWidth = 520;
constexpr int errorSymbolSize = 14;
constexpr int errorSymbolSpacing = 6;
// 420 - 14 - 6 = 400, so symbol, gap and text together are exactly as wide as the card.
constexpr int errorTextWidth = cardWidth - errorSymbolSize - errorSymbolSpacing;

// Counted in characters as a person sees them, so three emoji are three, not six UTF-16 units.
bool hasEnoughCharacters(const QString& password)
{
    return DesktopCore::graphemeCount(utf8(password)) >= static_cast<std::size_t>(LoginView::minimumPasswordLength);
}

// The card: a rounded panel with a hairline edge and a soft shadow.
class CardFrame : public QWidget {
public:
    // The widget takes ownership of the shadow effect. The width is fixed here, while the height
    // follows from the card's contents.
    explicit CardFrame(QWidget* parent) : QWidget(parent)
    {
        setGraphicsEffect(new SteadyShadow(QColor(0, 0, 0, 20), 36, QPointF(0, 8), this));
        setFixedWidth(cardWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A one-pixel pen is centred on its path, so the path is pulled in by half a pixel. On the
        // bare rectangle, the outer half of the line would fall outside the widget and be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        auto fill = palette().color(QPalette::Base);
        // Slightly translucent, so a little of the gradient behind the card shows through.
        fill.setAlphaF(0.92F);
        painter.fillPath(path, fill);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(path);
    }
};

// A rounded, lightly filled row.
class SelectedRow : public QWidget {
public:
    explicit SelectedRow(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 7, 7);
        auto fill = palette().color(QPalette::Mid);
        fill.setAlphaF(0.25F);
        painter.fillPath(path, fill);
    }
};

// A push button that looks like a link but keeps a button's keyboard handling and its clicked
// signal. The style sheet names palette roles instead of fixed colours, and a disabled link takes
// the mid colour.
QPushButton* linkButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(link); padding: 2px; }"
                                         "QPushButton:disabled { color: palette(mid); }"));
    return button;
}

QPushButton* prominentButton(QWidget* parent)
{
    // The qualified name is needed: unqualified lookup would stop at this one-argument function
    // and never reach the two-argument one in Korvane. The text is left empty because retranslate
    // fills it in.
    return Korvane::prominentButton(QString(), parent);
}

// Muted, wrapping text for captions and hints. The scale multiplies the inherited point size, so
// 0.85 turns 10 points into 8.5, and 1.0 leaves the font untouched.
QLabel* secondaryLabel(QWidget* parent, qreal scale = 1.0)
{
    auto* label = new QLabel(parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (scale != 1.0) {
        auto font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    label->setWordWrap(true);
    return label;
}

} // namespace

LoginView::LoginView(DesktopSession& session, L10n& l10n, std::shared_ptr<DesktopCore::UserDefaults> defaults,
                     NativeBrand brand, QWidget* parent)
    : QWidget(parent), session_(session), l10n_(l10n), defaults_(std::move(defaults)), brand_(brand)
{
    // Everything after this touches the widgets, so they have to be built first.
    build();
    connect(&session_, &DesktopSession::phaseChanged, this, &LoginView::render);
    connect(&session_, &DesktopSession::errorMessageChanged, this, &LoginView::render);
    connect(&session_, &DesktopSession::tenantsFailedChanged, this, &LoginView::render);
    connect(&session_, &DesktopSession::tenantsChanged, this, [this] {
        const auto count = session_.tenants().size();
        // Only a change in the number of tenants tries the remembered one again. A reload that
        // brings the same number leaves a selection the user has cleared alone. Before the first
        // show nothing is restored here, as showEvent does that.
        const bool countChanged = count != tenantCount_;
        tenantCount_ = count;
        if (appeared_ && countChanged) restoreLastTenant();
        render();
    });
    connect(&l10n_, &L10n::changed, this, [this] {
        // Both calls are needed: the heading, the back link and the administrators' row title get
        // their text during rendering, not in retranslate.
        retranslate();
        render();
    });
    // Tenants that were loaded before this view existed are not counted as a change later on.
    tenantCount_ = session_.tenants().size();
    retranslate();
    render();
}

LoginView::~LoginView()
{
    *alive_ = false;
}

QString LoginView::text(const char* key) const
{
    return QString::fromStdString(l10n_.text(key));
}

void LoginView::build()
{
    setObjectName(QStringLiteral("LoginView"));
    backdrop_ = new BrandBackdrop(brand_, this);
    // The backdrop is in no layout. It stays beneath its siblings and gets its size from
    // resizeEvent.
    backdrop_->lower();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 0);
    toolbar->addStretch();
    outer->addLayout(toolbar);
    languageButton_ = new QToolButton(this);
    languageButton_->setObjectName(QStringLiteral("languageMenu"));
    languageButton_->setIcon(symbolIcon("globe"));
    languageButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Opens the menu on a plain click; a tool button's default mode waits for the button to be
    // held down.
    languageButton_->setPopupMode(QToolButton::InstantPopup);
    languageButton_->setAutoRaise(true);
    // QToolButton::setMenu takes no ownership, so the button is made the menu's parent to have it
    // deleted in time.
    auto* menu = new QMenu(languageButton_);
    languages_ = new QActionGroup(menu);
    languages_->setExclusive(true);
    for (const auto& language : TranslationLanguage::supported) {
        auto* action = menu->addAction(qt(language.nativeName));
        action->setCheckable(true);
        // The action carries the language code, which chooseLanguage passes on and retranslate
        // compares to place the tick.
        action->setData(qt(language.code));
        languages_->addAction(action);
    }
    // triggered follows a choice in the menu but not setChecked, so the ticks set by retranslate
    // do not choose a language again.
    connect(languages_, &QActionGroup::triggered, this,
            [this](QAction* action) { chooseLanguage(action->data().toString()); });
    languageButton_->setMenu(menu);
    adminButton_ = new QToolButton(this);
    adminButton_->setObjectName(QStringLiteral("adminEnvironment"));
    adminButton_->setIcon(symbolIcon("lock.shield"));
    adminButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    adminButton_->setAutoRaise(true);
    connect(adminButton_, &QToolButton::clicked, this, &LoginView::showAdminEnvironment);
    toolbar->addWidget(languageButton_);
    toolbar->addWidget(adminButton_);

    auto* centre = new QHBoxLayout;
    outer->addStretch();
    outer->addLayout(centre);
    outer->addStretch();
    auto* column = new QWidget(this);
    column->setMaximumWidth(columnWidth);
    centre->addStretch();
    centre->addWidget(column);
    centre->addStretch();

    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(22);
    auto* logo = new BrandLogo(brand_, 76, column);
    logo->setObjectName(QStringLiteral("BrandLogo"));
    stack->addWidget(logo, 0, Qt::AlignHCenter);
    heading_ = new QLabel(column);
    heading_->setObjectName(QStringLiteral("heading"));
    heading_->setAlignment(Qt::AlignHCenter);
    heading_->setWordWrap(true);
    auto headingFont = heading_->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.55);
    headingFont.setWeight(QFont::DemiBold);
    heading_->setFont(headingFont);
    stack->addWidget(heading_);
    // Creates card_, so it must run before the next line adds it. The card starts as a child of
    // the view, and the layout then moves it into the column.
    buildCard();
    stack->addWidget(card_, 0, Qt::AlignHCenter);
    // The session's message: the warning symbol before its lines, in red, as wide as the card.
    errorLine_ = new QWidget(column);
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    errorLine_->setFixedWidth(cardWidth);
    Appearance::showInTone(errorLine_, Appearance::Tone::error);
    auto* errorRow = new QHBoxLayout(errorLine_);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(errorSymbolSpacing);
    auto* symbol = new QLabel(errorLine_);
    symbol->setObjectName(QStringLiteral("errorSymbol"));
    showSymbol(symbol, "exclamationmark.triangle.fill", errorSymbolSize);
    errorRow->addWidget(symbol, 0, Qt::AlignTop);
    error_ = new QLabel(errorLine_);
    error_->setObjectName(QStringLiteral("errorMessage"));
    error_->setWordWrap(true);
    error_->setFont(calloutFont(error_->font()));
    // As high as its lines: the centring layout would otherwise give the label its one-line hint and
    // cut the sentence after a few words.
    error_->setFixedWidth(errorTextWidth);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorRow->addWidget(error_, 1, Qt::AlignTop);
    stack->addWidget(errorLine_, 0, Qt::AlignHCenter);

    // Works wherever the focus is in the window. render keeps it enabled only while the browser is
    // awaited, which leaves Escape free at other times.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape_, &QShortcut::activated, this, &LoginView::cancelBrowserSignIn);
}

// Creates the card's three panels: waiting for the browser, signing in, and the form. All of them
// stay in the layout for good, and render shows exactly one at a time. Texts are left empty for
// retranslate and render to fill in.
void LoginView::buildCard()
{
    card_ = new CardFrame(this);
    card_->setObjectName(QStringLiteral("card"));
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // Waiting for the browser.
    waiting_ = new QWidget(card_);
    waiting_->setMinimumHeight(120);
    auto* waiting = new QVBoxLayout(waiting_);
    waiting->setSpacing(14);
    // Centred by stretches, not by the layout's alignment, which gave the text only its own guess of a
    // width and cut its second line off.
    waiting->addStretch(1);
    auto* spinner = new QProgressBar(waiting_);
    // Minimum and maximum both 0 make the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    waiting->addWidget(spinner, 0, Qt::AlignHCenter);
    waitingText_ = new QLabel(waiting_);
    waitingText_->setObjectName(QStringLiteral("browserWaitText"));
    waitingText_->setAlignment(Qt::AlignCenter);
    waitingText_->setWordWrap(true);
    auto headline = waitingText_->font();
    headline.setWeight(QFont::DemiBold);
    waitingText_->setFont(headline);
    waiting->addWidget(waitingText_);
    cancel_ = new QPushButton(waiting_);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QPushButton::clicked, this, &LoginView::cancelBrowserSignIn);
    waiting->addWidget(cancel_, 0, Qt::AlignHCenter);
    waiting->addStretch(1);
    layout->addWidget(waiting_);

    // Signing in.
    signingIn_ = new QWidget(card_);
    signingIn_->setMinimumHeight(80);
    auto* signing = new QHBoxLayout(signingIn_);
    signing->setSpacing(10);
    signing->setAlignment(Qt::AlignCenter);
    auto* small = new QProgressBar(signingIn_);
    small->setRange(0, 0);
    small->setTextVisible(false);
    small->setFixedWidth(60);
    signing->addWidget(small);
    loadingText_ = new QLabel(signingIn_);
    signing->addWidget(loadingText_);
    layout->addWidget(signingIn_);

    // The environment section, then the buttons or the password form.
    form_ = new QWidget(card_);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);
    auto* environment = new QVBoxLayout;
    environment->setSpacing(6);
    form->addLayout(environment);
    environmentCaption_ = secondaryLabel(form_, 0.92);
    environment->addWidget(environmentCaption_);

    // From here on come three alternatives for one place: the chosen environment, the retry row,
    // and the search with its hint and list. renderEnvironment decides which of them shows.
    selectedRow_ = new SelectedRow(form_);
    selectedRow_->setObjectName(QStringLiteral("selectedTenant"));
    auto* selected = new QHBoxLayout(selectedRow_);
    selected->setContentsMargins(10, 7, 10, 7);
    selectedIcon_ = new QLabel(selectedRow_);
    selectedIcon_->setObjectName(QStringLiteral("selectedTenantSymbol"));
    selected->addWidget(selectedIcon_);
    selectedTitle_ = new QLabel(selectedRow_);
    // Titles come from tenant data. As plain text, any mark-up in a title appears as it was typed
    // instead of being interpreted.
    selectedTitle_->setTextFormat(Qt::PlainText);
    selected->addWidget(selectedTitle_, 1);
    clear_ = new QToolButton(selectedRow_);
    clear_->setObjectName(QStringLiteral("clearTenant"));
    clear_->setAutoRaise(true);
    clear_->setIcon(symbolIcon("xmark.circle.fill"));
    connect(clear_, &QToolButton::clicked, this, &LoginView::clearSelection);
    selected->addWidget(clear_);
    environment->addWidget(selectedRow_);

    retryRow_ = new QWidget(form_);
    auto* retry = new QHBoxLayout(retryRow_);
    retry->setContentsMargins(0, 0, 0, 0);
    retryText_ = secondaryLabel(retryRow_);
    retry->addWidget(retryText_, 1);
    retry_ = new QPushButton(retryRow_);
    retry_->setObjectName(QStringLiteral("retry"));
    connect(retry_, &QPushButton::clicked, this, [this] { session_.loadTenants(); });
    retry->addWidget(retry_);
    environment->addWidget(retryRow_);

    search_ = new QLineEdit(form_);
    search_->setObjectName(QStringLiteral("search"));
    search_->setClearButtonEnabled(true);
    // Typing a search affects only the environment section, so the rest of the card is not
    // rendered again.
    connect(search_, &QLineEdit::textChanged, this, &LoginView::renderEnvironment);
    connect(search_, &QLineEdit::returnPressed, this, &LoginView::submitSearch);
    environment->addWidget(search_);
    searchHint_ = secondaryLabel(form_, 0.85);
    environment->addWidget(searchHint_);
    list_ = new QListWidget(form_);
    list_->setObjectName(QStringLiteral("tenantList"));
    list_->setAlternatingRowColors(true);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    exposeActivatableRows(*list_);
    // A click, Enter on a row, or a screen reader's press chooses it.
    const auto choose = [this](QListWidgetItem* item) {
        // List items hold only a title, so the tenant is found by repeating the search and using
        // the row number. This works because renderEnvironment adds its rows in the order
        // matchingTenants returns them; sorting the list on its own would select the wrong tenant.
        const auto matches = TenantSearch::matchingTenants(search_->text().toStdString(), session_.loginTenants(), brand_);
        const auto row = list_->row(item);
        // The row is read before selectTenant runs, since the rendering it causes clears the list
        // and destroys the item. A row of -1 or one past the matches is ignored.
        if (row >= 0 && static_cast<std::size_t>(row) < matches.size()) selectTenant(matches[static_cast<std::size_t>(row)]);
    };
    connect(list_, &QListWidget::itemClicked, this, choose);
    connect(list_, &QListWidget::itemActivated, this, choose);
    environment->addWidget(list_);

    browserButton_ = prominentButton(form_);
    browserButton_->setObjectName(QStringLiteral("loginWithBrowser"));
    browserButton_->setIcon(tintedSymbolIcon("safari", browserButton_->palette().color(QPalette::HighlightedText)));
    connect(browserButton_, &QPushButton::clicked, this, &LoginView::loginWithBrowser);
    form->addWidget(browserButton_);
    emailLink_ = linkButton(form_);
    emailLink_->setObjectName(QStringLiteral("loginWithEmail"));
    connect(emailLink_, &QPushButton::clicked, this, &LoginView::showPasswordForm);
    form->addWidget(emailLink_, 0, Qt::AlignHCenter);

    passwordForm_ = new QWidget(form_);
    auto* password = new QVBoxLayout(passwordForm_);
    password->setContentsMargins(0, 0, 0, 0);
    password->setSpacing(10);
    email_ = new QLineEdit(passwordForm_);
    email_->setObjectName(QStringLiteral("email"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // Each keystroke renders again, because the reset link depends on the address and the sign-in
    // button on both fields.
    connect(email_, &QLineEdit::textChanged, this, &LoginView::render);
    // Return in the address field moves on to the password; only Return in the password field
    // tries to sign in.
    connect(email_, &QLineEdit::returnPressed, this, [this] { setFocusField(Field::password); });
    password->addWidget(email_);
    password_ = new QLineEdit(passwordForm_);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    connect(password_, &QLineEdit::textChanged, this, &LoginView::render);
    connect(password_, &QLineEdit::returnPressed, this, &LoginView::signInWithPassword);
    password->addWidget(password_);
    auto* links = new QHBoxLayout;
    backLink_ = linkButton(passwordForm_);
    backLink_->setObjectName(QStringLiteral("backOrBrowser"));
    connect(backLink_, &QPushButton::clicked, this, [this] {
        // The administrators' environment always shows the password form, so there is nothing to
        // go back to. There the link starts the browser sign-in instead, and render labels it to
        // match.
        if (selected_ && selected_->isAdminEnvironment()) {
            session_.loginWithBrowser(selected_);
        } else {
            backToLogin();
        }
    });
    links->addWidget(backLink_);
    links->addStretch();
    forgotLink_ = linkButton(passwordForm_);
    forgotLink_->setObjectName(QStringLiteral("forgotPassword"));
    connect(forgotLink_, &QPushButton::clicked, this, &LoginView::requestPasswordReset);
    links->addWidget(forgotLink_);
    for (auto* link : {backLink_, forgotLink_})
        link->setFont(calloutFont(link->font()));
    password->addLayout(links);
    resetSentText_ = secondaryLabel(passwordForm_, 0.92);
    resetSentText_->setObjectName(QStringLiteral("resetSent"));
    password->addWidget(resetSentText_);
    signIn_ = prominentButton(passwordForm_);
    signIn_->setObjectName(QStringLiteral("signIn"));
    connect(signIn_, &QPushButton::clicked, this, &LoginView::signInWithPassword);
    password->addWidget(signIn_);
    form->addWidget(passwordForm_);

    layout->addWidget(form_);
}

// Sets the texts that depend on the language alone. It runs once at construction and again
// whenever the language changes, so a new widget with a fixed text needs a line here.
void LoginView::retranslate()
{
    languageButton_->setText(text("COMMON.SWITCH_LANGUAGE"));
    languageButton_->setToolTip(text("COMMON.SWITCH_LANGUAGE"));
    adminButton_->setText(text("LOGIN.ADMIN_ENVIRONMENT"));
    adminButton_->setToolTip(text("LOGIN.ADMIN_ENVIRONMENT"));
    waitingText_->setText(text("LOGIN.DESKTOP.CONTINUE_IN_BROWSER"));
    cancel_->setText(text("LOGIN.CANCEL"));
    loadingText_->setText(text("LOGIN.LOADING"));
    environmentCaption_->setText(text("LOGIN.ENVIRONMENT"));
    clear_->setToolTip(text("LOGIN.SELECT_ENVIRONMENT"));
    clear_->setAccessibleName(text("LOGIN.SELECT_ENVIRONMENT"));
    retryText_->setText(text("LOGIN.SELECT_ENVIRONMENT"));
    retry_->setText(text("COMMON.RETRY"));
    search_->setPlaceholderText(text("LOGIN.SELECT_ENVIRONMENT"));
    search_->setAccessibleName(text("LOGIN.SELECT_ENVIRONMENT"));
    list_->setAccessibleName(text("LOGIN.ENVIRONMENT"));
    searchHint_->setText(text("LOGIN.SEARCH_ENVIRONMENT_HINT"));
    browserButton_->setText(text("LOGIN.DESKTOP.LOGIN_WITH_BROWSER"));
    emailLink_->setText(text("LOGIN.LOGIN_WITH_EMAIL_PASSWORD"));
    email_->setPlaceholderText(text("LOGIN.EMAIL"));
    email_->setAccessibleName(text("LOGIN.EMAIL"));
    password_->setPlaceholderText(text("LOGIN.PASSWORD"));
    password_->setAccessibleName(text("LOGIN.PASSWORD"));
    forgotLink_->setText(text("LOGIN.FORGOT_PASSWORD"));
    resetSentText_->setText(text("LOGIN.PASSWORD_RESET_SENT"));
    signIn_->setText(text("LOGIN.LOGIN_WITH_PASSWORD"));
    // The tick follows the language actually in use, not the menu item last clicked.
    const auto current = QString::fromStdString(l10n_.language()->value());
    for (auto* action : languages_->actions())
        action->setChecked(action->data().toString() == current);
}

// True only when something is selected, which is why render may dereference selected_ wherever
// this holds. The administrators' environment shows the form whatever showsPassword_ says.
bool LoginView::passwordFormShown() const
{
    return selected_ && (showsPassword_ || selected_->isAdminEnvironment());
}

// The address only has to be filled in, while the password must reach the minimum length in
// visible characters. signInWithPassword repeats the same test.
bool LoginView::canSignIn() const
{
    return !email_->text().isEmpty() && hasEnoughCharacters(password_->text());
}

// Brings every state-dependent widget into line with the session and the view's own fields. It can
// be called at any time and as often as needed, since it works from the current state and
// remembers only the last phase it rendered.
void LoginView::render()
{
    const auto phase = session_.phase();
    using Phase = DesktopSession::Phase;
    // Disables the whole view during an attempt, language and administrator buttons included. Qt
    // also takes the focus from a disabled field, which is why focus is restored at the end.
    setEnabled(phase != Phase::signingIn);

    adminButton_->setVisible(session_.adminTenant().has_value());
    if (!selected_) {
        heading_->setText(text("LOGIN.CHOOSE_ENVIRONMENT"));
    } else {
        heading_->setText(text(brand_.isSchool() ? "LOGIN.LOGIN_WITH_SCHOOL_ACCOUNT" : "LOGIN.LOGIN_WITH_WORK_ACCOUNT"));
    }

    // The three visibility tests exclude one another: each of the two busy phases has its own
    // panel, and any other phase shows the form.
    waiting_->setVisible(phase == Phase::waitingForBrowser);
    escape_->setEnabled(phase == Phase::waitingForBrowser);
    signingIn_->setVisible(phase == Phase::signingIn);
    form_->setVisible(phase != Phase::waitingForBrowser && phase != Phase::signingIn);

    const bool password = passwordFormShown();
    passwordForm_->setVisible(password);
    browserButton_->setVisible(!password);
    // emailWachtwoord is optional, and an absent value counts as no, so without it only the
    // browser button is offered for an ordinary tenant.
    emailLink_->setVisible(!password && selected_ && (selected_->emailWachtwoord.value_or(false) || selected_->isAdminEnvironment()));
    if (password) {
        backLink_->setText(text(selected_->isAdminEnvironment() ? "LOGIN.DESKTOP.LOGIN_WITH_BROWSER" : "LOGIN.BACK_TO_LOGIN"));
        forgotLink_->setEnabled(!email_->text().isEmpty());
        resetSentText_->setVisible(resetSent_);
        signIn_->setEnabled(canSignIn());
    }

    const auto& message = session_.errorMessage();
    errorLine_->setVisible(message.has_value());
    if (message) {
        error_->setText(QString::fromStdString(*message));
        // The height of wrapped text depends on its width, so it is worked out anew for each
        // message at the fixed 400 pixels.
        error_->setFixedHeight(error_->heightForWidth(errorTextWidth));
    }
    renderEnvironment();
    // A failed attempt gives the field back its focus, which disabling the form took away.
    const bool attemptEnded = renderedPhase_ == Phase::signingIn && phase == Phase::signedOut;
    renderedPhase_ = phase;
    if (attemptEnded && message) {
        // By now the view is enabled and its panels are shown, both of which the field needs to
        // take focus. With an address present the focus goes to the password, which
        // signInWithPassword has emptied. When the search is hidden, focus stays where it is.
        if (password) setFocusField(email_->text().isEmpty() ? Field::email : Field::password);
        else if (search_->isVisible()) setFocusField(Field::search);
    }
}

// Shows one of three states: a selected environment, a failed load with its retry button, or the
// search. A selection wins over a failure, so a chosen tenant stays on screen even if a later load
// fails.
void LoginView::renderEnvironment()
{
    const bool hasSelection = selected_.has_value();
    selectedRow_->setVisible(hasSelection);
    if (hasSelection) {
        const bool admin = selected_->isAdminEnvironment();
        // The environment's symbol in the accent colour.
        selectedIcon_->setPixmap(tintedSymbolIcon(admin ? "lock.shield" : "building.2", palette().color(QPalette::Highlight))
                                     .pixmap(16, 16));
        selectedTitle_->setText(admin ? text("LOGIN.ADMIN_ENVIRONMENT") : QString::fromStdString(selected_->titel));
    }
    const bool failed = !hasSelection && session_.tenantsFailed();
    retryRow_->setVisible(failed);
    const bool searching = !hasSelection && !failed;
    search_->setVisible(searching);
    const auto searchText = search_->text().toStdString();
    const bool longEnough = TenantSearch::searchIsLongEnough(searchText, brand_);
    searchHint_->setVisible(searching && !longEnough);
    // No list appears until the search is long enough; until then the hint is shown in its place.
    const auto matches = searching && longEnough ? TenantSearch::matchingTenants(searchText, session_.loginTenants(), brand_)
                                                 : std::vector<LoginTenant>{};
    list_->setVisible(!matches.empty());
    // The rows are rebuilt on every call, so they match the current search and tenants when one is
    // chosen.
    list_->clear();
    if (matches.empty()) return;
    // Stops at listLimit rows; the tenants beyond it are reached by typing a narrower search.
    for (std::size_t index = 0; index < matches.size() && index < TenantSearch::listLimit; ++index) {
        auto* item = new QListWidgetItem(QString::fromStdString(matches[index].titel), list_);
        item->setSizeHint(QSize(0, 26));
    }
    list_->setFixedHeight(TenantSearch::listHeight(matches.size()));
}

void LoginView::setFocusField(Field field)
{
    switch (field) {
    case Field::search:
        search_->setFocus();
        break;
    case Field::email:
        email_->setFocus();
        break;
    case Field::password:
        password_->setFocus();
        break;
    }
}

void LoginView::selectTenant(const LoginTenant& tenant)
{
    // The selection is set before the search is cleared, because clearing emits textChanged and
    // runs renderEnvironment at once. That pass then already sees a selection and keeps the search
    // hidden.
    selected_ = tenant;
    search_->clear();
    render();
}

// Returns to the search with an empty field. showsPassword_ is reset too, so the next ordinary
// tenant starts with the browser button instead of the password form.
void LoginView::clearSelection()
{
    selected_.reset();
    showsPassword_ = false;
    search_->clear();
    render();
    // Comes after render, which has made the search field visible again unless loading the tenants
    // failed.
    setFocusField(Field::search);
}

// Return in the search field picks the first match, the one at the top of the list. With no match
// nothing changes and the typed text stays.
void LoginView::submitSearch()
{
    const auto matches = TenantSearch::matchingTenants(search_->text().toStdString(), session_.loginTenants(), brand_);
    if (matches.empty()) return;
    selected_ = matches.front();
    render();
}

void LoginView::showAdminEnvironment()
{
    auto admin = session_.adminTenant();
    // The session may offer no administrators' environment, in which case the present selection is
    // kept.
    if (!admin) return;
    selected_ = std::move(admin);
    showsPassword_ = true;
    render();
    setFocusField(Field::email);
}

void LoginView::showPasswordForm()
{
    showsPassword_ = true;
    render();
    setFocusField(Field::email);
}

// Hides the password form but keeps the chosen tenant and the typed address.
void LoginView::backToLogin()
{
    showsPassword_ = false;
    render();
}

void LoginView::signInWithPassword()
{
    // Return in the password field comes here without passing through the sign-in button, so its
    // disabled state is no protection and the conditions are tested again.
    if (!selected_ || email_->text().isEmpty() || !hasEnoughCharacters(password_->text())) return;
    // The password is copied before the field is emptied. Clearing also emits textChanged, and the
    // render that follows disables the sign-in button. After a failed attempt the password has to
    // be typed again, while the address is still there.
    const auto password = password_->text().toStdString();
    password_->clear();
    session_.signInWithPassword(email_->text().toStdString(), password, *selected_);
}

void LoginView::requestPasswordReset()
{
    if (!selected_ || email_->text().isEmpty()) return;
    // The answer may arrive after the view has been destroyed. QPointer then reads as null and the
    // callback returns without touching it.
    QPointer<LoginView> self(this);
    session_.sendPasswordReset(email_->text().toStdString(), *selected_, [self](bool sent) {
        if (!self) return;
        // The confirmation appears only when the session reports that the message was sent; a
        // failed request hides an earlier one.
        self->resetSent_ = sent;
        self->render();
    });
}

void LoginView::loginWithBrowser()
{
    // With nothing chosen, selected_ is passed on empty; the browser button is available in that
    // state as well.
    session_.loginWithBrowser(selected_);
}

void LoginView::cancelBrowserSignIn()
{
    session_.browser().cancel();
    // A waiting attempt has just ended as cancelled; a wait with no attempt behind it ends here.
    if (session_.phase() != DesktopSession::Phase::signedOut) session_.setPhase(DesktopSession::Phase::signedOut);
}

void LoginView::chooseLanguage(const QString& code)
{
    l10n_.language()->choose(code.toStdString());
}

// Selects the tenant remembered in the defaults, if it is among those now loaded. An existing
// selection is never replaced, and without defaults or a match the search stays as it was.
void LoginView::restoreLastTenant()
{
    if (selected_ || !defaults_) return;
    if (auto tenant = TenantSearch::rememberedTenant(defaults_->string(TenantSearch::lastTenantKey), session_.loginTenants())) {
        selected_ = std::move(tenant);
        render();
    }
}

void LoginView::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return in a text field has its own meaning; elsewhere it presses the card's main button.
    if (returnKey && !qobject_cast<QLineEdit*>(focusWidget())) {
        // The browser button and the password form are never shown together, so at most one button
        // is pressed. isVisible is also false while the form's panel is hidden, so Return starts
        // nothing new during a browser wait.
        if (browserButton_->isVisible() && browserButton_->isEnabled()) {
            browserButton_->click();
            return;
        }
        if (passwordForm_->isVisible() && signIn_->isEnabled()) {
            signIn_->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void LoginView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, but only the first show restores the last tenant. Hiding
    // and showing the view again does not bring back a selection the user has cleared.
    if (appeared_) return;
    appeared_ = true;
    restoreLastTenant();
}

void LoginView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the backdrop as large as the view, since no layout manages it.
    backdrop_->setGeometry(rect());
}

} // namespace Korvane
