// A list of annotations behind a button that shows their count.

#pragma once

#include "Korvane/ChatData/ChatTextAnnotation.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace Korvane {

class L10n;

// A list of annotations behind a button that shows their count: in the composer the pending ones,
// numbered, each with a delete button; under a sent prompt those sent with it, read-only and
// selectable.
class AnnotationListView : public QWidget {
    Q_OBJECT

public:
    enum class Mode { composer, submitted };

    AnnotationListView(Mode mode, L10n& l10n, QWidget* parent = nullptr);

    void setAnnotations(std::vector<ChatTextAnnotation> annotations);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

Q_SIGNALS:
    // The composer removes every pending annotation with this identity.
    void removeRequested(const QString& id);

private:
    void rebuild();

    Mode mode_;
    L10n& l10n_;
    std::vector<ChatTextAnnotation> annotations_;
    bool expanded_ = false;
    QVBoxLayout* layout_;
};

} // namespace Korvane
