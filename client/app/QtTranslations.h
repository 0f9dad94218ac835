#pragma once

#include <QTranslator>

#include <memory>
#include <vector>

class QCoreApplication;

// Qt's own texts in the client's language: the toolkit's (standard buttons, file dialogs) and
// the engine's (the page's context menu, its script dialogs), and the engine's error pages.
// Build it before the embedded browser starts, which takes its page language from the
// default locale then; the destructor removes the translations again.
class QtTranslations
{
public:
    explicit QtTranslations(QCoreApplication *app);
    ~QtTranslations();
    QtTranslations(const QtTranslations &) = delete;
    QtTranslations &operator=(const QtTranslations &) = delete;

    // The client's language, the one its own texts are written in.
    static QString language() { return QStringLiteral("zh_CN"); }
    // The catalogues that loaded, e.g. "qtbase_zh_CN" from Qt's translation folder.
    QStringList loaded() const { return m_loaded; }

private:
    QCoreApplication *m_app;
    std::vector<std::unique_ptr<QTranslator>> m_translators;
    QStringList m_loaded;
};
