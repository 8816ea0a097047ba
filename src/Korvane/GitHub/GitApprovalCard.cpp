// How the chat's card of an online git action is laid out and follows its model.

#include "Korvane/GitHub/GitApprovalCard.h"

#include "Korvane/GitHub/GitApprovalCardModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Review/CommandApprovalCard.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Shows one git command as a card and lets the user answer it. The constructor builds all widgets
// and the layout once, then refresh() fills them from the model's record. A button click goes to
// the model, whose changed signal leads back to refresh(), so the card never updates itself from a
// click. It holds the model by reference, so the model must outlive the card.
QString text(std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
}

// The parent owns the label. Secondary ones take the palette's placeholder colour and so follow
// the theme.
QLabel* label(QWidget* parent, bool secondary = false)
{
    auto* made = new QLabel(parent);
    made->setWordWrap(true);
    // Command, purpose, files and output come from the model and from git.
    made->setTextFormat(Qt::PlainText);
    if (secondary) made->setForegroundRole(QPalette::PlaceholderText);
    return made;
}

// The server a git command reaches: the host of its address, or the address itself without one.
std::string serverOf(const std::string& command)
{
    // The first word containing "://" decides and later ones are not looked at. A command without
    // such a word gives an empty string, which the notices then receive as their host.
    for (const auto& word : QString::fromStdString(command).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!word.contains(QStringLiteral("://"))) continue;
        const QUrl url(word, QUrl::StrictMode);
        return (url.isValid() && !url.host().isEmpty() ? url.host() : word).toStdString();
    }
    return {};
}

} // namespace

// The widgets can take this as parent already here, because the QFrame base is constructed before
// the members. Qt deletes them with the card, hence the plain pointers. Their place on screen
// comes from the layout below, not from this order.
GitApprovalCard::GitApprovalCard(GitApprovalCardModel& model, QWidget* parent)
    : QFrame(parent), model_(model), status_(label(this)), command_(label(this)), purpose_(label(this, true)),
      notices_(label(this)), fileCount_(label(this, true)), details_(label(this)), output_(new QPlainTextEdit(this)), approve_(new QPushButton(this)),
      deny_(new QPushButton(this))
{
    setObjectName(QStringLiteral("gitApprovalCard"));
    // The selector names this one object, so the border and background do not spread to the labels
    // inside. It has to match the object name set above.
    setStyleSheet(QStringLiteral("#gitApprovalCard { border: 1px solid rgba(255, 149, 0, 153); border-radius: 12px; "
                                 "background: palette(window); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel(this);
    showSymbol(icon, "square.and.arrow.up", 22);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    // font() hands out a copy, so the bold version must be set back on the label.
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    titles->addWidget(status_);
    // The chips and the access line below are the same for every command. They are filled once
    // here and refresh() does not touch them.
    auto* chips = label(this, true);
    chips->setText(text("DESKTOP_COMMAND_SAFETY.CHIP.BUILTIN") + QStringLiteral(" \u00b7 ") +
                   text("DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_ON"));
    titles->addWidget(chips);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    auto* access = label(this);
    access->setText(text("LOCAL_COMMANDS.ACCESS_GIT"));
    layout->addWidget(access);
    command_->setFont(monospacedFont(QFont()));
    // Lets the user select and copy the command with the mouse.
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command_->setContentsMargins(8, 8, 8, 8);
    command_->setStyleSheet(QStringLiteral("background: palette(base); border-radius: 6px;"));
    layout->addWidget(command_);
    Appearance::showInTone(notices_, Appearance::Tone::error);
    layout->addWidget(notices_);
    layout->addWidget(fileCount_);
    details_->setFont(monospacedFont(QFont()));
    layout->addWidget(details_);
    layout->addWidget(purpose_);
    output_->setReadOnly(true);
    output_->setFont(monospacedFont(QFont()));
    // Long output scrolls inside the view instead of stretching the card.
    output_->setMaximumHeight(120);
    layout->addWidget(output_);

    auto* buttons = new QHBoxLayout;
    // The stretch takes the free width and pushes both buttons to the right.
    buttons->addStretch(1);
    deny_->setText(text("LOCAL_COMMANDS.DENY"));
    approve_->setText(text("LOCAL_COMMANDS.RUN"));
    approve_->setDefault(true);
    buttons->addWidget(deny_);
    buttons->addWidget(approve_);
    layout->addLayout(buttons);
    QObject::connect(approve_, &QPushButton::clicked, &model_, &GitApprovalCardModel::approve);
    QObject::connect(deny_, &QPushButton::clicked, &model_, &GitApprovalCardModel::deny);
    // Having the card as receiver ends this connection when the card is destroyed.
    QObject::connect(&model_, &GitApprovalCardModel::changed, this, &GitApprovalCard::refresh);
    // The signal only reports later changes, so the record the model already holds has to be shown
    // by a direct call.
    refresh();
}

void GitApprovalCard::refresh()
{
    const auto& command = model_.command();
    // The key is built from the status's raw value, so each status needs a catalogue entry under
    // that exact name.
    status_->setText(text("LOCAL_COMMANDS.STATUS." + std::string(DesktopAgent::rawValue(command.status))));
    command_->setText(QString::fromStdString(commandDisplayText(command.command)));
    purpose_->setText(QString::fromStdString(command.purpose.value_or("")));
    purpose_->setVisible(!purpose_->text().isEmpty());
    // Read from the raw command, not from the display text shown above.
    const std::string server = serverOf(command.command);
    QStringList notices;
    for (const auto& key : model_.noticeKeys())
        notices.push_back(QStringLiteral("\u26a0 ") + text(key.toStdString(), {{"host", server}}));
    notices_->setText(notices.join(QLatin1Char('\n')));
    notices_->setVisible(!notices.isEmpty());
    // value_or() returns a temporary; binding it to a const reference keeps it alive to the end of
    // the function.
    const auto& files = command.details.value_or(std::vector<std::string>{});
    fileCount_->setText(text("LOCAL_COMMANDS.FILES_TO_SEND", {{"count", std::to_string(files.size())}}));
    QStringList lines;
    for (const auto& file : files) lines.push_back(QString::fromStdString(file));
    details_->setText(lines.join(QLatin1Char('\n')));
    // With no files, both the count and the list are hidden, so the card does not show a count of
    // zero.
    fileCount_->setVisible(!files.empty());
    details_->setVisible(!files.empty());
    // Setting the text resets the cursor and scroll position. Comparing first keeps the user's
    // place when something other than the output changed; new output moves the view to its end.
    if (output_->toPlainText() != QString::fromStdString(command.output)) {
        output_->setPlainText(QString::fromStdString(command.output));
        output_->moveCursor(QTextCursor::End);
    }
    output_->setVisible(!command.output.empty());
    // The model stops waiting as soon as an answer is given, so both buttons disappear before a
    // new status arrives.
    approve_->setVisible(model_.awaitingDecision());
    deny_->setVisible(model_.awaitingDecision());
}

} // namespace Korvane
