// The knowledge hub as the window shows it: takes the hub's model for the signed-in account, starts its first load
// and shows the content.

#pragma once

#include <functional>
#include <QWidget>

class QProgressBar;
class QShowEvent;

namespace Korvane {

class KnowledgeContent;
class KnowledgeModel;
class L10n;

// Holds no model until it is first shown; then the one shared by the account for the whole run, so coming back
// finds the content loaded while the content's own view state starts afresh.
class KnowledgeScreen : public QWidget {
    Q_OBJECT

public:
    // The account's model, made on first use; the window's wiring of the content once it exists.
    using ModelSource = std::function<KnowledgeModel&()>;
    using ContentSetup = std::function<void(KnowledgeContent&)>;

    KnowledgeScreen(ModelSource model, L10n& l10n, ContentSetup setup, QWidget* parent = nullptr);

    // None until the screen holds the model.
    KnowledgeContent* content() const { return content_; }
    // Shown while the screen holds no model.
    QProgressBar* progress() const { return progress_; }
    // Takes the model when none is held and starts its load when it has not loaded; a load under way is not
    // started twice.
    void prepareModel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ModelSource source_;
    L10n& l10n_;
    ContentSetup setup_;
    KnowledgeModel* model_ = nullptr;
    KnowledgeContent* content_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

} // namespace Korvane
