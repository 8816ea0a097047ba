// How an address is opened on the desktop, and the dialog shown where nothing opens it.

#include "Korvane/Widgets/AddressOpening.h"

#include "Korvane/Localisation/L10n.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Opens an address through an installed replacement if there is one, else through xdg-open, and
// falls back to a dialog that shows the address for copying. The replacement answers at once with
// its bool, but xdg-open answers later with its exit status, so the dialog may appear after
// openAddress has returned true. launchAddress takes the same two ways without reporting a
// failure. The replacement is a single slot shared by the whole process.
std::function<bool(const QUrl&)>& opener()
{
    static std::function<bool(const QUrl&)> installed;
    return installed;
}

void showNotOpened(const QUrl& address, QWidget* parent, const AddressTexts& texts);

// xdg-open, whose exit status says whether a program took the address. It may wait as long as the
// program it started runs, so it is never ended from here: a run still going at quit is left to go on.
void openOnDesktop(const QUrl& address, QWidget* parent, const AddressTexts& texts)
{
    const auto program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        showNotOpened(address, parent, texts);
        return;
    }
    // Without a parent, the process object outlives the window that asked; the handlers below
    // delete it.
    auto* process = new QProcess;
    process->setProgram(program);
    // A local file is passed as a plain path, so a%20b.pdf goes out as a b.pdf; other addresses
    // stay percent-encoded. No shell is involved, so spaces need no quoting.
    process->setArguments({address.isLocalFile() ? address.toLocalFile() : address.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The parent may be gone by the time the process ends, and then no dialog is shown. A null
    // parent counts the same.
    const QPointer<QWidget> guard(parent);
    QObject::connect(process, &QProcess::finished, process, [process, address, guard, texts](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if ((code != 0 || status != QProcess::NormalExit) && guard) showNotOpened(address, guard, texts);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, address, guard, texts](QProcess::ProcessError error) {
        // A process that fails to start never emits finished, so it is dealt with here. A crash
        // emits both signals and is left to the other handler, otherwise the dialog would show
        // twice.
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        if (guard) showNotOpened(address, guard, texts);
    });
    process->start();
}

} // namespace

AddressTexts addressTexts(const L10n& l10n, const QUrl& address)
{
    const auto text = [&l10n](std::string_view key, const TranslationParameters& parameters = {}) {
        return QString::fromStdString(l10n.text(key, parameters));
    };
    AddressTexts texts{{}, text("MESSAGE.COPY"), text("COMMON.CLOSE")};
    if (address.isLocalFile())
        texts.noBrowser = text("DESKTOP_FILE_VIEWER.NO_PROGRAM", {{"name", address.fileName().toStdString()}});
    else
        texts.noBrowser = text("DESKTOP_BROWSER.NO_BROWSER");
    return texts;
}

bool openAddress(const QUrl& address, QWidget* parent, const L10n& l10n)
{
    return openAddress(address, parent, addressTexts(l10n, address));
}

// False comes only from a replacement that declined the address; with xdg-open the result is true
// whatever follows.
bool openAddress(const QUrl& address, QWidget* parent, const AddressTexts& texts)
{
    if (!opener()) {
        openOnDesktop(address, parent, texts);
        return true;
    }
    if (opener()(address)) return true;
    showNotOpened(address, parent, texts);
    return false;
}

void launchAddress(const QUrl& address)
{
    if (opener()) {
        (void)opener()(address);
        return;
    }
    const auto program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Started detached, so the program is not tied to this process and its exit status is not
    // seen.
    if (!program.isEmpty())
        (void)QProcess::startDetached(program, {address.isLocalFile() ? address.toLocalFile() : address.toString(QUrl::FullyEncoded)});
}

// An empty function brings xdg-open back.
void setAddressOpener(std::function<bool(const QUrl&)> replacement) { opener() = std::move(replacement); }

namespace {

void showNotOpened(const QUrl& address, QWidget* parent, const AddressTexts& texts)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("noBrowserDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(texts.noBrowser, dialog);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* row = new QHBoxLayout;
    auto* shown = new QLineEdit(address.isLocalFile() ? address.toLocalFile() : address.toString(QUrl::FullyEncoded), dialog);
    shown->setObjectName(QStringLiteral("noBrowserAddress"));
    shown->setReadOnly(true);
    // Wide enough for the whole text plus 24 pixels, but at most 560: a text of 300 asks for 324,
    // one of 900 for 560.
    shown->setMinimumWidth(std::min(560, shown->fontMetrics().horizontalAdvance(shown->text()) + 24));
    // Shows a long address from its beginning instead of its end.
    shown->setCursorPosition(0);
    row->addWidget(shown, 1);
    auto* copy = new QPushButton(texts.copy, dialog);
    copy->setObjectName(QStringLiteral("noBrowserCopy"));
    QObject::connect(copy, &QPushButton::clicked, shown, [shown] { QGuiApplication::clipboard()->setText(shown->text()); });
    row->addWidget(copy);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(texts.close, QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    dialog->open();
}

} // namespace

} // namespace Korvane
