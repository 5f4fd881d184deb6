#include "theme/AppearancePortalClient.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
QSettings* settings = nullptr;
ThemeManager* manager = nullptr;
} // namespace

// A manager made before the application object applies its mode once the event loop runs.
class ThemeBeforeApplicationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modeIsAppliedWhenTheApplicationRuns()
    {
        QCOMPARE(manager->appearanceMode(), u"dark"_s);
        QTRY_VERIFY_WITH_TIMEOUT(manager->isDarkDisplay(), 2000);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
            ThemeManager::darkPalette().color(QPalette::Window));
    }
};

int main(int argc, char** argv)
{
    settings = new QSettings(u"Orlund"_s, u"Tessaro"_s);
    settings->setValue(u"theme_appearance_mode"_s, u"dark"_s);
    AppearancePortalClient portal;
    ThemeManager early(*settings, portal);
    manager = &early;
    if (early.isDarkDisplay())
        return 2;

    QApplication app(argc, argv);
    if (early.isDarkDisplay())
        return 3; // applied only once the event loop runs
    ThemeBeforeApplicationTest test;
    const int rc = QTest::qExec(&test, argc, argv);
    delete settings;
    return rc;
}

#include "tst_ThemeBeforeApplication.moc"
