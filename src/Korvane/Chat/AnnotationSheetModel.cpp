// The annotation sheet's state and the annotation it confirms.

#include "Korvane/Chat/AnnotationSheetModel.h"

#include "Korvane/Chat/PassageCapture.h"

namespace Korvane {

// The target is stored as it was passed in, and nothing here goes back to the chat for it, so
// later edits to the message do not reach this sheet.
AnnotationSheetModel::AnnotationSheetModel(AnnotationTarget target, QString shown)
    : target_(std::move(target)), shown_(std::move(shown))
{
}

void AnnotationSheetModel::select(qsizetype location, qsizetype length) { range_ = {location, length}; }

// Worked out anew from the stored range on each call, so nothing cached can go stale after
// select().
std::optional<ChatTextAnnotation> AnnotationSheetModel::capturedAnnotation() const
{
    if (!range_) return std::nullopt;
    return PassageCapture::capture(target_.message, target_.field, shown_, range_->first, range_->second);
}

bool AnnotationSheetModel::canSubmit() const
{
    return capturedAnnotation() && !QString::fromStdString(comment_).trimmed().isEmpty();
}

// Repeats the conditions of canSubmit(), since Return in the comment field gets here without the
// button. A comment of "  too long  " is stored as "too long".
std::optional<ChatTextAnnotation> AnnotationSheetModel::submit() const
{
    auto annotation = capturedAnnotation();
    const auto comment = QString::fromStdString(comment_).trimmed();
    if (!annotation || comment.isEmpty()) return std::nullopt;
    annotation->comment = comment.toStdString();
    return annotation;
}

} // namespace Korvane
