#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"

#include <QDialog>

#include <string>

class QTreeWidget;

namespace Korvane {

class L10n;

// A course of the hub: its title, description and skill trees, each skill with its tooltip, in the
// reader's language.
class CourseSheet : public QDialog {
    Q_OBJECT

public:
    CourseSheet(const KnowledgeEntry& entry, const std::string& language, L10n& l10n, QWidget* parent = nullptr);
    QTreeWidget* skills() const { return skills_; }

private:
    QTreeWidget* skills_ = nullptr;
};

} // namespace Korvane
