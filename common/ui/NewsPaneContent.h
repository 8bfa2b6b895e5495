#pragma once

#include <QString>
#include <QUrl>

namespace kestrova::newspane {

// What both kinds of news pane show and decide alike, whichever engine
// draws the page.

/// The pane of an empty address: dark, in the skin's colour.
const QString& emptyPage();

/// Shown instead of a page that cannot be loaded, in Spanish.
const QString& unavailablePage();

/// Whether a link from `page` to `link` stays in the pane: an http or
/// https address on the same host (a leading "www." aside).
bool staysOnSite(const QUrl& page, const QUrl& link);

} // namespace kestrova::newspane
