// Texts and labels the cloud projects view's files share (private to the view).

#pragma once

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include <QLabel>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <string_view>

namespace Korvane {

namespace {

inline QString local(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters = {})
{
    return qt(projectsLocalized(key, parameters));
}

inline QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A character counter past its limit in the error tone, else in the secondary style again.
inline void showOverLimit(QLabel* counter, bool over)
{
    if (!over) return Appearance::showInRole(counter, QPalette::PlaceholderText);
    counter->setForegroundRole(QPalette::WindowText);
    Appearance::showInTone(counter, Appearance::Tone::error);
}

inline QLabel* errorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    Appearance::showInTone(label, Appearance::Tone::error);
    label->hide();
    return label;
}

// The second line of a project's row: the supervisor's badge, the owner's shared names, or who shared it.
inline QString projectLine(const Project& project)
{
    if (project.supervised) return qt(project.owner) + QStringLiteral(" · ") + local("PROJECTS.SUPERVISED.BADGE");
    if (project.isOwner) {
        QStringList names;
        for (const auto& name : project.memberNames())
            names << qt(name);
        return names.join(QStringLiteral(", "));
    }
    return local("PROJECTS.SHARE.SHARED_BY", {{"name", project.owner}});
}

} // namespace

} // namespace Korvane
