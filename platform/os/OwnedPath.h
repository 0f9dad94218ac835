#pragma once

#include <QString>

// Whether a file is safe to run as this user: the file itself and every folder from the root
// down to it belong to this user or to root, and no one else may write to them. A folder that
// others may write to is passed only when it is sticky (as /tmp), where no one else can move
// or replace the entry of this user's below it. Symbolic links on the way are resolved first;
// the file itself must not be one.
namespace OwnedPath {

bool isSafeToRun(const QString &filePath);

} // namespace OwnedPath
