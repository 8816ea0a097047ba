// Files dropped on a widget from the desktop or a file manager, handed to the caller.

#pragma once

#include <QList>
#include <QUrl>

#include <functional>

class QWidget;

namespace Korvane {

// Lets `target` take files dropped from the desktop or a file manager: every drop of URLs is
// accepted and handed to `dropped`, which decides what to keep.
void acceptFileDrops(QWidget* target, std::function<void(const QList<QUrl>&)> dropped, std::function<void(bool)> hovering = {});

} // namespace Korvane
