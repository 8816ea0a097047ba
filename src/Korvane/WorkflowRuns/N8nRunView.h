// An automation-service chat's run view, shown in place of its timeline.

#pragma once

#include "Korvane/WorkflowRuns/N8nRunModel.h"

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <expected>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace Korvane {

class ChatMessagesStore;
class L10n;

// An automation-service chat in place of its timeline: the run's state, the messages of its steps,
// the answer to an approval, the produced files and the technical details.
class N8nRunView : public QWidget {
    Q_OBJECT

public:
    // A produced file as a local copy, or the reason there is none.
    using OutputLoader = std::function<void(const NativeN8nRun::Output& output,
                                            std::function<void(std::expected<QString, QString>)> done)>;

    N8nRunView(ChatMessagesStore& store, N8nRunModel::Environment environment, OutputLoader outputs, L10n& l10n,
               QWidget* parent = nullptr);

    N8nRunModel& model() { return *model_; }
    // The local copy of the file shown last, for tests.
    const QString& previewedPath() const { return previewed_; }
    // Status symbols and their tints; a step's symbol.
    static std::string_view statusSymbol(std::string_view status);
    static QColor statusTint(std::string_view status, const QPalette& palette);
    static std::string_view messageSymbol(const ChatMessage& message);

private:
    void storeChanged();
    void rebuild();
    QWidget* header(const NativeN8nRun& run);
    QWidget* messageRow(const ChatMessage& message);
    QWidget* approvalCard(const ChatMessage& message);
    QWidget* outputsBlock(const NativeN8nRun& run);
    void openOutput(const NativeN8nRun::Output& output);
    QString text(std::string_view key) const;

    ChatMessagesStore& store_;
    L10n& l10n_;
    N8nRunModel* model_;
    OutputLoader outputs_;
    QWidget* column_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QPlainTextEdit> draft_;
    QPointer<QWidget> approval_;
    std::string approvalKey_;
    bool loadingOutput_ = false;
    // The file service's failure of the output last opened; the line shows the model's error first.
    QString filesError_;
    QString previewed_;
};

} // namespace Korvane
