#pragma once

namespace kestrova {

/// Sends Qt's warnings and errors to standard error. On Windows Qt's own
/// handler writes them to the debugger, which nobody reads in a test log or
/// under wine.
void sendQtMessagesToStderr();

} // namespace kestrova
