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

QPixmap SkinImages::withoutKeySeam(const QImage& picture)
{
    const QRgb key = qRgb(0, 255, 0);
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    QImage painted = source;
    auto isKey = [&](int x, int y) { return (source.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF); };
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            if (!isKey(x, y))
                continue;
            if (x > 0 && !isKey(x - 1, y))
                painted.setPixel(x, y, source.pixel(x - 1, y));
            else if (y > 0 && !isKey(x, y - 1))
                painted.setPixel(x, y, source.pixel(x, y - 1));
            else if (x > 0 && y > 0 && !isKey(x - 1, y - 1))
                painted.setPixel(x, y, source.pixel(x - 1, y - 1));
        }
    }
    return QPixmap::fromImage(painted);
}

QString SkinImages::failureText(const QString& path)
{
    return QStringLiteral("No se pudo cargar la imagen del skin:\n%1\n\n"
                          "El archivo no existe o no es una imagen válida.")
        .arg(path);
}

} // namespace kestrova::updater
