// The workspace's news place: a spinner until its feed is made at the start, then that feed's content.

#pragma once

#include "Korvane/News/NewsActions.h"
#include "Korvane/News/NewsModel.h"

#include <QWidget>

#include <memory>

namespace Korvane {

class L10n;
class NewsContent;
class WorkspaceModel;

// The workspace's "news" place. It owns the feed: made when the screen starts, from the signed-in
// window's services, and gone with the screen, so each visit starts from the first page.
class NewsScreen : public QWidget {
    Q_OBJECT

public:
    struct Services : NewsActions::Services {
        NewsServices news;
    };

    NewsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);
    ~NewsScreen() override;

    // None until the screen has started.
    NewsModel* model() const { return model_.get(); }
    NewsContent* content() const { return content_; }
    QWidget* spinner() const { return spinner_; }

private:
    // Makes the feed when there is none yet, shows it and loads its first page.
    void start();

    Services services_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    std::unique_ptr<NewsModel> model_;
    NewsContent* content_ = nullptr;
    QWidget* spinner_ = nullptr;
};

} // namespace Korvane
