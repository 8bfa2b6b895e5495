/*
 * Loads Spanish Qt catalogues and keeps them installed for the object's lifetime. The application
 * object must exist first, since translators are installed on it.
 */
#include "SpanishTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

namespace kestrova {

SpanishTranslations::SpanishTranslations(const QString& applicationFolder)
{
    const QStringList folders{QDir(applicationFolder).filePath(QStringLiteral("translations")),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& catalogue : {QStringLiteral("qtbase_es"), QStringLiteral("qtwebengine_es")}) {
        for (const QString& folder : folders) {
            auto translator = std::make_unique<QTranslator>();
            if (!translator->load(catalogue, folder))
                continue;
            // Qt keeps only the plain pointer; m_installed owns the translator, and moving the
            // unique_ptr does not change its address.
            QCoreApplication::installTranslator(translator.get());
            m_installed.push_back(std::move(translator));
            if (catalogue == QLatin1String("qtbase_es"))
                m_baseLoaded = true;
            // The first folder that has this catalogue wins; the next catalogue starts again from
            // the application's folder.
            break;
        }
    }
}

SpanishTranslations::~SpanishTranslations()
{
    for (const auto& translator : m_installed)
        QCoreApplication::removeTranslator(translator.get());
}

} // namespace kestrova
