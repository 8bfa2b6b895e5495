/*
 * Binds the inherited picture loading to the skin folder and passes on the caller's failure
 * handler; both static helpers work without an instance.
 */
#include "SkinImages.h"

#include "KeyColourRegion.h"

namespace kestrova::updater {

SkinImages::SkinImages(const QString& applicationFolder, FailureHandler onFailure)
    : FolderPictures(applicationFolder + QStringLiteral("/INIT/GRAFICOS"), std::move(onFailure))
{
}

QPixmap SkinImages::withoutKeySeam(const QImage& picture)
{
    // The namespace qualifier is needed: the bare name would find this member and recurse
    // endlessly.
    return kestrova::withoutKeySeam(picture);
}

QString SkinImages::failureText(const QString& path)
{
    return QStringLiteral("No se pudo cargar la imagen del skin:\n%1\n\n"
                          "El archivo no existe o no es una imagen válida.")
        .arg(path);
}

} // namespace kestrova::updater
