#pragma once

#include "PictureSource.h"

#include <QImage>
#include <QPixmap>
#include <QString>

namespace kestrova::updater {

/// The skin pictures of INIT/GRAFICOS under the application folder, read
/// from disk at every use, so that an operator's replaced file shows at once.
class SkinImages final : public FolderPictures {
public:
    SkinImages(const QString& applicationFolder, FailureHandler onFailure);

    /// The picture as a shaped window paints it (see kestrova::withoutKeySeam).
    static QPixmap withoutKeySeam(const QImage& picture);

    /// The Spanish message that names a picture that could not be read.
    static QString failureText(const QString& path);
};

} // namespace kestrova::updater
