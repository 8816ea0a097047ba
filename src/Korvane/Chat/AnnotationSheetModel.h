// The annotation sheet's state: the message, the selection and the comment.

#pragma once

#include "Korvane/ChatData/ChatPageState.h"
#include "Korvane/ChatData/ChatTextAnnotation.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The annotation sheet's state: the message as it was when annotating began, the selection in
// its shown text and the comment. Confirming gives the annotation with the trimmed comment.
class AnnotationSheetModel {
public:
    // `shown` is the plain text the sheet displays: the prompt as written, or the rendered answer.
    AnnotationSheetModel(AnnotationTarget target, QString shown);

    const AnnotationTarget& target() const { return target_; }
    const QString& displayedText() const { return shown_; }

    // The selection in UTF-16 code units; none: nothing selected yet.
    void select(qsizetype location, qsizetype length);
    void setComment(std::string comment) { comment_ = std::move(comment); }
    const std::string& comment() const { return comment_; }

    // The annotation the current selection gives, with an empty comment.
    std::optional<ChatTextAnnotation> capturedAnnotation() const;
    bool canSubmit() const;
    // The finished annotation; none while the selection or the comment is missing.
    std::optional<ChatTextAnnotation> submit() const;

private:
    AnnotationTarget target_;
    QString shown_;
    std::optional<std::pair<qsizetype, qsizetype>> range_;
    std::string comment_;
};


} // namespace Korvane
