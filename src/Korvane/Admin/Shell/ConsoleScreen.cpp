// The building blocks every console screen shares: title row, message line, content area, buttons, questions, sheets.

#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/NativeReadableWidth.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane::Admin {

// The stretch between the title and the actions pushes the actions to the trailing edge. The
// returned row is already in the layout, so whatever a caller adds to it lands after the last
// action.
QHBoxLayout* addTitleRow(QVBoxLayout* layout, QLabel* title, std::initializer_list<QWidget*> actions)
{
    auto* bar = new QHBoxLayout;
    bar->addWidget(title);
    bar->addStretch();
    for (auto* action : actions) bar->addWidget(action);
    layout->addLayout(bar);
    return bar;
}

// With the name "users" the text label becomes "usersError", its line "usersErrorLine", its symbol
// "usersErrorSymbol" and the button "usersRetry". The line starts hidden, but the retry button
// does not: the caller has to hide it while there is nothing to try again, and connect it.
MessageLine addMessageLine(QVBoxLayout* layout, QWidget* screen, const QString& retryText, const QString& name)
{
    MessageLine line;
    line.error = new ConsoleMessageLine(Appearance::Tone::error, name.isEmpty() ? QString() : name + QStringLiteral("Error"), screen);
    layout->addWidget(line.error);
    line.retry = new QPushButton(retryText, screen);
    layout->addWidget(line.retry, 0, Qt::AlignLeading);
    if (!name.isEmpty()) line.retry->setObjectName(name + QStringLiteral("Retry"));
    return line;
}

QWidget* addContentColumn(QVBoxLayout* layout, QWidget* screen, int maximumWidth)
{
    auto* scroll = new QScrollArea(screen);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    auto* centre = new QHBoxLayout(holder);
    auto* content = new QWidget(holder);
    content->setMaximumWidth(maximumWidth);
    // The column takes the width first, up to its maximum, and the empty stretch after it takes
    // the rest. With a maximum of 700 in a holder 1000 wide, the column stays 700 wide at the
    // leading edge and the remainder, less the margins, is left blank.
    centre->addWidget(content, 1);
    centre->addStretch(0);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);
    return content;
}

QWidget* addReadableContent(QVBoxLayout* layout, QWidget* screen)
{
    auto* scroll = new QScrollArea(screen);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    NativeReadableWidth::apply(*scroll);
    layout->addWidget(scroll, 1);
    return content;
}

QPushButton* addButton(const QString& what, const QString& objectName, QWidget* parent)
{
    // Named, as the other actions of the console: a lone "+" of its own size stood out and said nothing.
    auto* button = new QPushButton(symbolIcon("plus"), what, parent);
    button->setObjectName(objectName);
    button->setToolTip(what);
    button->setAccessibleName(what);
    return button;
}

QPushButton* saveButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // The shortcut belongs to the button, so it does nothing while the button is disabled or
    // hidden. Two enabled save buttons visible in one window would make the key ambiguous.
    button->setShortcut(QKeySequence::Save);
    return button;
}

std::string systemMoneyLocale()
{
    const auto system = QLocale::system();
    // The C locale's name is plain "C", so it is replaced by a full locale name; other systems
    // give language and territory, such as "nl_NL".
    return system.language() == QLocale::C ? std::string("en_US_POSIX") : system.name().toStdString();
}

QProgressBar* runningBar(QWidget* parent, const QString& objectName)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    // An empty range puts the bar in Qt's busy mode, which moves without showing a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    bar->hide();
    return bar;
}

// The question is only built here, not opened, and it is not deleted on close: it belongs to the
// screen and can be opened again. The handler compares the clicked button with the accept button,
// so any other way out leaves `confirmed` unrun.
QMessageBox* confirmation(QWidget* screen, const QString& title, const QString& text, const QString& confirm,
                          const QString& cancel, std::function<void()> confirmed, const QString& objectName)
{
    auto* question = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, screen);
    question->setObjectName(objectName);
    auto* yes = question->addButton(confirm, QMessageBox::AcceptRole);
    question->addButton(cancel, QMessageBox::RejectRole);
    QObject::connect(question, &QMessageBox::buttonClicked, screen,
                     [yes, confirmed = std::move(confirmed)](QAbstractButton* button) {
                         if (button == yes) confirmed();
                     });
    return question;
}

void askAgain(QMessageBox* question, QObject* screen, const QString& title, const QString& detail, const QString& confirm,
              QMessageBox::ButtonRole role, const QString& cancel, std::function<void()> yes)
{
    // buttons() returns its own list, so removing buttons inside the loop does not disturb the
    // iteration.
    for (auto* button : question->buttons()) question->removeButton(button);
    question->setText(title);
    question->setInformativeText(detail);
    auto* accept = question->addButton(confirm, role);
    question->addButton(cancel, QMessageBox::RejectRole);
    // Drops every connection from the question to `screen`, including the one confirmation() made,
    // so an earlier callback cannot run beside the new one. This works only when `screen` is the
    // same object the earlier handler was connected with, and it also cuts any other signal of the
    // question that the screen listens to.
    question->disconnect(screen);
    QObject::connect(question, &QMessageBox::buttonClicked, screen, [accept, yes = std::move(yes)](QAbstractButton* button) {
        if (button == accept) yes();
    });
    question->open();
}

QMessageBox* discardQuestion(QWidget* sheet, const QString& title, const QString& discard, const QString& keep,
                             std::function<void()> discarded, const QString& name)
{
    // The title serves as both the window title and the question's text.
    auto* question = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, sheet);
    question->setObjectName(name + QStringLiteral("Leave"));
    auto* drop = question->addButton(discard, QMessageBox::DestructiveRole);
    drop->setObjectName(name + QStringLiteral("Drop"));
    question->addButton(keep, QMessageBox::RejectRole)->setObjectName(name + QStringLiteral("Keep"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    // With the sheet as context, the handler is dropped along with it and `discarded` cannot run
    // for a sheet that is gone.
    QObject::connect(question, &QMessageBox::buttonClicked, sheet, [drop, discarded = std::move(discarded)](QAbstractButton* button) {
        if (button == drop) discarded();
    });
    return question;
}

void openSheet(QDialog* sheet, QWidget* screen, std::function<void()> closed)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes for an accepted and a rejected sheet alike, and `closed` is not told which; a
    // caller that needs the difference must find it elsewhere.
    QObject::connect(sheet, &QDialog::finished, screen, std::move(closed));
    sheet->open();
}

QLabel* sheetError(QDialog* sheet)
{
    auto* label = new QLabel(sheet);
    label->setObjectName(QStringLiteral("editorError"));
    label->setWordWrap(true);
    auto colours = label->palette();
    // The red is worked out from the palette at creation and stays fixed after that.
    colours.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, label->palette()));
    label->setPalette(colours);
    label->hide();
    return label;
}

// The returned function may be called after the sheet is gone, when it does nothing; `showError`
// can therefore use the sheet's widgets. The model is held by reference and has to outlive the
// function. A refusal without a reason passes an empty string to `showError`.
std::function<void(bool)> closeWhenSaved(QDialog* sheet, NativeAdminModel& model,
                                         std::function<void(const QString&)> showError)
{
    return [guard = QPointer<QDialog>(sheet), &model, showError = std::move(showError)](bool saved) {
        if (!guard) return;
        if (saved) return guard->accept();
        showError(QString::fromStdString(model.error().value_or("")));
    };
}

void finishSave(NativeAdminModel& model, bool saved, const std::function<void()>& keepEdits,
                const std::function<void()>& reload)
{
    if (!saved) return keepEdits();
    // The notice is taken before the reload, which may replace it in the model, and put back as
    // soon as `reload` returns.
    auto notice = model.notice();
    reload();
    model.setNotice(notice);
}

} // namespace Korvane::Admin
