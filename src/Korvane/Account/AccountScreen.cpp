// How the account page lays out its sections, follows the account model and asks before signing out.

#include "Korvane/Account/AccountScreen.h"

#include "Korvane/Account/AccountPicture.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "AccountScreenText.h"

namespace Korvane {

namespace {

// Side of the round picture in logical pixels; avatar multiplies it by the screen's pixel ratio.
constexpr int pictureSize = 64;

// Addresses and identifiers read left to right, also inside a right-to-left form.
QString leftToRight(const std::string& text)
{
    // U+2066 opens a left-to-right isolate and U+2069 closes it, so the text keeps its own
    // direction without reordering what stands around it.
    return QChar(0x2066) + QString::fromStdString(text) + QChar(0x2069);
}

QLabel* selectable(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

QLabel* iconLabel(std::string_view symbol, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    showSymbol(icon, symbol, 16);
    return icon;
}

// A count the backend sent as a number; anything else counts none.
std::int64_t countOf(const DesktopCore::AnyValue* value)
{
    if (!value) return 0;
    // Whole numbers are taken as they are; a fractional one is cut towards zero below, so 3.7
    // counts 3.
    if (const auto integer = value->intValue()) return *integer;
    // Converting a double that is not finite or does not fit the integer type is undefined. The
    // bound of 9e18 lies just under the 64-bit maximum of about 9.22e18, so 1e19 counts 0 instead.
    if (const auto number = value->doubleValue(); number && std::isfinite(*number) && std::abs(*number) < 9e18)
        return static_cast<std::int64_t>(*number);
    return 0;
}

} // namespace

// The page's grouped form over its model: the sections, the last outcome, the sign-out and its
// question, and the migration sheet with the choices it shows.
class AccountForm : public QWidget {
public:
    AccountForm(AccountModel& model, std::function<void()> signOut, const AccountScreen::Services& services, L10n& l10n,
                QWidget* parent);

    // Null when no sheet is open: the sheet deletes itself on closing and the QPointer then
    // clears.
    AccountMigrationSheet* migrationSheet() const { return sheet_; }
    QMessageBox* signOutConfirmation() const { return confirmation_; }
    bool showsPicture() const { return !picture_.isNull(); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void placeLoading();
    QWidget* header();
    QWidget* profileSection();
    QWidget* methodsSection();
    QWidget* migrationSection();
    QWidget* outcome(const std::string& text, std::string_view symbol, bool success);
    QWidget* signOutRow();
    QPixmap avatar(int size) const;
    QString text(std::string_view key) const;
    void openMigration(const std::string& source);
    void setConfirmSignOut(bool shown);

    AccountModel* model_;
    std::function<void()> signOut_;
    // The source whose options sheet is open, and the choices that sheet shows.
    std::optional<std::string> migrationSource_;
    std::map<std::string, bool> choices_ = defaultMigrationChoices();
    bool confirmSignOut_ = false;

    // A reference to the services AccountScreen owns, not a copy. They must stay in place for as
    // long as the form can be clicked or shown.
    const AccountScreen::Services& services_;
    L10n& l10n_;
    // The scrolled part of the form. Disabling it while an action runs blocks each section at
    // once, while the loading overlay, a sibling of the scroll area, is unaffected.
    QWidget* content_ = nullptr;
    // The column rebuild empties and fills again; widgets in it do not survive a change of the
    // model, so no pointer to them is kept in a field.
    QVBoxLayout* sections_ = nullptr;
    QWidget* loading_ = nullptr;
    QImage picture_;
    // Set before the fetch starts and never cleared: a form asks for the picture once, and after a
    // failed fetch the initials stay.
    bool pictureAsked_ = false;
    // True from the moment a rebuild is queued until it starts.
    bool rebuildPending_ = false;
    QPointer<AccountMigrationSheet> sheet_;
    QPointer<QMessageBox> confirmation_;
};

// Builds the frame that stays for the form's life: scroll area, column and overlay. The sections
// come from rebuild, called here directly so that the form has its contents before it is first
// shown.
AccountForm::AccountForm(AccountModel& model, std::function<void()> signOut, const AccountScreen::Services& services, L10n& l10n,
                         QWidget* parent)
    : QWidget(parent), model_(&model), signOut_(std::move(signOut)), services_(services), l10n_(l10n)
{
    setObjectName(QStringLiteral("accountForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    auto* centred = new QHBoxLayout(content_);
    auto* column = new QWidget(content_);
    // The column stops growing at 720 and the layout centres it in what is left: with 1000
    // available, 140 stay free on either side.
    column->setMaximumWidth(720);
    sections_ = new QVBoxLayout(column);
    sections_->setContentsMargins(24, 8, 24, 24);
    sections_->setSpacing(14);
    centred->addWidget(column, 1);
    scroll->setWidget(content_);
    layout->addWidget(scroll, 1);

    // Over the form at its top: a small indicator with 6 points around it while the model loads.
    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("accountLoadingOverlay"));
    auto* padding = new QHBoxLayout(loading_);
    padding->setContentsMargins(6, 6, 6, 6);
    auto* indicator = new QProgressBar(loading_);
    indicator->setObjectName(QStringLiteral("accountLoading"));
    // A range from 0 to 0 makes QProgressBar show a busy indicator instead of a share done.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(48, 8);
    padding->addWidget(indicator);

    // A load changes several fields at once: the form is laid out again once they have all arrived.
    connect(model_, &AccountModel::changed, this, [this] { scheduleRebuild(); });
    // Labels get their text when they are created, so a change of language needs the sections to
    // be made anew.
    connect(&l10n_, &L10n::changed, this, [this] { scheduleRebuild(); });
    rebuild();
}

QString AccountForm::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// A spontaneous show event comes from the window system, for example when a minimised window is
// restored, and starts no load. The check for the picture runs for either kind, guarded by its own
// flag.
void AccountForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every appearance reads the account again; a load while an action runs returns at once.
    if (!event->spontaneous()) model_->load();
    const auto& photo = model_->context().photoURL;
    if (photo && !pictureAsked_) {
        pictureAsked_ = true;
        // The answer arrives on the main thread, and only while this form lives, so `this` is
        // valid in it. The avatar is drawn during a rebuild, hence the new one queued here.
        AccountPicture::fetchInBackground(*photo, services_.http, this, [this](QImage image) {
            picture_ = std::move(image);
            scheduleRebuild();
        });
    }
}

void AccountForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLoading();
}

// The rebuild is only queued, so the base class handles the event first and the new sections are
// made with the new language or direction already in force.
bool AccountForm::event(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) scheduleRebuild();
    return QWidget::event(event);
}

// No layout manages the overlay, so it is placed by hand after each resize and rebuild. Its bar of
// 48 by 8 with margins of 6 makes it 60 by 20; in a form 800 wide it starts at x = 370.
void AccountForm::placeLoading()
{
    loading_->adjustSize();
    loading_->move((width() - loading_->width()) / 2, 0);
    // Keeps the overlay above the scroll area, which fills the same space.
    loading_->raise();
}

// Merges requests: ten changes before control returns to the event loop give one rebuild. The
// delay also lets the click handler that caused a change finish before its button is replaced.
void AccountForm::scheduleRebuild()
{
    if (rebuildPending_) return;
    rebuildPending_ = true;
    // With the form as context, the queued call is dropped when the form is destroyed first.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Makes the sections anew from the model's present state instead of updating single widgets. What
// a section shows must therefore come from the model or from a field of the form, or it is lost at
// the next change.
void AccountForm::rebuild()
{
    // Cleared first, so that a change reported while the sections are being made queues another
    // rebuild instead of being swallowed.
    rebuildPending_ = false;
    loading_->setVisible(model_->loading());
    placeLoading();
    // takeAt hands over the layout item but does not delete its widget, so both are released here.
    // The closing stretch is an item without a widget.
    while (auto* item = sections_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Deletion waits for the event loop, which keeps a widget alive while one of its
            // signals is still being handled. Hiding it now keeps the old section from showing
            // through the new one until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    sections_->addWidget(header());
    sections_->addWidget(profileSection());
    // Methods, migration and outcome are left out altogether when they do not apply; header,
    // profile and sign-out are there in every state.
    if (model_->hasEmailIdentity()) sections_->addWidget(methodsSection());
    if (model_->showsMigration()) sections_->addWidget(migrationSection());
    if (model_->success()) sections_->addWidget(outcome(*model_->success(), "checkmark.circle", true));
    if (model_->error()) sections_->addWidget(outcome(*model_->error(), "exclamationmark.triangle", false));
    sections_->addWidget(signOutRow());
    sections_->addStretch(1);
    // Nothing can be pressed while an action runs, the sign-out included.
    content_->setEnabled(!model_->busy());
}

// Draws the round picture: the fetched image cropped to a circle, or the user's initials on a
// gradient of the highlight colour while there is none.
QPixmap AccountForm::avatar(int size) const
{
    const auto ratio = devicePixelRatioF();
    // The pixmap has the screen's real pixels but is drawn on in logical units: at a ratio of 2, a
    // size of 64 gives 128 by 128 pixels, and the code below still counts to 64.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    // Clips everything painted afterwards, image and gradient alike, so it has to come before
    // both.
    painter.setClipPath(circle);
    if (!picture_.isNull()) {
        // Scales until the shorter side fills the circle and lets the longer one stick out. An
        // image of 200 by 100 becomes 128 by 64 in logical units for a size of 64; its origin is
        // then x = -32, y = 0, which shows its middle.
        const auto scaled = picture_.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QPointF origin((size - scaled.width() / ratio) / 2, (size - scaled.height() / ratio) / 2);
        painter.drawImage(QRectF(origin, QSizeF(scaled.size()) / ratio), scaled);
        return pixmap;
    }
    const auto accent = palette().color(QPalette::Highlight);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0, accent.lighter(125));
    gradient.setColorAt(1, accent.darker(125));
    painter.fillRect(QRectF(0, 0, size, size), gradient);
    auto font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const auto initials = model_->context().initials();
    // A user for whom the context gives no initials gets a question mark rather than an empty
    // circle.
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, initials.empty() ? QStringLiteral("?") : QString::fromStdString(initials));
    return pixmap;
}

// The picture beside the name and, when there is one, the email address. Without a display name
// the address takes the name's place.
QWidget* AccountForm::header()
{
    const auto& context = model_->context();
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("accountHeader"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(16);
    auto* picture = new QLabel(row);
    picture->setObjectName(QStringLiteral("accountPicture"));
    picture->setFixedSize(pictureSize, pictureSize);
    picture->setPixmap(avatar(pictureSize));
    // The name beside it says who this is; the picture adds nothing a screen reader should read.
    hideFromAccessibility(*picture);
    layout->addWidget(picture);
    auto* names = new QVBoxLayout();
    names->setSpacing(3);
    auto* name = new QLabel(QString::fromStdString(context.displayName.empty() ? context.email : context.displayName), row);
    name->setObjectName(QStringLiteral("accountName"));
    auto font = name->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    name->setAccessibleName(name->text());
    // Announces the name as a heading, so that a screen reader can jump to it.
    exposeRole(*name, QAccessible::Heading);
    names->addWidget(name);
    if (!context.email.empty()) names->addWidget(secondary(leftToRight(context.email), row));
    layout->addLayout(names, 1);
    return row;
}

// The facts about the user, read from the signed-in context, with the roles as the model labels
// them. The one row that can be edited is the main location, and it appears only under the
// condition further down.
QWidget* AccountForm::profileSection()
{
    const auto& context = model_->context();
    auto* group = new QGroupBox(text("SHARED.ACCOUNT.PROFILE_TAB"), this);
    group->setObjectName(QStringLiteral("accountProfile"));
    auto* layout = new QVBoxLayout(group);
    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto name = context.displayName.empty() ? context.email : context.displayName;
    form->addRow(text("SHARED.ACCOUNT.NAME_LABEL"), selectable(QString::fromStdString(name), group));
    // An account without an address shows the anonymous label here, and that text gets no
    // direction marks because it is in the interface language.
    form->addRow(text("SHARED.ACCOUNT.EMAIL_LABEL"),
                 selectable(context.email.empty() ? text("SHARED.ACCOUNT.ANONYMOUS") : leftToRight(context.email), group));

    auto* roles = new QWidget(group);
    roles->setObjectName(QStringLiteral("accountRoles"));
    auto* capsules = new QHBoxLayout(roles);
    capsules->setContentsMargins(0, 0, 0, 0);
    capsules->setSpacing(6);
    // The model returns localisation keys, not texts; each becomes one capsule in the order given.
    for (const auto& key : model_->roleLabelKeys()) {
        auto* capsule = new QLabel(text(key), roles);
        capsule->setObjectName(QStringLiteral("accountRole"));
        capsule->setFont(calloutFont(capsule->font()));
        capsule->setContentsMargins(8, 2, 8, 2);
        capsule->setAutoFillBackground(false);
        capsule->setStyleSheet(QStringLiteral("QLabel { background: palette(midlight); border-radius: 9px; }"));
        capsules->addWidget(capsule);
    }
    // Takes up the spare width, so the capsules keep their natural size instead of being stretched
    // across the row.
    capsules->addStretch(1);
    form->addRow(text("SHARED.ACCOUNT.ROLES_LABEL"), roles);
    // The row's label is the name of the edition and its value the tenant's title. The name is
    // built from pointer and length, so it does not depend on a terminating zero.
    form->addRow(QString::fromUtf8(services_.model.edition.productName().data(),
                                   static_cast<qsizetype>(services_.model.edition.productName().size())),
                 selectable(QString::fromStdString(context.tenant.titel), group));
    auto* uid = selectable(leftToRight(context.uid), group);
    uid->setObjectName(QStringLiteral("accountID"));
    uid->setFont(monospacedFont(calloutFont(uid->font())));
    uid->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(QStringLiteral("ID"), uid);

    const auto effective = context.roles();
    // The picker needs three things at once: the role "medewerker", a tenant other than "default",
    // and at least one loaded location. The locations arrive with the load, so the row can be
    // absent at first and appear with a later rebuild.
    if (std::ranges::find(effective, "medewerker") != effective.end() && context.tenant.tenant != "default" &&
        !model_->schools().empty()) {
        auto* picker = new QComboBox(group);
        picker->setObjectName(QStringLiteral("accountMainLocation"));
        for (const auto& school : model_->schools())
            picker->addItem(QString::fromStdString(school.title), QString::fromStdString(school.id));
        // findData gives -1 when the model's location is not in the list, which leaves the picker
        // without a selection. Skipping this step would show the first location as if it were the
        // user's.
        picker->setCurrentIndex(picker->findData(QString::fromStdString(model_->schoolID())));
        // `activated` fires when the user picks an entry, not when code sets the index, so filling
        // the picker during a rebuild never saves. Picking the current entry fires too, but
        // saveMainLocation ignores an unchanged location.
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            // The choice has to reach the model first, since saveMainLocation takes no argument
            // and stores whatever the model holds.
            model_->setSchoolID(picker->itemData(index).toString().toStdString());
            model_->saveMainLocation();
        });
        form->addRow(text("SHARED.ACCOUNT.MAIN_LOCATION"), picker);
    }
    layout->addLayout(form);

    auto* hint = new QHBoxLayout();
    hint->addWidget(iconLabel("info.circle", group), 0, Qt::AlignTop);
    auto* note = secondary(text("SHARED.ACCOUNT.DATA_INCORRECT_DESC") + QStringLiteral(" ") + text("SHARED.ACCOUNT.CONTACT_ADMIN"), group);
    note->setObjectName(QStringLiteral("accountHint"));
    note->setFont(calloutFont(note->font()));
    hint->addWidget(note, 1);
    layout->addLayout(hint);
    return group;
}

// One row per sign-in method with its state and at most one action, then at most one row for a
// password mail. The buttons only start actions of the model; the new state comes back through its
// `changed` signal and a rebuild.
QWidget* AccountForm::methodsSection()
{
    auto* group = new QGroupBox(text("SHARED.ACCOUNT.LOGIN_METHODS"), this);
    group->setObjectName(QStringLiteral("accountMethods"));
    auto* layout = new QVBoxLayout(group);
    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // For a broker tenant the rows offer no linking and no remark about the only method; the
    // password row then depends on what the model allows.
    const bool broker = model_->isBrokerTenant();
    struct Method {
        std::string provider;
        QString title;
        std::string_view symbol;
    };
    // The first value is the provider identifier: it is looked up in the model's providers, passed
    // to unlink and made part of the widgets' object names, so it must stay exactly as the backend
    // spells it. The brand names are not translated.
    const std::vector<Method> methods{{"password", text("LABELS.EMAIL"), "envelope"},
                                      {"google.com", QStringLiteral("Google"), "g.circle"},
                                      {"microsoft.com", QStringLiteral("Microsoft"), "square.grid.2x2"}};
    for (const auto& method : methods) {
        auto* title = new QWidget(group);
        auto* titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->addWidget(iconLabel(method.symbol, title));
        titleRow->addWidget(new QLabel(method.title, title), 1);

        auto* trailing = new QWidget(group);
        auto* row = new QHBoxLayout(trailing);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        const bool linked = model_->providers().contains(method.provider);
        auto* status = new QLabel(text(linked ? "SHARED.ACCOUNT.LINKED" : "SHARED.ACCOUNT.NOT_LINKED"), trailing);
        status->setObjectName(QString::fromStdString("accountStatus-" + method.provider));
        if (linked) Appearance::showInTone(status, Appearance::Tone::success);
        else status->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(status);
        // Appends to the current row, so a button ends up after the status. It captures by
        // reference and is called within the same pass of the loop only.
        const auto button = [&](std::string_view key, const std::string& name) {
            auto* pressed = new QPushButton(text(key), trailing);
            pressed->setObjectName(QString::fromStdString(name));
            row->addWidget(pressed);
            return pressed;
        };
        // Linked methods offer unlinking when the model permits it. Otherwise a remark explains
        // why there is no button, but not for the password and not for a broker tenant, where the
        // row ends with its status.
        if (linked) {
            if (model_->canUnlink(method.provider)) {
                auto* unlink = button("SHARED.ACCOUNT.UNLINK", "accountUnlink-" + method.provider);
                Appearance::showInTone(unlink, Appearance::Tone::error);
                // The identifier is copied into the handler: `method` belongs to a local list that
                // is gone by the time the button is clicked.
                connect(unlink, &QPushButton::clicked, this, [this, provider = method.provider] { model_->unlink(provider); });
            } else if (method.provider != "password" && !broker) {
                row->addWidget(secondary(text("SHARED.ACCOUNT.ONLY_LOGIN_METHOD"), trailing));
            }
        } else if (!broker) {
            if (method.provider == "password") {
                auto* send = button("SHARED.ACCOUNT.SEND_LINK", "accountSendSignInLink");
                // True asks for the mail with a sign-in link; the password row further down calls
                // the same action with false.
                connect(send, &QPushButton::clicked, this, [this] { model_->sendPasswordEmail(true); });
            } else {
                auto* link = new QPushButton(text("SHARED.ACCOUNT.LINK") + QChar(0x2026), trailing);
                link->setObjectName(QString::fromStdString("accountLink-" + method.provider));
                link->setToolTip(text("NATIVE.ACCOUNT.LINK_IN_BROWSER"));
                row->addWidget(link);
                connect(link, &QPushButton::clicked, this, [this] {
                    // The web application links the method; the page shows it at its next load.
                    if (const auto address = model_->linkMethodsAddress()) {
                        // Reached only when the edition has a web application; without one,
                        // linkMethodsAddress gives nothing and the click has no effect.
                        const QUrl url(QString::fromStdString(*address));
                        if (url.isValid()) services_.openAddress(url);
                    }
                });
            }
        }
        form->addRow(title, trailing);
    }

    // Makes a row with title, explanation and one button. It is used for one of two cases that
    // exclude each other, so the form never holds two password rows.
    const auto passwordRow = [&](std::string_view buttonKey, const char* name, std::function<void()> action) {
        auto* title = new QWidget(group);
        auto* lines = new QVBoxLayout(title);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(new QLabel(text("SHARED.ACCOUNT.PASSWORD_SECTION_TITLE"), title));
        lines->addWidget(secondary(text("SHARED.ACCOUNT.PASSWORD_EMAIL_DESC"), title));
        auto* trailing = new QWidget(group);
        auto* row = new QHBoxLayout(trailing);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        auto* pressed = new QPushButton(text(buttonKey), trailing);
        pressed->setObjectName(QString::fromLatin1(name));
        connect(pressed, &QPushButton::clicked, this, std::move(action));
        row->addWidget(pressed);
        form->addRow(title, trailing);
    };
    // Outside a broker tenant the mail is always offered. A broker tenant gets its own request
    // when the model allows it, and otherwise no password row at all.
    if (!broker)
        passwordRow("SHARED.ACCOUNT.SEND_LINK", "accountPasswordReset", [this] { model_->sendPasswordEmail(false); });
    else if (model_->canRequestBrokerPassword())
        passwordRow("SHARED.ACCOUNT.SET_PASSWORD", "accountBrokerPassword", [this] { model_->requestBrokerPassword(); });
    layout->addLayout(form);
    layout->addWidget(secondary(text("SHARED.ACCOUNT.LOGIN_METHODS_DESC") + QStringLiteral(" ") + text("NATIVE.ACCOUNT.LINK_IN_BROWSER"), group));
    return group;
}

// Shows how far the move from the tenant's source has come, then the sources found with a start
// button each, and last the button that searches for them. The search runs only on request, so the
// list can be empty simply because nobody has asked yet.
QWidget* AccountForm::migrationSection()
{
    const auto source = model_->tenantMigrationSource();
    auto* group = new QGroupBox(text("SHARED.ACCOUNT.MIGRATION_TITLE"), this);
    group->setObjectName(QStringLiteral("accountMigration"));
    auto* layout = new QVBoxLayout(group);
    auto* description = new QLabel(
        QString::fromStdString(l10n_.text("SHARED.ACCOUNT.MIGRATION_DESC", {{"source", migrationSourceLabel(l10n_, source)}})), group);
    description->setWordWrap(true);
    layout->addWidget(description);

    // Serves two purposes: it selects the "started" line below and disables every start button
    // while the job runs.
    const bool processing = model_->migrationStatus() == "processing";
    // A finished source takes precedence over a running job: with both true, the completed text is
    // shown while the start buttons stay disabled.
    if (model_->migratedSources().contains(source)) {
        auto* done = new QHBoxLayout();
        auto* mark = iconLabel("checkmark.circle", group);
        mark->setObjectName(QStringLiteral("accountMigrationDoneSymbol"));
        Appearance::showInTone(mark, Appearance::Tone::success);
        done->addWidget(mark);
        auto* label = new QLabel(text("SHARED.ACCOUNT.MIGRATION_COMPLETED"), group);
        label->setObjectName(QStringLiteral("accountMigrationDone"));
        Appearance::showInTone(label, Appearance::Tone::success);
        done->addWidget(label, 1);
        layout->addLayout(done);
        layout->addWidget(secondary(text("SHARED.ACCOUNT.MIGRATION_ALREADY_COMPLETED_DESC"), group));
    } else if (processing) {
        auto* running = new QHBoxLayout();
        running->addWidget(iconLabel("hourglass", group));
        running->addWidget(new QLabel(text("SHARED.ACCOUNT.MIGRATION_STARTED"), group), 1);
        layout->addLayout(running);
    }
    // Says that nothing was found only after a search has ended; before that an empty list means
    // nothing.
    if (model_->checkedSources() && model_->sources().empty()) layout->addWidget(secondary(text("SHARED.ACCOUNT.NO_MIGRATION_SOURCES"), group));

    int position = 0;
    for (const auto& entry : model_->sources()) {
        // Wrapping the map allows lookups by key that give a pointer, which is tested before use.
        // Within the loop this name hides the tenant's source from above.
        const DesktopCore::AnyValue source(entry);
        const auto* tenant = source["tenant"];
        // A tenant that is missing or not text reads as empty, and openMigration does nothing for
        // an empty source.
        const auto tenantText = tenant && tenant->stringValue() ? *tenant->stringValue() : std::string();
        const auto* email = source["email"];
        auto* row = new QHBoxLayout();
        auto* lines = new QVBoxLayout();
        lines->addWidget(new QLabel(QString::fromStdString(migrationSourceLabel(l10n_, tenantText)), group));
        // Each count in its own plural form ("1 assistent", "3 assistenten"), not a bare number
        // before a word that is always plural.
        lines->addWidget(secondary(QString::fromStdString(l10n_.text(
                                       "SHARED.ACCOUNT.MIGRATION_SOURCE_SUMMARY",
                                       {{"email", email && email->stringValue() ? *email->stringValue() : std::string()},
                                        {"chats", l10n_.countText("SHARED.ACCOUNT.MIGRATION_SOURCE_CHATS", countOf(source["aantalChats"]))},
                                        {"files", l10n_.countText("SHARED.ACCOUNT.MIGRATION_SOURCE_FILES", countOf(source["aantalBestanden"]))},
                                        {"assistants",
                                         l10n_.countText("SHARED.ACCOUNT.MIGRATION_SOURCE_ASSISTANTS", countOf(source["aantalAssistenten"]))}})),
                                   group));
        row->addLayout(lines, 1);
        auto* start = new QPushButton(text("SHARED.ACCOUNT.START_MIGRATION") + QChar(0x2026), group);
        // Numbered from 0 in list order, so the first row's button is "accountStartMigration-0".
        // The counter advances here, once per row.
        start->setObjectName(QStringLiteral("accountStartMigration-%1").arg(position++));
        start->setEnabled(!processing);
        // Copies the tenant's name, so the button does not depend on the list of sources it was
        // made from.
        connect(start, &QPushButton::clicked, this, [this, tenantText] { openMigration(tenantText); });
        row->addWidget(start);
        layout->addLayout(row);
    }

    auto* check = new QHBoxLayout();
    check->addStretch(1);
    auto* button = new QPushButton(text("SHARED.ACCOUNT.CHECK_MIGRATION_SOURCES"), group);
    button->setObjectName(QStringLiteral("accountCheckSources"));
    connect(button, &QPushButton::clicked, this, [this] { model_->checkMigrationSources(); });
    check->addWidget(button);
    layout->addLayout(check);
    return group;
}

// Shows the model's last success or error. The text arrives ready to display and is not looked up
// as a key; the parameter hides the method of the same name here.
QWidget* AccountForm::outcome(const std::string& text, std::string_view symbol, bool success)
{
    auto* row = new QWidget(this);
    row->setObjectName(success ? QStringLiteral("accountSuccess") : QStringLiteral("accountError"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The symbol in the same colour as its text.
    auto* icon = iconLabel(symbol, row);
    icon->setObjectName(success ? QStringLiteral("accountSuccessSymbol") : QStringLiteral("accountErrorSymbol"));
    Appearance::showInTone(icon, success ? Appearance::Tone::success : Appearance::Tone::error);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(QString::fromStdString(text), row);
    label->setObjectName(success ? QStringLiteral("accountSuccessText") : QStringLiteral("accountErrorText"));
    label->setWordWrap(true);
    Appearance::showInTone(label, success ? Appearance::Tone::success : Appearance::Tone::error);
    layout->addWidget(label, 1);
    return row;
}

// The button only raises the question; signing out itself happens in the handler set up by
// setConfirmSignOut.
QWidget* AccountForm::signOutRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* button = new QPushButton(text("SHARED.ACCOUNT.LOG_OUT"), row);
    button->setObjectName(QStringLiteral("accountSignOut"));
    Appearance::showInTone(button, Appearance::Tone::error);
    connect(button, &QPushButton::clicked, this, [this] { setConfirmSignOut(true); });
    layout->addWidget(button);
    return row;
}

// Opens the options sheet for one source. An empty source or a sheet that is still open makes it
// return before anything changes, so the choices of an open sheet are not reset under it.
void AccountForm::openMigration(const std::string& source)
{
    if (source.empty() || sheet_) return;
    // Every choice on again, then the source, which opens the sheet.
    choices_ = defaultMigrationChoices();
    migrationSource_ = source;
    sheet_ = new AccountMigrationSheet(*model_, *migrationSource_, choices_, l10n_, this);
    // Deleting the sheet on close also clears the QPointer, which is what lets the next call
    // through the check at the top.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet closes, no source stays open.
    connect(sheet_, &QDialog::finished, this, [this] { migrationSource_.reset(); });
    // open() shows the sheet modal to its window and returns at once, so what must happen after
    // closing belongs in the `finished` handler above, not after this call.
    sheet_->open();
}

// Shows the sign-out question. Passing false only records the state and leaves a question that is
// already on screen open.
void AccountForm::setConfirmSignOut(bool shown)
{
    confirmSignOut_ = shown;
    // One question at a time: while the first is open, a second request adds no other box.
    if (!shown || confirmation_) return;
    confirmation_ = new QMessageBox(this);
    confirmation_->setObjectName(QStringLiteral("accountSignOutConfirmation"));
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_->setIcon(QMessageBox::Question);
    confirmation_->setText(text("SHARED.ACCOUNT.LOG_OUT") + QStringLiteral("?"));
    auto* signOut = confirmation_->addButton(text("SHARED.ACCOUNT.LOG_OUT"), QMessageBox::DestructiveRole);
    signOut->setObjectName(QStringLiteral("accountSignOutConfirm"));
    // As the only button with the reject role it is also what Escape presses, so dismissing the
    // question counts as cancelling.
    confirmation_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // Tied to this one button rather than to the box closing, so cancelling or dismissing the
    // question leaves the user signed in.
    connect(signOut, &QPushButton::clicked, this, [this] {
        if (signOut_) signOut_();
    });
    // Closing the question in any way ends it.
    connect(confirmation_, &QDialog::finished, this, [this] { confirmSignOut_ = false; });
    confirmation_->open();
}

// Prepares the title and a waiting page only. The account model and its form are made at the first
// appearance, so a screen that is never shown loads nothing.
AccountScreen::AccountScreen(Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), l10n_(l10n)
{
    setObjectName(QStringLiteral("accountScreen"));
    // The form uses the client and the address opener through a reference to these services, so
    // both defaults are filled in before any form exists.
    if (!services_.http) services_.http = std::make_shared<DesktopCore::HttpClient>();
    // The default captures the screen and calls it as the parent for opening, which ties it to
    // this screen's life; a caller's own function is kept as given.
    if (!services_.openAddress) services_.openAddress = [this](const QUrl& address) { Korvane::openAddress(address, this, l10n_); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(24, 16, 24, 0);
    title_ = new QLabel(this);
    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setText(QString::fromStdString(l10n_.text("SHARED.NAVIGATION.ACCOUNT")));
    top->addWidget(title_);
    top->addStretch(1);
    layout->addLayout(top);

    // Until the model exists: an indicator centred in the whole page.
    content_ = new QStackedLayout();
    auto* waiting = new QWidget(this);
    waiting->setObjectName(QStringLiteral("accountWaiting"));
    auto* centred = new QGridLayout(waiting);
    auto* indicator = new QProgressBar(waiting);
    indicator->setObjectName(QStringLiteral("accountWaitingIndicator"));
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setMaximumWidth(160);
    centred->addWidget(indicator, 0, 0, Qt::AlignCenter);
    // The first widget added to a stacked layout becomes its current one, so the waiting page
    // shows without further steps.
    content_->addWidget(waiting);
    layout->addLayout(content_, 1);
    // The title stands outside the form, so the form's rebuild does not reach it and it follows
    // the language by itself.
    connect(&l10n_, &L10n::changed, this, [this] { title_->setText(QString::fromStdString(l10n_.text("SHARED.NAVIGATION.ACCOUNT"))); });
}

// Null before the first appearance, when there is no form yet, and afterwards whenever no sheet is
// open.
AccountMigrationSheet* AccountScreen::migrationSheet() const { return form_ ? form_->migrationSheet() : nullptr; }

QMessageBox* AccountScreen::signOutConfirmation() const { return form_ ? form_->signOutConfirmation() : nullptr; }

bool AccountScreen::showsPicture() const { return form_ && form_->showsPicture(); }

// Makes the model and the form and switches from the waiting page to the form. Both live until the
// screen is destroyed, so messages and choices survive leaving the page and coming back.
void AccountScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The model is made once, at the first appearance; later ones keep it and only the form loads again.
    if (model_) return;
    // Made before the form, which keeps a pointer to it and reads it in its constructor. The
    // screen is its parent and deletes it.
    model_ = new AccountModel(services_.model, this);
    form_ = new AccountForm(*model_, [this] {
        // The service is looked up when the user confirms, not when the form is made; without one,
        // confirming does nothing.
        if (services_.signOut) services_.signOut();
    }, services_, l10n_, this);
    content_->addWidget(form_);
    // Adding a widget to the stack does not show it. This call does, and the show event it sends
    // to the form starts the first load.
    content_->setCurrentWidget(form_);
}

bool AccountScreen::event(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) title_->setText(QString::fromStdString(l10n_.text("SHARED.NAVIGATION.ACCOUNT")));
    return QWidget::event(event);
}

} // namespace Korvane
