/*
 * Loads skin pictures by name, from files in a folder or from resources under a prefix. Folder
 * loads go through loadPath, which reports a failure and remembers it; resource loads keep no such
 * state.
 */
#include "PictureSource.h"

#include <QImageReader>

namespace kestrova {

FolderPictures::FolderPictures(QString folder, FailureHandler onFailure)
    : m_folder(std::move(folder)), m_onFailure(std::move(onFailure))
{
}

QString FolderPictures::path(const QString& name) const
{
    return m_folder + QLatin1Char('/') + name;
}

std::optional<QPixmap> FolderPictures::load(const QString& name) const
{
    return loadPath(path(name));
}

std::optional<QPixmap> FolderPictures::loadPath(const QString& fullPath) const
{
    // A failure from before giveUpAfterFailure was called counts too.
    if (m_failed && m_giveUpAfterFailure)
        return std::nullopt;
    QImageReader reader(fullPath);
    // A skin picture names its own format by content, as the original loader did.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        // Set before the handler runs, so a load made from inside it can already give up instead
        // of reporting again.
        m_failed = true;
        if (m_onFailure)
            m_onFailure(fullPath);
        return std::nullopt;
    }
    return QPixmap::fromImage(image);
}

std::optional<QPixmap> ResourcePictures::load(const QString& name) const
{
    QPixmap picture(m_prefix + name, "BMP");
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

} // namespace kestrova
