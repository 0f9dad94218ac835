#include "DownloadName.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace {

// Bytes, as Linux file systems count them; room is left for " (99)" and ".part".
const int kMaxNameBytes = 200;

bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link blocks the name too
}

// Where the extension starts, or -1: the last dot, or the one before "tar." of ".tar.gz".
int extensionStart(const QString &name)
{
    const int last = name.lastIndexOf(QLatin1Char('.'));
    if (last <= 0)
        return -1; // ".profile" is a name, not an extension
    // For "a.tar.gz" last is 5 and before is 1 with "tar" between them, so the result is 1;
    // "a.b.gz" gives 3.
    const int before = name.lastIndexOf(QLatin1Char('.'), last - 1);
    if (before > 0
        && name.midRef(before + 1, last - before - 1).compare(QLatin1String("tar"), Qt::CaseInsensitive) == 0)
        return before;
    return last;
}

QString cutToBytes(const QString &name)
{
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    int extension = extensionStart(name);
    QString suffix = extension > 0 ? name.mid(extension) : QString();
    // With more than 50 bytes after the split, the whole name is cut from its end instead.
    if (suffix.toUtf8().size() > kMaxNameBytes / 4)
        suffix.clear(); // not an extension worth keeping
    QString stem = extension > 0 && !suffix.isEmpty() ? name.left(extension) : name;
    // 100 Chinese characters of 3 bytes each plus ".zip" make 304 bytes; the stem is cut to 65
    // characters, 199 bytes in all.
    while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > kMaxNameBytes) {
        stem.chop(1);
        // Removing the low half of a surrogate pair would leave the high half alone, which is not
        // a valid character.
        if (!stem.isEmpty() && QChar(stem.back()).isHighSurrogate())
            stem.chop(1);
    }
    return stem + suffix;
}

// Every run of blanks becomes one space: "report.pdf" with a hundred spaces and ".sh" after it
// would show as a PDF where the name is cut off.
QString collapseBlanks(const QString &name)
{
    QString collapsed;
    collapsed.reserve(name.size());
    for (const QChar c : name) {
        if (!c.isSpace())
            collapsed.append(c);
        else if (collapsed.isEmpty() || collapsed.back() != QLatin1Char(' '))
            collapsed.append(QLatin1Char(' '));
    }
    return collapsed;
}

} // namespace

namespace DownloadName {

QString fallbackName() { return QCoreApplication::translate("DownloadName", "下载"); }

QString partSuffix() { return QStringLiteral(".part"); }

QString plainFileName(const QString &suggested)
{
    QString name;
    name.reserve(suggested.size());
    for (int i = 0; i < suggested.size(); ++i) {
        const QChar c = suggested.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            name.append(QLatin1Char('_'));
            continue;
        }
        const bool pair = c.isHighSurrogate() && i + 1 < suggested.size() && suggested.at(i + 1).isLowSurrogate();
        const uint code = pair ? QChar::surrogateToUcs4(c, suggested.at(i + 1)) : c.unicode();
        // Format characters (direction overrides, isolates and marks among them) are invisible
        // and can make a name show another extension than it has: "invoice\u202Efdp.exe" shows
        // as "invoiceexe.pdf".
        const QChar::Category category = QChar::category(code);
        if (category != QChar::Other_Control && category != QChar::Other_Format) {
            name.append(c);
            if (pair)
                name.append(suggested.at(i + 1));
        }
        if (pair)
            ++i;
    }
    name = collapseBlanks(name);
    // As a browser saves it: a leading dot would hide the file (".bash_profile" in the home
    // folder is run by the next login shell), and trailing dots and blanks are lost or
    // confusing on other file systems.
    int start = 0;
    while (start < name.size() && (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
        ++start;
    int end = name.size();
    while (end > start && (name.at(end - 1) == QLatin1Char('.') || name.at(end - 1).isSpace()))
        --end;
    name = name.mid(start, end - start);
    if (name.isEmpty())
        return fallbackName();
    return cutToBytes(name);
}

QString numbered(const QString &name, int n)
{
    if (n <= 0)
        return name;
    const int extension = extensionStart(name);
    const QString number = QStringLiteral(" (%1)").arg(n);
    if (extension < 0)
        return name + number;
    return name.left(extension) + number + name.mid(extension);
}

QString freeName(const QString &folder, const QString &name, const QStringList &also)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (int n = 0;; ++n) {
        const QString candidate = numbered(name, n);
        const QString path = prefix + candidate;
        if (!taken(path)
            && std::none_of(also.cbegin(), also.cend(), [&](const QString &suffix) { return taken(path + suffix); }))
            return candidate;
    }
}

} // namespace DownloadName
