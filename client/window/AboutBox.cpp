/*
 * Fills a translated rich-text template with the client's version, the Qt versions and the list of
 * parts, and shows it in a modal box.
 */
#include "AboutBox.h"

#include "TarvikConfig.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace {

struct Part
{
    // Both texts are read as Latin-1 and enter the HTML unescaped, so they must not hold markup
    // characters.
    const char *name;
    const char *licence;
};

// What the client is built from beside its own code (the libraries it links or loads).
const Part kParts[] = {
        {"Qt 5", "LGPL-3.0"},
        {"Qt WebEngine (Chromium)", "LGPL-3.0; Chromium: BSD-3-Clause"},
        {"QtKeychain", "BSD-3-Clause"},
        {"libsodium", "ISC"},
        {"Duktape", "MIT"},
        {"SQLite", "Public Domain"},
};

} // namespace

namespace AboutBox {

QString text()
{
    QStringList parts;
    for (const Part &part : kParts)
        parts << QStringLiteral("<li>%1 — %2</li>").arg(QLatin1String(part.name), QLatin1String(part.licence));
    // One arg() call fills all four places in a single pass, so a "%1" inside an inserted text
    // stays as it is. QT_VERSION_STR is fixed when compiling; qVersion() asks the library that is
    // loaded.
    return QCoreApplication::translate("AboutBox", "<p><b>塔维克</b> %1</p><p>构建：Qt %2（运行于 Qt %3）</p>"
                                                   "<p>所用组件及其许可：</p><ul>%4</ul>")
            .arg(QStringLiteral(TARVIK_VERSION), QStringLiteral(QT_VERSION_STR), QLatin1String(qVersion()),
                 parts.join(QString()));
}

void show(QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::translate("AboutBox", "关于塔维克"), text(), QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::RichText);
    box.setIconPixmap(QIcon(QStringLiteral(":AppIcon.ico")).pixmap(64, 64));
    // exec() returns once the box is closed, so the box can live on the stack.
    box.exec();
}

} // namespace AboutBox
