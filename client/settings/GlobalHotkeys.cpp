/*
 * Grabs up to two key combinations system-wide and turns their presses into signals. apply()
 * compares the wanted texts with those kept per slot, drops the grabs that changed and leaves the
 * grabbing to registerWanted(), which setSuspended(false) uses too. The kept text outlives the
 * grab, so a suspension can drop the hotkeys and still know what to bring back.
 */
#include "GlobalHotkeys.h"

#include "core/AppSettings.h"
#include "hotkey/QHotkey.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QStringList>

GlobalHotkeys::GlobalHotkeys(QObject *parent) : QObject(parent) { }

GlobalHotkeys::~GlobalHotkeys() = default;

QList<GlobalHotkeys::Failure> GlobalHotkeys::apply(const AppSettings &settings)
{
    // Indexed by Which, like m_registrations. With quick search switched off its text counts as
    // empty, so a combination held until now differs and is released below.
    const QString wanted[2] = {settings.openSoftware, settings.enableQuickSearch ? settings.quickSearch : QString()};
    // Every changed one is released before any is grabbed, so that two hotkeys can swap keys.
    for (int which : {OpenSoftware, QuickSearch}) {
        Registration &r = m_registrations[which];
        if (r.keys != wanted[which]) {
            r.hotkey.reset();
            r.keys = wanted[which];
        }
    }
    return registerWanted();
}

QList<GlobalHotkeys::Failure> GlobalHotkeys::registerWanted()
{
    QList<Failure> failures;
    // During a suspension apply() therefore reports no failure, even for a taken combination; the
    // new texts wait in their slots.
    if (m_suspended)
        return failures;
    for (int which : {OpenSoftware, QuickSearch}) {
        Registration &r = m_registrations[which];
        // A slot that still holds its grab is left alone, so changing one hotkey does not disturb
        // the other.
        if (r.keys.isEmpty() || (r.hotkey && r.hotkey->isRegistered()))
            continue;
        // A combination that failed before is tried again: its holder may have let it go.
        r.hotkey = std::make_unique<QHotkey>(QKeySequence(r.keys, QKeySequence::NativeText), true);
        if (!r.hotkey->isRegistered()) {
            failures.append({Which(which), r.keys, r.hotkey->isHeldElsewhere(), QHotkey::desktopBindsKeys()});
            continue;
        }
        // The connection ends with its QHotkey, so a slot that is reset and filled again does not
        // signal twice.
        connect(r.hotkey.get(), &QHotkey::activated, this,
                which == OpenSoftware ? &GlobalHotkeys::openSoftwareActivated : &GlobalHotkeys::quickSearchActivated);
    }
    return failures;
}

void GlobalHotkeys::setSuspended(bool suspended)
{
    if (suspended == m_suspended)
        return;
    m_suspended = suspended;
    if (suspended) {
        for (Registration &r : m_registrations)
            r.hotkey.reset();
    } else {
        // Failures on resuming are dropped; only the caller of apply() gets the list.
        registerWanted();
    }
}

bool GlobalHotkeys::isRegistered(Which which) const
{
    const Registration &r = m_registrations[which];
    return r.hotkey && r.hotkey->isRegistered();
}

QString GlobalHotkeys::desktopShortcutText()
{
    return tr("在此桌面上需要在系统设置中设置快捷键…") + QLatin1Char('\n')
           + tr("打开软件：%1 --show").arg(QCoreApplication::applicationName()) + QLatin1Char('\n')
           + tr("快捷搜索：%1 --quick-search").arg(QCoreApplication::applicationName());
}

QString GlobalHotkeys::failureText(const QList<Failure> &failures)
{
    // No combination is wrong there: every one needs the desktop's settings.
    for (const Failure &failure : failures) {
        if (failure.desktopBindsKeys)
            return desktopShortcutText();
    }
    QStringList lines;
    for (const Failure &failure : failures) {
        const QString name = failure.which == OpenSoftware ? tr("打开软件") : tr("快捷搜索");
        lines << (failure.heldElsewhere ? tr("“%1”的热键 %2 已被其他程序占用，未能注册。").arg(name, failure.keys)
                                        : tr("“%1”的热键 %2 不能用作全局热键，未能注册。").arg(name, failure.keys));
    }
    // One failure gives two lines, none gives an empty string.
    if (!lines.isEmpty())
        lines << tr("请重新设置热键组合。");
    return lines.join(QLatin1Char('\n'));
}
