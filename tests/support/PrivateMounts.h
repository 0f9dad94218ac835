#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Mounts that only this process and its children see: a small tmpfs stands for a full disk,
// a read-only bind for a folder that may not be written (root passes every mode check, so a
// mode alone would not do). Enter before any thread starts.
namespace PrivateMounts {

inline bool enter()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

inline bool mountTmpfs(const QString &folder, int kilobytes)
{
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    return ::mount("tarvik-test", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

inline bool makeReadOnly(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    return ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0
           && ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

inline bool unmount(const QString &folder) { return ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH) == 0; }

// Writes into folder until the file system has no block left.
inline bool fill(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) { }
    return filler.write("f", 1) != 1;
}

} // namespace PrivateMounts
