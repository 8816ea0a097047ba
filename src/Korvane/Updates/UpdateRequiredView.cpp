// How the blocking update screen is laid out and refreshed from its model.

#include "Korvane/Updates/UpdateRequiredView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Lays out the blocking update screen once, in the constructor, and afterwards changes only its
// status area and the enabled state of its buttons. Clicks and the Return keys go to the model,
// whose changed() signal leads to refresh(), which reads all the changing values anew. Titles,
// versions and button texts are fixed for the life of the view, so a different requirement needs a
// new view. The model is held by reference and must outlive the view's use of it.
QLabel* centredLabel(const std::string& text, QWidget* parent, const char* name)
{
    auto* line = new QLabel(qt(text), parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(Qt::AlignHCenter);
    return line;
}

} // namespace

UpdateRequiredView::UpdateRequiredView(UpdateRequiredModel& model, std::string productName, UpdateCard::Text text,
                                       QWidget* parent)
    : QWidget(parent), model_(model), text_(std::move(text))
{
    // Filling in the fallback here lets the rest of the class call text_ without testing it.
    if (!text_) text_ = [](std::string_view key, const TranslationParameters& parameters) {
        return L10n::shared().text(key, parameters);
    };
    // A plain child widget does not paint a background of its own; this makes the screen opaque in
    // the window's colour.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(40, 40, 40, 40);
    frame->addStretch(1);
    auto* stack = new QWidget(this);
    // As wide as the window allows, up to 460, centred.
    stack->setMaximumWidth(460);
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* centre = new QHBoxLayout;
    // These stretches take width only once the stack has reached its maximum. In a window 800 wide
    // the margins leave 720, the stack gets 460 and about 130 remains on each side; in one 400
    // wide the stack gets the whole 320.
    centre->addStretch(0);
    centre->addWidget(stack, 1);
    centre->addStretch(0);
    frame->addLayout(centre);
    frame->addStretch(1);

    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* icon = new QLabel(stack);
    icon->setObjectName(QStringLiteral("icon"));
    QIcon applicationIcon = QApplication::windowIcon();
    // An application without a window icon would otherwise leave an empty square.
    if (applicationIcon.isNull()) applicationIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    // QIcon returns a smaller pixmap when it has no large one, so the result is scaled up to fill
    // the 96 by 96 square.
    icon->setPixmap(applicationIcon.pixmap(96, 96).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setFixedSize(96, 96);
    icon->setAlignment(Qt::AlignCenter);
    hideFromAccessibility(*icon);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = centredLabel(text_("NATIVE.UPDATE.REQUIRED_TITLE", {}), stack, "title");
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAccessibleName(title->text());
    exposeRole(*title, QAccessible::Heading);
    column->addWidget(title);

    // The suffix is added here, so the caller passes the bare product name: "Velmora" is shown as
    // "Velmora Desktop".
    column->addWidget(centredLabel(text_("NATIVE.UPDATE.REQUIRED_BODY", {{"appName", productName + " Desktop"}}), stack, "body"));

    const auto& requirement = model_.requirement();
    auto* versions = centredLabel(
        text_("NATIVE.UPDATE.REQUIRED_VERSIONS", {{"current", requirement.current}, {"minimum", requirement.minimum}}),
        stack, "versions");
    versions->setForegroundRole(QPalette::PlaceholderText);
    versions->setFont(calloutFont(versions->font()));
    column->addWidget(versions);

    // Created empty. The text and the bar both have a place in the column, and refresh() shows at
    // most one of them.
    statusText_ = centredLabel("", stack, "status");
    statusText_->setFont(calloutFont(statusText_->font()));
    column->addWidget(statusText_);
    statusBar_ = new QProgressBar(stack);
    statusBar_->setObjectName(QStringLiteral("progress"));
    statusBar_->setTextVisible(false);
    column->addWidget(statusBar_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->setContentsMargins(0, 6, 0, 0);
    checkAgain_ = new QPushButton(qt(text_("NATIVE.UPDATE.REQUIRED_CHECK_AGAIN", {})), stack);
    checkAgain_->setObjectName(QStringLiteral("checkAgain"));
    update_ = new QPushButton(qt(text_("NATIVE.UPDATE.REQUIRED_UPDATE", {})), stack);
    update_->setObjectName(QStringLiteral("update"));
    update_->setDefault(true);
    for (auto* button : {checkAgain_, update_}) button->setMinimumHeight(32);
    buttons->addStretch(1);
    buttons->addWidget(checkAgain_);
    buttons->addWidget(update_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(checkAgain_, &QPushButton::clicked, &model_, &UpdateRequiredModel::checkAgain);
    connect(update_, &QPushButton::clicked, &model_, &UpdateRequiredModel::update);
    // The window's default action. The screen is the window's whole content, and it usually replaces
    // content that held the focus, leaving none inside it: Return must not wait for a click first.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The shortcut belongs to the view, so disabling the button does not silence it; this
            // test makes the keys follow the button's state.
            if (update_->isEnabled()) model_.update();
        });
    }
    connect(&model_, &UpdateRequiredModel::changed, this, &UpdateRequiredView::refresh);
    // Sets the first status and button states, since changed() reports only later changes.
    refresh();
}

void UpdateRequiredView::refresh()
{
    checkAgain_->setEnabled(model_.canCheckAgain());
    update_->setEnabled(!model_.updateInProgress());
    // Taken once, so that visibility, colour and text all come from the same reading.
    const auto status = model_.status();
    using Kind = UpdateRequiredModel::Status::Kind;
    statusText_->setVisible(status.kind == Kind::error || status.kind == Kind::installerOpened);
    statusBar_->setVisible(status.kind == Kind::progress);
    QPalette palette = statusText_->palette();
    // The colour is set in both cases because the label keeps its palette between calls: without
    // the second branch, an installer message after an error would stay in the error colour. The
    // normal colour comes from the view, as the label's own may already be altered.
    palette.setColor(QPalette::WindowText, status.kind == Kind::error ? Appearance::tone(Appearance::Tone::error, this->palette()) : this->palette().color(QPalette::WindowText));
    statusText_->setPalette(palette);
    // For the other kinds the old text stays in place, which does not show because the label is
    // hidden.
    if (status.kind == Kind::error) statusText_->setText(qt(status.message));
    if (status.kind == Kind::installerOpened) statusText_->setText(qt(text_("DESKTOP_PREMIUM.OPEN_INSTALLER", {})));
    if (status.kind == Kind::progress) {
        if (status.fraction) {
            statusBar_->setRange(0, 1000);
            // In thousandths, cut off to a whole number: 0.25 becomes 250.
            statusBar_->setValue(static_cast<int>(*status.fraction * 1000));
        } else {
            // An empty range makes Qt draw a busy bar; the next known fraction restores 0 to 1000.
            statusBar_->setRange(0, 0);
        }
    }
}

} // namespace Korvane
