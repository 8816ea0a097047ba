// How a chat's change review is loaded, filtered, reverted and commented on.

#include "Korvane/Review/ChangesModel.h"

#include "Korvane/Localisation/L10n.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <algorithm>

namespace Korvane {

using namespace ToolsFiles;

namespace {

// Holds the state of a chat's change review and announces changes to it through changed(). Actions
// copy what they need on the main thread, run the review service through inBackground() and store
// the answer through the setters back on the main thread. load() fetches the result and then,
// through loadDetail(), the selected file's detail. Reverts and undo end in finishWithReload(), so
// the state is read anew after files were touched. Feedback takes another way: the comments become
// one prompt handed to the chat.
std::string cutToCharacters(const std::string& text, std::size_t limit)
{
    const QString whole = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    std::size_t count = 0;
    qsizetype end = 0;
    // Counts grapheme clusters, so a character built from several code points counts once and is
    // not split. A text with fewer than `limit` of them runs out of boundaries, where the finder
    // gives -1, and comes back unchanged.
    while (count < limit) {
        const auto next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
        ++count;
    }
    return whole.left(end).toStdString();
}

} // namespace

ChangesModel::ChangesModel(Environment environment, QObject* parent) : QObject(parent), environment_(std::move(environment))
{
    // Filled in once here because text() and revertSummary() call the function without testing it,
    // and calling an empty std::function throws.
    if (!environment_.text)
        environment_.text = [](std::string_view key, const TranslationParameters& parameters) {
            return L10n::shared().text(key, parameters);
        };
}

FileChangeReviewScope ChangesModel::Scope::reviewScope() const
{
    switch (kind) {
    case Kind::lastTurn: return FileChangeReviewScope::lastTurn();
    case Kind::chat: return FileChangeReviewScope::chat();
    case Kind::turn: return FileChangeReviewScope::turn(messageId);
    }
    return FileChangeReviewScope::lastTurn();
}

DesktopAgent::ChatScope ChangesModel::chatScope() const { return {environment_.account, environment_.chatId}; }

std::string ChangesModel::text(std::string_view key, const TranslationParameters& parameters) const
{
    return environment_.text(key, parameters);
}

template <class Work, class Then> void ChangesModel::inBackground(Work work, Then then)
{
    // The model is looked at only on the main thread, where it is deleted: a pool thread that read the
    // guard could post to a model deleted in between.
    QPointer<ChangesModel> self(this);
    auto job = [self, work = std::move(work), then = std::move(then)]() mutable {
        auto value = work();
        // The answer is queued to the application object, which lives on the main thread, and
        // dropped if the model is gone by then. That check is why the continuations passed in may
        // capture a bare `this`.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, then = std::move(then), value = std::move(value)]() mutable {
                if (self) then(std::move(value));
            },
            Qt::QueuedConnection);
    };
    if (environment_.background)
        environment_.background(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
}

void ChangesModel::setScope(Scope scope)
{
    // An equal value emits nothing, which spares listeners a redraw. A new scope does not load by
    // itself: the old result stays until the caller runs load().
    if (scope == scope_) return;
    scope_ = std::move(scope);
    Q_EMIT changed();
}

void ChangesModel::setSelectedPath(std::optional<std::string> path)
{
    if (path == selectedPath_) return;
    selectedPath_ = std::move(path);
    Q_EMIT changed();
}

void ChangesModel::setFilter(std::string filter)
{
    if (filter == filter_) return;
    filter_ = std::move(filter);
    Q_EMIT changed();
}

void ChangesModel::setMessage(std::optional<std::string> message)
{
    if (message == message_) return;
    message_ = std::move(message);
    Q_EMIT changed();
}

void ChangesModel::setComments(std::vector<Comment> comments)
{
    comments_ = std::move(comments);
    Q_EMIT changed();
}

void ChangesModel::addComment(Comment comment)
{
    comments_.push_back(std::move(comment));
    Q_EMIT changed();
}

void ChangesModel::removeComment(std::size_t index)
{
    // A position past the end is ignored, as a caller may hold an index from an earlier list.
    if (index >= comments_.size()) return;
    comments_.erase(comments_.begin() + static_cast<std::ptrdiff_t>(index));
    Q_EMIT changed();
}

void ChangesModel::setLoading(bool loading)
{
    if (loading == loading_) return;
    loading_ = loading;
    Q_EMIT changed();
}

void ChangesModel::setBusy(bool busy)
{
    if (busy == busy_) return;
    busy_ = busy;
    Q_EMIT changed();
}

void ChangesModel::setLastBatch(std::optional<std::string> batch)
{
    if (batch == lastBatch_) return;
    lastBatch_ = std::move(batch);
    Q_EMIT changed();
}

void ChangesModel::setDetail(std::optional<NetFileChangeDetail> detail)
{
    if (detail == detail_) return;
    detail_ = std::move(detail);
    Q_EMIT changed();
}

void ChangesModel::setResult(std::optional<FileChangeReviewResult> result)
{
    if (result == result_) return;
    result_ = std::move(result);
    Q_EMIT changed();
}

std::vector<NetFileChange> ChangesModel::filteredFiles() const
{
    if (!result_) return {};
    if (filter_.empty()) return result_->files;
    // Letter case by the user's locale: a Turkish "I" is a dotless "ı".
    const QLocale locale;
    const QString needle = locale.toLower(QString::fromStdString(filter_));
    std::vector<NetFileChange> kept;
    for (const auto& file : result_->files)
        if (locale.toLower(QString::fromStdString(file.path)).contains(needle)) kept.push_back(file);
    return kept;
}

void ChangesModel::load(std::function<void()> done)
{
    setLoading(true);
    // Service, chat and scope are captured by value, so the background work never reads the model,
    // and a scope chosen meanwhile does not alter a load already under way.
    inBackground([review = environment_.review, scope = chatScope(), reviewScope = scope_.reviewScope()] {
        return review->review(scope, reviewScope);
    }, [this, done = std::move(done)](ReviewResult<FileChangeReviewResult> loaded) mutable {
        if (!loaded) {
            // A failed load drops the old result but still ends the loading state and calls
            // `done`; finishWithReload() needs that call to clear the busy flag.
            setResult(std::nullopt);
            setMessage(text("LOCAL_CHANGES.ERROR"));
            setLoading(false);
            if (done) done();
            return;
        }
        setResult(std::move(*loaded));
        const auto& files = result_->files;
        // The selection survives a reload while its path is still in the result. Otherwise the
        // first file is taken, or none from an empty list: with files a and b and a selected c, a
        // becomes selected. This comes before loadDetail(), which reads the selection.
        const bool stays = selectedPath_ && std::ranges::any_of(files, [&](const NetFileChange& file) {
            return file.path == *selectedPath_;
        });
        if (!stays) setSelectedPath(files.empty() ? std::nullopt : std::optional(files.front().path));
        // Loading ends only when the detail has been dealt with too.
        loadDetail([this, done = std::move(done)] {
            setLoading(false);
            if (done) done();
        });
    });
}

void ChangesModel::loadDetail(std::function<void()> done)
{
    std::optional<NetFileChange> file;
    // Searches the whole result, not the filtered files, so the detail does not depend on the
    // filter.
    if (selectedPath_ && result_)
        for (const auto& candidate : result_->files)
            if (candidate.path == *selectedPath_) {
                file = candidate;
                break;
            }
    // With nothing to load, the old detail is cleared and `done` runs before this call returns;
    // otherwise it runs later.
    if (!file) {
        setDetail(std::nullopt);
        if (done) done();
        return;
    }
    inBackground([review = environment_.review, scope = chatScope(), ids = file->ids] { return review->detail(scope, ids); },
                 [this, done = std::move(done)](ReviewResult<std::optional<NetFileChangeDetail>> loaded) {
                     setDetail(loaded ? std::move(*loaded) : std::nullopt);
                     if (done) done();
                 });
}

// Busy lasts until the reload and its detail are finished, so the old ids are not offered for
// another revert while the new state is being read.
void ChangesModel::finishWithReload(std::function<void()> done)
{
    load([this, done = std::move(done)] {
        setBusy(false);
        if (done) done();
    });
}

void ChangesModel::revert(std::vector<NetFileChange> files, bool trashCreated, std::function<void()> done)
{
    setBusy(true);
    std::vector<std::vector<std::string>> ids;
    for (const auto& file : files)
        ids.push_back(file.ids);
    inBackground([review = environment_.review, scope = chatScope(), ids, trashCreated]() -> ReviewResult<RevertResult> {
        // The first try passes false as the last argument. Only when it applied nothing and some
        // file was in conflict is the call repeated with true, and that answer replaces the first.
        // If anything was applied, the first answer stands, conflicts included.
        auto first = review->revert(scope, ids, trashCreated, false);
        if (!first) return first;
        const bool conflicted = std::ranges::any_of(first->files, [](const RevertResult::File& file) {
            return file.outcome == RevertOutcome::conflict;
        });
        if (!first->applied && conflicted) return review->revert(scope, ids, trashCreated, true);
        return first;
    }, [this, done = std::move(done)](ReviewResult<RevertResult> result) mutable {
        if (result) {
            // The new batch replaces the earlier one, so undo reaches back one revert; after an
            // error the earlier batch stays. The message outlives the reload that follows, because
            // load() writes one only when it fails.
            setLastBatch(result->batchId);
            setMessage(revertSummary(result->files, environment_.text));
        } else {
            setMessage(text("DESKTOP_CHANGE_REVIEW.FAILED"));
        }
        finishWithReload(std::move(done));
    });
}

void ChangesModel::revertHunk(std::int64_t index, const DiffHunk& hunk, std::function<void()> done)
{
    if (!detail_) {
        if (done) done();
        return;
    }
    setBusy(true);
    const HunkReference reference{index, hunk.oldStart, hunk.oldLines, hunk.newStart, hunk.newLines};
    inBackground([review = environment_.review, scope = chatScope(), ids = detail_->change.ids, reference] {
        return review->revertHunk(scope, ids, reference);
    }, [this, done = std::move(done)](ReviewResult<RevertResult> result) mutable {
        if (result) {
            setLastBatch(result->batchId);
            const bool conflict = std::ranges::any_of(result->files, [](const RevertResult::File& file) {
                return file.outcome == RevertOutcome::conflict;
            });
            setMessage(text(conflict ? "DESKTOP_CHANGE_REVIEW.HUNK_CONFLICT" : "DESKTOP_CHANGE_REVIEW.HUNK_REVERTED"));
        } else {
            // An error is reported with the same words as a conflict, and the last batch stays as
            // it was.
            setMessage(text("DESKTOP_CHANGE_REVIEW.HUNK_CONFLICT"));
        }
        finishWithReload(std::move(done));
    });
}

void ChangesModel::undo(std::function<void()> done)
{
    if (!lastBatch_) {
        if (done) done();
        return;
    }
    setBusy(true);
    inBackground([review = environment_.review, scope = chatScope(), batch = *lastBatch_]() -> ReviewResult<RevertResult> {
        // The batch id serves as a turn's message id: reviewing that turn lists the files the
        // revert touched, and reverting those undoes it. Unlike revert(), a conflict is not
        // followed by a second try.
        auto batchReview = review->review(scope, Scope::turn(batch).reviewScope());
        if (!batchReview) return std::unexpected(batchReview.error());
        std::vector<std::vector<std::string>> ids;
        for (const auto& file : batchReview->files)
            ids.push_back(file.ids);
        return review->revert(scope, ids, true, false);
    }, [this, done = std::move(done)](ReviewResult<RevertResult> result) mutable {
        if (result) {
            setMessage(text(result->applied ? "DESKTOP_CHANGE_REVIEW.UNDONE" : "DESKTOP_CHANGE_REVIEW.UNDO_FAILED"));
            // The batch is spent once the service has answered, even if nothing was applied. After
            // an error it stays, so undo can be tried again.
            setLastBatch(std::nullopt);
        } else {
            setMessage(text("DESKTOP_CHANGE_REVIEW.UNDO_FAILED"));
        }
        finishWithReload(std::move(done));
    });
}

void ChangesModel::sendFeedback(std::function<void()> done)
{
    if (comments_.empty() || !environment_.submit) {
        if (done) done();
        return;
    }
    const auto prompt = feedbackPrompt(comments_, environment_.text);
    QPointer<ChangesModel> self(this);
    environment_.submit(prompt, [self, done = std::move(done)](bool accepted) {
        // The answer may come after the model was deleted; then nothing is touched and `done` is
        // not called. A refused prompt leaves the comments in place, ready to be sent again.
        if (!self) return;
        if (accepted) {
            self->setComments({});
            self->setMessage(self->text("DESKTOP_CHANGE_REVIEW.FEEDBACK_SENT"));
        } else {
            self->setMessage(self->text("DESKTOP_CHANGE_REVIEW.FEEDBACK_BUSY"));
        }
        if (done) done();
    });
}

std::string ChangesModel::revertSummary(const std::vector<RevertResult::File>& files, const Translate& text)
{
    const auto count = [&](const std::vector<RevertOutcome>& outcomes) {
        return std::ranges::count_if(files, [&](const RevertResult::File& file) {
            return std::ranges::find(outcomes, file.outcome) != outcomes.end();
        });
    };
    // These two outcomes decide the summary alone: one rolled-back file hides all the counts
    // below, and so does one failed file.
    if (count({RevertOutcome::rolledBack}) > 0) return text("DESKTOP_CHANGE_REVIEW.FAILED_ROLLED_BACK", {});
    if (count({RevertOutcome::failed}) > 0) return text("DESKTOP_CHANGE_REVIEW.FAILED", {});
    // The order here is the order of the sentences. Two files reverted, one recreated and one in
    // conflict give the REVERTED text with count 3, a space, then the CONFLICTS text with count 1.
    const std::vector<std::pair<std::string_view, std::vector<RevertOutcome>>> groups = {
        {"DESKTOP_CHANGE_REVIEW.REVERTED", {RevertOutcome::reverted, RevertOutcome::recreated}},
        {"DESKTOP_CHANGE_REVIEW.TRASHED", {RevertOutcome::trashed}},
        {"DESKTOP_CHANGE_REVIEW.KEPT", {RevertOutcome::kept}},
        {"DESKTOP_CHANGE_REVIEW.CONFLICTS", {RevertOutcome::conflict}},
        {"DESKTOP_CHANGE_REVIEW.UNAVAILABLE", {RevertOutcome::unavailable}},
    };
    std::string summary;
    for (const auto& [key, outcomes] : groups) {
        const auto number = count(outcomes);
        if (number == 0) continue;
        if (!summary.empty()) summary += ' ';
        summary += text(key, {{"count", std::to_string(number)}});
    }
    return summary.empty() ? text("DESKTOP_CHANGE_REVIEW.NOTHING_REVERTED", {}) : summary;
}

std::string ChangesModel::feedbackPrompt(const std::vector<Comment>& comments, const Translate& text)
{
    std::vector<std::string> lines{text("DESKTOP_CHANGE_REVIEW.FEEDBACK_HEADER", {})};
    std::size_t number = 0;
    // Each comment adds an empty line, a heading, its quote and its text. The first one, with path
    // a.cpp and location 3, is headed "1. a.cpp (3):", and a quote of 20 lines keeps its first 12.
    for (const auto& comment : comments) {
        lines.emplace_back();
        lines.push_back(std::to_string(++number) + ". " + comment.path + " (" + comment.location + "):");
        for (std::size_t at = 0; at < comment.quote.size() && at < feedbackQuoteLines; ++at)
            lines.push_back("> " + comment.quote[at]);
        lines.push_back(comment.text);
    }
    std::string prompt;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (at > 0) prompt += '\n';
        prompt += lines[at];
    }
    // The cut falls at the end, so the header stays and the last comments are the first to be
    // lost.
    return cutToCharacters(prompt, feedbackCharacters);
}

} // namespace Korvane
