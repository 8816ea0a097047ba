// How a widget takes drops of files: every drag of URLs is accepted and the hover reported.

#include "Korvane/Assistants/Library/FileDrops.h"

#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QObject>
#include <QWidget>

namespace Korvane {

namespace {

// Watches another widget's drag and drop events and turns those carrying URLs into callbacks.
// Entering and moving report a hover, leaving or dropping ends it, and a drop also hands over its
// URLs. Drags without URLs go on to the widget's own handling.
class FileDropFilter final : public QObject {
public:
    FileDropFilter(QObject* parent, std::function<void(const QList<QUrl>&)> dropped, std::function<void(bool)> hovering)
        : QObject(parent), dropped_(std::move(dropped)), hovering_(std::move(hovering))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Qt's drag enter and drag move events both derive from QDropEvent, so one cast serves
            // both.
            auto* drag = static_cast<QDropEvent*>(event);
            if (!drag->mimeData()->hasUrls()) return QObject::eventFilter(watched, event);
            drag->acceptProposedAction();
            hover(true);
            return true;
        }
        // Not consumed: the event falls through, so the widget sees the leave too.
        if (event->type() == QEvent::DragLeave) hover(false);
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls()) return QObject::eventFilter(watched, event);
            // Qt sends no DragLeave after a drop, so the hover has to end here.
            hover(false);
            // Accepted before any upload starts, also when no URL is usable.
            drop->acceptProposedAction();
            dropped_(drop->mimeData()->urls());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void hover(bool over)
    {
        if (hovering_) hovering_(over);
    }

    std::function<void(const QList<QUrl>&)> dropped_;
    std::function<void(bool)> hovering_;
};

} // namespace

void acceptFileDrops(QWidget* target, std::function<void(const QList<QUrl>&)> dropped, std::function<void(bool)> hovering)
{
    target->setAcceptDrops(true);
    // The target is the filter's parent and deletes it, so the callbacks live as long as the
    // widget.
    target->installEventFilter(new FileDropFilter(target, std::move(dropped), std::move(hovering)));
}

} // namespace Korvane
