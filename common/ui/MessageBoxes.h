#pragma once

#include <QMessageBox>
#include <QString>

namespace kestrova {

/// The modal message boxes the programs show. Windows go through this seam so
/// that tests can answer them without a player.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    /// Shows `text` with an OK button and returns when the player closed it.
    virtual void show(const QString& text, const QString& caption, QMessageBox::Icon icon) = 0;

    /// Shows `text` as a warning with the buttons "Reintentar" and
    /// "Cancelar"; true when the player chose "Reintentar". Closing the box
    /// cancels.
    bool askRetry(const QString& text, const QString& caption)
    {
        return ask(text, caption, QStringLiteral("Reintentar"), QStringLiteral("Cancelar"));
    }

    /// Shows `text` as a warning with the buttons `yes` (the default) and
    /// `no`; true when the player chose `yes`. Closing the box is `no`.
    virtual bool ask(const QString& text, const QString& caption, const QString& yes, const QString& no) = 0;
};

/// Real message boxes.
class QtMessageBoxes final : public MessageBoxes {
public:
    void show(const QString& text, const QString& caption, QMessageBox::Icon icon) override;
    bool ask(const QString& text, const QString& caption, const QString& yes, const QString& no) override;
};

} // namespace kestrova
