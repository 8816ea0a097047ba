// How the template's fill-in form preview runs the survey runtime until the answers settle.

#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplateFormPreview.h"

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Forms/NativeTemplateFields.h"
#include "Korvane/Localisation/L10n.h"

#include "DesktopCore/JSONValue.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// JSONValue writes its keys sorted, so equal answers give equal keys.
std::string answersKey(const AnyValue::Map& values)
{
    return DesktopCore::JSONValue::fromAny(AnyValue(values)).write().value_or("");
}

} // namespace

NativeDocumentTemplateFormPreview::NativeDocumentTemplateFormPreview(AnyValue::Map entry, L10n& l10n, QWidget* parent,
                                                                     EngineFactory engine)
    : QDialog(parent), entry_(std::move(entry)), l10n_(l10n), factory_(std::move(engine))
{
    setObjectName(QStringLiteral("templateFormPreview"));
    const auto name = entry_.find("name");
    setWindowTitle(name != entry_.end() && name->second.stringValue()
                       ? QString::fromStdString(*name->second.stringValue())
                       : QString());
    resize(560, 640);
    auto* column = new QVBoxLayout(this);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("previewError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #b3261e"));
    error_->hide();
    column->addWidget(error_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No file service: the preview takes no uploads.
    form_ = new NativeTemplateFields({}, {}, nullptr, l10n_, scroll);
    scroll->setWidget(form_);
    column->addWidget(scroll, 1);
    connect(form_, &NativeTemplateFields::valuesChanged, this, [this] {
        values_ = form_->values();
        schedule();
    });
}

NativeDocumentTemplateFormPreview::~NativeDocumentTemplateFormPreview() = default;

QString NativeDocumentTemplateFormPreview::errorText() const
{
    return error_->isHidden() ? QString() : error_->text();
}

void NativeDocumentTemplateFormPreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    schedule();
}

void NativeDocumentTemplateFormPreview::schedule()
{
    if (pending_) return;
    pending_ = true;
    // After the event that changed the answers: the form's own widgets are done with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_ = false;
            // The same answers typed again need no evaluation.
            if (evaluatedKey_ && *evaluatedKey_ == answersKey(values_)) return;
            evaluate();
        },
        Qt::QueuedConnection);
}

void NativeDocumentTemplateFormPreview::evaluate()
{
    if (!engine_) {
        auto made = factory_ ? factory_() : NativeSurveyEngine::create();
        if (!made) {
            error_->setText(QString::fromStdString(userMessage(errorInfo(made.error()))));
            error_->show();
            return;
        }
        engine_ = std::move(*made);
    }
    ++evaluations_;
    evaluatedKey_ = answersKey(values_);
    auto result = engine_->evaluate(entry_, values_, {}, std::nullopt, {}, {});
    if (!result) {
        // The last good form stays with its answers.
        error_->setText(QString::fromStdString(userMessage(errorInfo(result.error()))));
        error_->show();
        return;
    }
    error_->hide();
    const bool normalised = result->values != values_;
    if (normalised) values_ = result->values;
    // Inputs are made again only for another form or other answers, so typing keeps its field.
    if (form_->fields() != result->fields || form_->values() != values_)
        form_->showFields(std::move(result->fields), values_);
    if (normalised) schedule();
}

} // namespace Korvane::Admin
