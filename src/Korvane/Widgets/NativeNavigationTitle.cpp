// A screen's title taken from a key of one of the string tables, in the interface language.

#include "Korvane/Widgets/NativeNavigationTitle.h"

#include "Korvane/Localisation/L10n.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace Korvane {

namespace {

// The title a screen was last given, kept on the screen so that one connection per screen redraws it.
class ShownTitle : public QObject {
public:
    ShownTitle(QWidget& screen, L10n& l10n) : QObject(&screen), screen_(screen), l10n_(l10n)
    {
        setObjectName(QStringLiteral("navigationTitle"));
        connect(&l10n, &L10n::changed, this, &ShownTitle::show);
    }

    void take(NativeNavigationTitle title, QLabel* label)
    {
        title_ = std::move(title);
        written_.reset();
        label_ = label;
        show();
    }

    void takeAsWritten(std::string title, QLabel* label)
    {
        written_ = std::move(title);
        label_ = label;
        show();
    }

private:
    void show()
    {
        const auto text = QString::fromStdString(written_ ? *written_ : title_.title(l10n_));
        screen_.setWindowTitle(text);
        if (label_) label_->setText(text);
    }

    QWidget& screen_;
    L10n& l10n_;
    NativeNavigationTitle title_;
    std::optional<std::string> written_;
    QPointer<QLabel> label_;
};

} // namespace

std::string NativeNavigationTitle::title(const L10n& l10n) const
{
    return l10n.text(key);
}

void NativeNavigationTitle::apply(QWidget& screen, QLabel* label, L10n& l10n) const
{
    auto* shown = dynamic_cast<ShownTitle*>(screen.findChild<QObject*>(QStringLiteral("navigationTitle"), Qt::FindDirectChildrenOnly));
    if (!shown) shown = new ShownTitle(screen, l10n);
    shown->take(*this, label);
}

void applyTitleAsWritten(QWidget& screen, QLabel* label, L10n& l10n, const std::string& title)
{
    auto* shown = dynamic_cast<ShownTitle*>(screen.findChild<QObject*>(QStringLiteral("navigationTitle"), Qt::FindDirectChildrenOnly));
    if (!shown) shown = new ShownTitle(screen, l10n);
    shown->takeAsWritten(title, label);
}

} // namespace Korvane
