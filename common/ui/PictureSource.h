#pragma once

#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

namespace kestrova {

/// Where a skinned window's pictures come from, by name. A picture is read
/// afresh at every use, so a replaced picture shows at once.
class PictureSource {
public:
    virtual ~PictureSource() = default;

    /// The picture `name`, or nothing when it cannot be read (the source
    /// itself says so, as it was told to).
    virtual std::optional<QPixmap> load(const QString& name) const = 0;
};

/// Pictures kept as files in a folder on disk (patchwarden's skin folder).
class FolderPictures : public PictureSource {
public:
    /// Called with the full path of a picture that is missing or cannot be read.
    using FailureHandler = std::function<void(const QString& path)>;

    FolderPictures(QString folder, FailureHandler onFailure);

    /// The full path of picture `name`.
    QString path(const QString& name) const;

    std::optional<QPixmap> load(const QString& name) const override;

    /// A picture by full path, with the same failure handling.
    std::optional<QPixmap> loadPath(const QString& fullPath) const;

    /// After the first failure every later load fails at once, without
    /// reading or telling again: a window that has lost its pictures is going away.
    void giveUpAfterFailure() { m_giveUpAfterFailure = true; }

private:
    QString m_folder;
    FailureHandler m_onFailure;
    bool m_giveUpAfterFailure = false;
    mutable bool m_failed = false;
};

/// Pictures carried inside the program as Qt resources below `prefix`
/// (skinrunner's named bitmaps).
class ResourcePictures final : public PictureSource {
public:
    explicit ResourcePictures(QString prefix) : m_prefix(std::move(prefix)) {}

    std::optional<QPixmap> load(const QString& name) const override;

private:
    QString m_prefix;
};

} // namespace kestrova
