// How the application sets its widgets' direction and offers to restart in a new language.

#include "Korvane/Localisation/WidgetLanguagePlatform.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

namespace Korvane {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

void WidgetLanguagePlatform::apply(std::string_view platformCode, bool rightToLeft)
{
    CoreLanguagePlatform::apply(platformCode, rightToLeft);
    if (directionSet_ || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    directionSet_ = true;
}

void WidgetLanguagePlatform::promptRestart(const RestartPromptTexts& texts)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(text(texts.title));
    box.setInformativeText(text(texts.text));
    auto* restart = box.addButton(text(texts.restartNow), QMessageBox::AcceptRole);
    box.addButton(text(texts.later), QMessageBox::RejectRole);
    box.setDefaultButton(restart);
    box.exec();
    if (box.clickedButton() != restart) return;

    if (beforeRelaunch_) beforeRelaunch_();
    // A failed start still ends this instance, as the user asked to leave it.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

} // namespace Korvane
