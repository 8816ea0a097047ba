#include "Korvane/Localisation/LanguagePlatform.h"

#include <QLocale>
#include <QString>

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
    QLocale::setDefault(QLocale(QString::fromUtf8(platformCode.data(), static_cast<qsizetype>(platformCode.size()))));
}

} // namespace Korvane
