#pragma once

#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

namespace kestrova::updater {

/// Reads the skin pictures of INIT/GRAFICOS under the application folder,
/// from disk at every use, so that an operator's replaced file shows at once.
class SkinImages {
public:
    /// Called with the full path of a picture that is missing or cannot be read.
    using FailureHandler = std::function<void(const QString& path)>;

    SkinImages(QString applicationFolder, FailureHandler onFailure);

    /// The full path of skin picture `fileName`.
    QString path(const QString& fileName) const;

    /// The picture `fileName`, or nothing after the failure handler was told.
    std::optional<QPixmap> load(const QString& fileName) const;

    /// A picture by full path (the update check names its pictures itself).
    std::optional<QPixmap> loadPath(const QString& fullPath) const;

    /// The picture as a shaped window paints it. The outline keeps one pixel
    /// of key colour right of and below the shape (it is cut one pixel right
    /// and down); those pixels take the colour of the shape's edge beside
    /// them, so no green seam shows. The outline itself is taken from the
    /// picture as loaded.
    static QPixmap withoutKeySeam(const QImage& picture);

    /// The Spanish message that names a picture that could not be read.
    static QString failureText(const QString& path);

private:
    QString m_folder;
    FailureHandler m_onFailure;
};

} // namespace kestrova::updater
