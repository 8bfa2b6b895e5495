/*
 * Replaces Qt's message handler with one that writes each message to stderr, in Qt's message
 * pattern and the local 8-bit encoding.
 */
#include "QtMessagesToStderr.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace kestrova {

namespace {

void toStderr(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    // The flush above comes first because abort need not write out buffered text.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void sendQtMessagesToStderr()
{
    qInstallMessageHandler(toStderr);
}

} // namespace kestrova
