#pragma once

#include <QStringList>
#include <QTranslator>

#include <memory>
#include <vector>

class QCoreApplication;

// The texts of the client in the user's language: its own (written in Chinese, with an English
// catalogue), the toolkit's (standard buttons, file dialogs) and the engine's (the page's
// context menu, its script dialogs, its error pages). Build it before the embedded browser
// starts, which takes its own language from the default locale then; the destructor removes
// the translations again.
class QtTranslations
{
public:
    enum class Language { Chinese, English };

    // "currentLang" is the index of the settings window's list: 0 automatic, 1 简体中文, 2 English.
    // Automatic is English for an English messages locale ("en", "en_US.UTF-8") and Chinese for
    // every other one, "C" and "POSIX" included.
    static Language choose(int currentLang, const QString &messagesLocale);
    // The locale that names the language of messages: LC_ALL, else LC_MESSAGES, else LANG.
    static QString messagesLocale();
    // The stored choice for this environment.
    static Language stored();

    explicit QtTranslations(QCoreApplication *app, Language language = Language::Chinese);
    ~QtTranslations();
    QtTranslations(const QtTranslations &) = delete;
    QtTranslations &operator=(const QtTranslations &) = delete;

    Language language() const { return m_language; }
    // What pages are asked for in the Accept-Language header, e.g. "zh-CN".
    QString acceptLanguage() const;
    // The catalogues that loaded, e.g. "qtbase_zh_CN" from Qt's translation folder.
    QStringList loaded() const { return m_loaded; }

private:
    QCoreApplication *m_app;
    Language m_language;
    std::vector<std::unique_ptr<QTranslator>> m_translators;
    QStringList m_loaded;
};
