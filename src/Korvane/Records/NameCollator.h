// The interface locale's order of names that the group, report, chat and console lists sort by.

#pragma once

#include <QCollator>

namespace Korvane {

// The interface locale's order of names: case ignored, digit runs by value ("group 9" before
// "group 10"). The C locale has no collation rules and would compare code units, so it sorts as English.
QCollator nameCollator();

} // namespace Korvane
