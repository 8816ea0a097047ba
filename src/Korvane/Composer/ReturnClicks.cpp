// How Return in a multi-line field reaches the sheet's main button.

#include "Korvane/Composer/ReturnClicks.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace Korvane {

// The button is held as a plain pointer, so it has to outlive the filter's last event.
ReturnClicks::ReturnClicks(QPushButton* button, QObject* parent) : QObject(parent), button_(button) {}

bool ReturnClicks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Returning false lets the field handle the key itself, as with Shift+Return.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)))
        return false;
    if (button_->isEnabled()) button_->click();
    // The key is consumed even when the button is disabled, so plain Return never adds a line
    // break.
    return true;
}

} // namespace Korvane
