#include "Korvane/Knowledge/CourseSheet.h"

#include "Korvane/Knowledge/CourseSkills.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Shell/SymbolIcon.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace Korvane {
namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

CourseSheet::CourseSheet(const KnowledgeEntry& entry, const std::string& language, L10n& l10n, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("courseSheet"));
    setWindowTitle(qt(entry.title));
    resize(560, 520);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(qt(entry.title), this);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    layout->addWidget(title);
    if (entry.preview) {
        auto* badge = new QLabel(qt(l10n.text("KENNISBANK.PREVIEW")), this);
        badge->setObjectName(QStringLiteral("previewBadge"));
        badge->setStyleSheet(QStringLiteral("color: #c35a00;"));
        layout->addWidget(badge);
    }
    if (!entry.description.empty()) {
        auto* description = new QLabel(qt(entry.description), this);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(description);
    }

    auto* heading = new QLabel(qt(l10n.text("KENNISBANK.SKILLS")), this);
    auto headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    const auto skills = courseSkills(entry.data);
    if (skills.empty()) {
        auto* none = new QLabel(qt(l10n.text("KENNISBANK.NO_SKILLS")), this);
        none->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(none);
        layout->addStretch(1);
    } else {
        skills_ = new QTreeWidget(this);
        skills_->setHeaderHidden(true);
        skills_->setAccessibleName(heading->text());
        // Pre-order puts each parent before its children, so one pass builds the tree.
        std::map<std::string, QTreeWidgetItem*> items;
        for (const auto& skill : skills) {
            QTreeWidgetItem* item = nullptr;
            if (skill.parent) item = new QTreeWidgetItem(items.at(*skill.parent));
            else item = new QTreeWidgetItem(skills_);
            const auto text = skillText(skill, "title", language);
            item->setText(0, qt(text.empty() ? skill.id : text));
            item->setToolTip(0, qt(skillText(skill, "tooltip", language)));
            item->setIcon(0, symbolIcon(skill.parent ? "circle" : "graduationcap"));
            items.emplace(skill.id, item);
        }
        skills_->expandAll();
        layout->addWidget(skills_, 1);
    }

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qt(l10n.text("KENNISBANK.CLOSE")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace Korvane
