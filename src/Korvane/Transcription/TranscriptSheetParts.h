// Small widget helpers the transcription screen's editor, minutes pane and sheets share (private to them).

#pragma once

#include "Korvane/Localisation/L10n.h"

#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <string_view>

namespace Korvane {

namespace {

inline QString said(L10n& l10n, std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

inline QLabel* secondaryLabel(const QString& content, QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

inline QProgressBar* spinner(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    return bar;
}

// The prominent bordered style, as the feature's other main buttons: filled in the accent colour.
inline void filled(QPushButton* button)
{
    const QString name = button->objectName();
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { background: palette(highlight); color: palette(highlighted-text); border-radius: 6px; padding: 5px 12px; }"
                                         " QPushButton#%1:disabled { background: palette(midlight); color: palette(mid); }")
                              .arg(name));
}

// A multi-line field on the text background in a rounded box outlined by a thin separator line; its own
// scroll background is hidden so the box shows through. `inset` is the space between outline and text.
// The field's object name is set first: the look is scoped to it.
inline void boxedTextField(QPlainTextEdit* field, int inset)
{
    field->setStyleSheet(QStringLiteral("QPlainTextEdit#%1 { background: palette(base); border: 1px solid palette(mid);"
                                        " border-radius: 6px; padding: %2px; }")
                             .arg(field->objectName())
                             .arg(inset));
    field->viewport()->setAutoFillBackground(false);
}

} // namespace

} // namespace Korvane
