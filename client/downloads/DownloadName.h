#pragma once

#include <QString>
#include <QStringList>

// How a name that the page or the server suggests becomes a file in the download folder.
namespace DownloadName {

// A name for any file the page offers whose suggestion reduces to nothing.
QString fallbackName();

// The suggestion as one plain file name: separators become "_", control and format characters
// (direction controls among them) go, runs of blanks become one space, leading dots and
// blanks and trailing dots and blanks go (so the name is never hidden), and what is left
// empty becomes fallbackName(). A long name is cut (keeping its extension) so that numbering and the ".part"
// of a running download still fit the file system's limit.
QString plainFileName(const QString &suggested);

// "name (n).ext" (n = 0 is the name itself): the number goes before the extension, and
// before both parts of ".tar.gz" and the like.
QString numbered(const QString &name, int n);

// The first numbered(name, n) for which neither folder/candidate nor folder/candidate + any
// of also exists (also: e.g. ".part", so that a running download's file blocks the name too).
QString freeName(const QString &folder, const QString &name, const QStringList &also = {});

// The suffix a running download's file carries until it is complete.
QString partSuffix();

} // namespace DownloadName
