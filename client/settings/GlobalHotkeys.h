#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

struct AppSettings;
class QHotkey;

// The two system-wide hotkeys of the settings: 打开软件 ("openSoftware") whenever it is set,
// and 快捷搜索 ("quickSearch") while its box ("enableQuickSearch") is checked. apply() makes
// the registrations follow the settings at once, releasing what they no longer name.
class GlobalHotkeys : public QObject
{
    Q_OBJECT
public:
    enum Which { OpenSoftware = 0, QuickSearch = 1 };

    struct Failure
    {
        Which which;
        QString keys;
        // Another program holds the combination (else it cannot be a global hotkey at all).
        bool heldElsewhere;
        // No program may take keys on this desktop: its own shortcut settings bind them.
        bool desktopBindsKeys;
    };

    explicit GlobalHotkeys(QObject *parent = nullptr);
    ~GlobalHotkeys() override;

    // The hotkeys that the settings name but that could not be registered.
    QList<Failure> apply(const AppSettings &settings);
    // While suspended nothing is grabbed, so that a key capture sees every combination;
    // resuming registers again what apply() last asked for.
    void setSuspended(bool suspended);
    bool isRegistered(Which which) const;

    // What the user is told about failures, one line each.
    static QString failureText(const QList<Failure> &failures);
    // Where the desktop binds global keys itself: which commands its shortcut settings may run.
    static QString desktopShortcutText();

signals:
    void openSoftwareActivated();
    void quickSearchActivated();

private:
    struct Registration
    {
        QString keys; // empty: none wanted
        std::unique_ptr<QHotkey> hotkey;
    };

    QList<Failure> registerWanted();

    Registration m_registrations[2];
    bool m_suspended = false;
};
