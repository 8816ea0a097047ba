// The annotation lists of the composer and of a sent prompt, behind a button that shows their count.

#pragma once

#include "Korvane/ChatData/ChatTextAnnotation.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace Korvane {

class L10n;

// The body shared by the two annotation lists below: the annotations behind a button that shows
// their count.
class AnnotationListView : public QWidget {
    Q_OBJECT

public:
    void setAnnotations(std::vector<ChatTextAnnotation> annotations);
    bool expanded() const { return expanded_; }
    // Opens or closes the list with a short fade of its entries.
    void setExpanded(bool expanded);
    // While the entries fade in or out.
    bool animating() const { return fade_ != nullptr; }
    static constexpr int fadeMilliseconds = 250;

Q_SIGNALS:
    // The composer removes every pending annotation with this identity.
    void removeRequested(const QString& id);

protected:
    enum class Mode { composer, submitted };

    AnnotationListView(Mode mode, L10n& l10n, QWidget* parent);

private:
    void rebuild();
    void fade(bool in);

    Mode mode_;
    L10n& l10n_;
    std::vector<ChatTextAnnotation> annotations_;
    bool expanded_ = false;
    QVBoxLayout* layout_;
    // Holds the open list's entries, so they fade as one.
    QWidget* entries_ = nullptr;
    QPointer<QVariantAnimation> fade_;
};

// The composer's pending annotations, numbered, each with a delete button.
class ComposerAnnotationRow : public AnnotationListView {
    Q_OBJECT

public:
    explicit ComposerAnnotationRow(L10n& l10n, QWidget* parent = nullptr)
        : AnnotationListView(Mode::composer, l10n, parent)
    {
    }
};

// The annotations sent with a prompt, under it: read-only and selectable.
class SubmittedAnnotationsView : public AnnotationListView {
    Q_OBJECT

public:
    explicit SubmittedAnnotationsView(L10n& l10n, QWidget* parent = nullptr)
        : AnnotationListView(Mode::submitted, l10n, parent)
    {
    }
};

} // namespace Korvane
