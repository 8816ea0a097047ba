// The history place's frame: the model made on the first appearance, a progress indicator until then.

#include "Korvane/History/HistoryScreen.h"

#include "Korvane/History/HistoryContent.h"
#include "Korvane/Widgets/LoadingBar.h"

#include <QLocale>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

namespace Korvane {

namespace {

std::optional<std::string> canonicalDirectory(const std::string& path)
{
    std::string expanded = path;
    if (expanded.starts_with('~'))
        if (const char* home = std::getenv("HOME")) expanded = home + expanded.substr(1);
    std::error_code error;
    const auto canonical = std::filesystem::canonical(expanded, error);
    if (error || !std::filesystem::is_directory(canonical, error)) return std::nullopt;
    return canonical.string();
}

} // namespace

HistoryScreen::HistoryScreen(Services services, L10n& l10n, QWidget* parent) : QWidget(parent), services_(std::move(services)), l10n_(l10n)
{
    setObjectName(QStringLiteral("historyScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    progress_ = new QWidget(this);
    auto* centred = new QVBoxLayout(progress_);
    centred->addWidget(loadingBar(progress_, QStringLiteral("historyProgress")), 0, Qt::AlignCenter);
    layout->addWidget(progress_, 1);
}

// The content refers to the model, so it goes first.
HistoryScreen::~HistoryScreen() { delete content_; }

void HistoryScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A model is made once per visit; a later appearance keeps it, and it reloads only when the offline mode changes.
    if (model_ || !services_.workspace) return;
    HistoryModel::Environment environment;
    environment.workspace = services_.workspace;
    environment.l10n = &l10n_;
    environment.models = services_.models;
    environment.resolveFolder = services_.resolveFolder ? services_.resolveFolder : canonicalDirectory;
    environment.firstWeekday = QLocale().firstDayOfWeek() % 7 + 1;
    environment.collationLocale = QLocale().name().toStdString();
    environment.assistantName = services_.assistantName;
    model_ = std::make_unique<HistoryModel>(std::move(environment));
    model_->refresh();
    content_ = new HistoryContent(*model_, services_, l10n_, this);
    // The layout hands back the progress's item, which is ours to delete.
    delete layout()->replaceWidget(progress_, content_);
    delete progress_;
    progress_ = nullptr;
}

} // namespace Korvane
