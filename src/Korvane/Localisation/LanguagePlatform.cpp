// The desktop's preferred languages and locale through QtCore, and the loading of Qt's own translations.

#include "Korvane/Localisation/LanguagePlatform.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

namespace Korvane {

std::vector<std::string> CoreLanguagePlatform::preferredLanguages() const
{
    std::vector<std::string> languages;
    for (const auto& language : QLocale::system().uiLanguages())
        languages.push_back(language.toStdString());
    return languages;
}

void CoreLanguagePlatform::apply(std::string_view platformCode, bool)
{
    const QLocale locale(QString::fromUtf8(platformCode.data(), static_cast<qsizetype>(platformCode.size())));
    QLocale::setDefault(locale);
    installQtTranslations(locale);
}

bool installQtTranslations(const QLocale& locale, const QString& folder)
{
    auto* application = QCoreApplication::instance();
    if (!application) return false;
    // One translator for the process, replaced at each change of language; it lives as long as the application.
    static QTranslator* translator = nullptr;
    if (!translator) translator = new QTranslator(application);
    QCoreApplication::removeTranslator(translator);
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // Qt's own texts are English already; a language Qt has no file for keeps them so.
    if (locale.language() == QLocale::English || !translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), from))
        return false;
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace Korvane
