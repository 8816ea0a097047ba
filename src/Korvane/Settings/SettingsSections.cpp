// The settings tabs' shared pieces: sections, secondary labels, clearing layouts and revealing folders.

#include "Korvane/Settings/SettingsSections.h"

#include "Korvane/Widgets/CaptionLabel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QLayout>
#include <QUrl>

namespace Korvane::SettingsSections {

namespace {

// QLabel aligns plain text by the text's own direction; this one follows the widget's.
class SecondaryLabel : public QLabel {
public:
    // No change event arrives for the direction a label starts with, so the constructor sets the
    // alignment itself.
    SecondaryLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { follow(); }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange) follow();
        QLabel::changeEvent(event);
    }

private:
    void follow()
    {
        // Qt mirrors AlignLeft and AlignRight for right-to-left text unless AlignAbsolute is set;
        // with it, AlignRight means the right edge for any text. The vertical part of the
        // alignment is kept.
        const auto side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        setAlignment(side | Qt::AlignAbsolute | (alignment() & Qt::AlignVertical_Mask));
    }
};

} // namespace

QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new SecondaryLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* footer(const QString& text, QWidget* parent)
{
    auto* label = secondary(text, parent);
    label->setFont(calloutFont(label->font()));
    return label;
}

void reveal(const QString& path)
{
    const auto item = QUrl::fromLocalFile(path).toString();
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and then a startup id, in that order.
    call << QStringList{item} << QString();
    // Blocks the caller for at most 3000 ms; a missing service or a timeout comes back as an error
    // message and leads to the fallback below.
    const auto answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (answer.type() != QDBusMessage::ErrorMessage) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void clear(QLayout* layout)
{
    // takeAt hands over the item but not its widget, so each is disposed of separately. A nested
    // layout is its own item: it is emptied first, since deleting a layout leaves its widgets
    // alive.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (auto* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

} // namespace Korvane::SettingsSections
