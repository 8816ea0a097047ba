// How the command safety card opens and closes over its folder's form.

#include "Korvane/Review/CommandSettingsSection.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Review/CommandRow.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Puts a clickable heading over a body that is either the folder's settings form or a note, chosen
// once at construction. The heading's checked state is the card's only record of being open: the
// arrow, `setExpanded` and a click on the heading all change it, and its `toggled` signal then
// shows or hides the body and turns the arrow.
QString text(std::string_view key)
{
    return QString::fromStdString(L10n::shared().text(key, {}));
}

} // namespace

CommandSettingsSection::CommandSettingsSection(std::optional<std::string> folder,
                                               std::optional<CommandSettingsForm::Environment> settings, bool expanded,
                                               QWidget* parent)
    : QWidget(parent), arrow_(new QToolButton(this)), heading_(new QToolButton(this))
{
    showAsCommandsCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    // The disclosure arrow, then the heading's symbol and text; either opens the card.
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(2);
    arrow_->setObjectName("settingsArrow");
    arrow_->setAutoRaise(true);
    arrow_->setFixedSize(16, 16);
    heading_->setObjectName("settingsHeading");
    heading_->setProperty("symbol", QStringLiteral("slider.horizontal.3"));
    heading_->setIcon(symbolIcon("slider.horizontal.3"));
    heading_->setCheckable(true);
    heading_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    heading_->setAutoRaise(true);
    // The arrow keeps no state of its own; it flips the heading, whose signal does the rest.
    connect(arrow_, &QToolButton::clicked, heading_, &QToolButton::toggle);
    headingRow->addWidget(arrow_);
    headingRow->addWidget(heading_);
    headingRow->addStretch(1);
    layout->addLayout(headingRow);
    // Both are needed for a form. The form starts loading as soon as it is built, even when the
    // card begins closed.
    if (folder && settings) {
        form_ = new CommandSettingsForm(std::move(*settings), *folder, this);
        body_ = form_;
    } else {
        body_ = noFolder_ = captionLabel(QString(), this);
        noFolder_->setObjectName("settingsNoFolder");
    }
    layout->addWidget(body_);
    // Connected after `body_` is set, since the handler uses it at once when the card starts open.
    connect(heading_, &QToolButton::toggled, this, [this](bool open) {
        body_->setVisible(open);
        arrow_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    heading_->setChecked(expanded);
    // `toggled` fires only on a change, and a new button is unchecked. With `expanded` false, the
    // call above emits nothing, so the body and the arrow are set here as well.
    body_->setVisible(expanded);
    arrow_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    retranslate();
    connect(&L10n::shared(), &L10n::changed, this, &CommandSettingsSection::retranslate);
}

bool CommandSettingsSection::expanded() const
{
    return heading_->isChecked();
}

void CommandSettingsSection::setExpanded(bool expanded)
{
    heading_->setChecked(expanded);
}

void CommandSettingsSection::retranslate()
{
    heading_->setText(text("DESKTOP_COMMAND_SAFETY.SETTINGS_TITLE"));
    // Null when the card holds a form, which words its own texts.
    if (noFolder_) noFolder_->setText(text("DESKTOP_COMMAND_SAFETY.NO_FOLDER"));
}

} // namespace Korvane
