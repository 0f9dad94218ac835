// How the desktop's dark preference is read from what each desktop stores.
#include "os/ColorScheme.h"

#include <QtTest>

using ColorScheme::Preference;
// Lets a QVariant carry the enum, which the Preference columns and the QTEST comparisons below
// depend on. It stands at global scope because the macro specialises a Qt template.
Q_DECLARE_METATYPE(ColorScheme::Preference)

class ColorSchemeTest : public QObject
{
    Q_OBJECT
private slots:
    void portalValue_data();
    void portalValue();
    void gtkSettings_data();
    void gtkSettings();
    void kdeGlobals_data();
    void kdeGlobals();
};

void ColorSchemeTest::portalValue_data()
{
    // Qt Test checks the type of each streamed value against its column at run time, so the rows
    // need the u suffix: a plain 0 is an int and would abort the test.
    QTest::addColumn<uint>("value");
    QTest::addColumn<Preference>("preference");
    QTest::newRow("no preference") << 0u << Preference::None;
    QTest::newRow("prefer dark") << 1u << Preference::Dark;
    QTest::newRow("prefer light") << 2u << Preference::Light;
    // A number outside 0 to 2 has to read as no preference, not as dark or light.
    QTest::newRow("unknown") << 7u << Preference::None;
}

void ColorSchemeTest::portalValue()
{
    QFETCH(uint, value);
    QTEST(ColorScheme::fromPortalValue(value), "preference");
}

void ColorSchemeTest::gtkSettings_data()
{
    QTest::addColumn<QString>("gtkTheme");
    QTest::addColumn<QString>("settingsIni");
    QTest::addColumn<Preference>("preference");

    QTest::newRow("nothing") << QString() << QString() << Preference::None;
    QTest::newRow("GTK_THEME variant") << "Adwaita:dark" << QString() << Preference::Dark;
    QTest::newRow("GTK_THEME dark theme") << "Arc-Dark" << QString() << Preference::Dark;
    // The first argument outranks the file: Adwaita names no dark variant, so the answer is Light
    // although the file asks for dark with 1.
    QTest::newRow("GTK_THEME light, file dark") << "Adwaita"
                                                << "[Settings]\ngtk-application-prefer-dark-theme=1\n"
                                                << Preference::Light;
    QTest::newRow("prefer dark 1") << QString() << "[Settings]\ngtk-application-prefer-dark-theme=1\n"
                                   << Preference::Dark;
    // Spaces around the equals sign and the word true have to work just like the compact =1 form.
    QTest::newRow("prefer dark true") << QString() << "[Settings]\ngtk-application-prefer-dark-theme = true\n"
                                      << Preference::Dark;
    QTest::newRow("dark theme name") << QString() << "[Settings]\ngtk-theme-name=Adwaita-dark\n" << Preference::Dark;
    QTest::newRow("light theme name") << QString() << "[Settings]\ngtk-theme-name=Breeze\n" << Preference::Light;
    // Guards against a plain search for "dark": Darkling-Blue contains the word, yet it has to
    // count as light, unlike Adwaita-dark.
    QTest::newRow("a theme with dark inside its name") << QString() << "[Settings]\ngtk-theme-name=Darkling-Blue\n"
                                                       << Preference::Light;
    // The key counts only in its own group, so a dark theme name under [Other] gives None, the
    // same as empty input.
    QTest::newRow("key of another group") << QString() << "[Other]\ngtk-theme-name=Adwaita-dark\n" << Preference::None;
}

void ColorSchemeTest::gtkSettings()
{
    QFETCH(QString, gtkTheme);
    QFETCH(QString, settingsIni);
    QTEST(ColorScheme::fromGtkSettings(gtkTheme, settingsIni), "preference");
}

void ColorSchemeTest::kdeGlobals_data()
{
    QTest::addColumn<QString>("kdeGlobals");
    QTest::addColumn<Preference>("preference");
    QTest::newRow("nothing") << QString() << Preference::None;
    QTest::newRow("Breeze Dark") << "[General]\nColorScheme=BreezeDark\n" << Preference::Dark;
    // A scheme that is set but not dark gives Light; None is kept for a missing entry.
    QTest::newRow("Breeze") << "[General]\nColorScheme=BreezeClassic\n" << Preference::Light;
    QTest::newRow("another group") << "[KDE]\nColorScheme=BreezeDark\n" << Preference::None;
}

void ColorSchemeTest::kdeGlobals()
{
    QFETCH(QString, kdeGlobals);
    QTEST(ColorScheme::fromKdeGlobals(kdeGlobals), "preference");
}

QTEST_GUILESS_MAIN(ColorSchemeTest)
#include "tst_color_scheme.moc"
