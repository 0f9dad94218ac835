#pragma once

#include <QString>

// Starts a verified installer once the client is on its way out: detached, directly (no
// shell), without arguments, in the given folder, and not before a second after the quit
// began. It starts while the application object goes, after the window, the engine and the
// single-instance lock are gone, so an installer that replaces the client finds it closed.
namespace InstallerLaunch {

void startWhenQuitting(const QString &program, const QString &workingFolder);

} // namespace InstallerLaunch
