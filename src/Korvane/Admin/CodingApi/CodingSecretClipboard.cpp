// How a coding API key is put on the clipboard with the hint that keeps clipboard managers from storing it.

#include "Korvane/Admin/CodingApi/CodingSecretClipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "CodingApiText.h"

namespace Korvane::Admin {

void copySecret(const std::string& secret)
{
    auto* data = new QMimeData;
    data->setText(qt(secret));
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace Korvane::Admin
