#include "SkinImages.h"

#include <QImageReader>

namespace kestrova::updater {

SkinImages::SkinImages(QString applicationFolder, FailureHandler onFailure)
    : m_folder(std::move(applicationFolder)), m_onFailure(std::move(onFailure))
{
}

QString SkinImages::path(const QString& fileName) const
{
    return m_folder + QStringLiteral("/INIT/GRAFICOS/") + fileName;
}

std::optional<QPixmap> SkinImages::load(const QString& fileName) const
{
    return loadPath(path(fileName));
}

std::optional<QPixmap> SkinImages::loadPath(const QString& fullPath) const
{
    QImageReader reader(fullPath);
    // A skin picture names its own format by content, as the original loader did.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        if (m_onFailure)
            m_onFailure(fullPath);
        return std::nullopt;
    }
    return QPixmap::fromImage(image);
}

QString SkinImages::failureText(const QString& path)
{
    return QStringLiteral("No se pudo cargar la imagen del skin:\n%1\n\n"
                          "El archivo no existe o no es una imagen válida. "
                          "El launcher se cerrará.")
        .arg(path);
}

}  // namespace kestrova::updater
