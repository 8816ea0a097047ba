#include "Korvane/GitHub/GitApprovalCard.h"

#include "Korvane/GitHub/GitApprovalCardModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

GitApprovalCard::GitApprovalCard(GitApprovalCardModel& model, QWidget* parent)
    : QWidget(parent), model_(model), command_(new QLabel(this)), purpose_(new QLabel(this)), notices_(new QLabel(this)),
      details_(new QLabel(this)), status_(new QLabel(this)), output_(new QPlainTextEdit(this)), approve_(new QPushButton(this)),
      deny_(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    for (QWidget* widget : {static_cast<QWidget*>(purpose_), static_cast<QWidget*>(command_), static_cast<QWidget*>(notices_),
                            static_cast<QWidget*>(details_), static_cast<QWidget*>(status_), static_cast<QWidget*>(output_)})
        layout->addWidget(widget);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(approve_);
    buttons->addWidget(deny_);
    layout->addLayout(buttons);
    // Shown as plain text: command and output come from the model and from git.
    for (QLabel* label : {command_, purpose_, notices_, details_, status_}) label->setTextFormat(Qt::PlainText);
    output_->setReadOnly(true);
    approve_->setText(tr("Allow"));
    deny_->setText(tr("Refuse"));
    QObject::connect(approve_, &QPushButton::clicked, &model_, &GitApprovalCardModel::approve);
    QObject::connect(deny_, &QPushButton::clicked, &model_, &GitApprovalCardModel::deny);
    QObject::connect(&model_, &GitApprovalCardModel::changed, this, &GitApprovalCard::refresh);
    refresh();
}

void GitApprovalCard::refresh()
{
    const auto& command = model_.command();
    command_->setText(QString::fromStdString(command.command));
    purpose_->setText(QString::fromStdString(command.purpose.value_or("")));
    notices_->setText(model_.noticeKeys().join(QLatin1Char('\n')));
    notices_->setVisible(!model_.noticeKeys().isEmpty());
    QStringList files;
    for (const auto& detail : command.details.value_or(std::vector<std::string>{})) files.push_back(QString::fromStdString(detail));
    details_->setText(files.join(QLatin1Char('\n')));
    details_->setVisible(!files.isEmpty());
    status_->setText(QString::fromUtf8(std::string(DesktopAgent::rawValue(command.status)).c_str()));
    if (output_->toPlainText() != QString::fromStdString(command.output)) output_->setPlainText(QString::fromStdString(command.output));
    output_->setVisible(!command.output.empty());
    approve_->setVisible(model_.awaitingDecision());
    deny_->setVisible(model_.awaitingDecision());
}

} // namespace Korvane
