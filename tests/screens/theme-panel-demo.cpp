// tessaro-theme-panel: the appearance panel on its own, for a look and for screenshots.
//   tessaro-theme-panel [--mode light|dark|system] [--preset <id>] [--grab <file.png>]
// --grab renders the panel into the file and quits. Preferences are the user's own
// (QSettings "Orlund"/"Tessaro"); run it with a throwaway HOME to keep them untouched.
#include "screens/ThemePanel.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStyleFactory>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Orlund"_s);
    QCoreApplication::setApplicationName(u"Tessaro"_s);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption mode(u"mode"_s, u"Display mode to set first."_s, u"mode"_s);
    const QCommandLineOption preset(u"preset"_s, u"Accent preset id to set first."_s, u"id"_s);
    const QCommandLineOption grab(u"grab"_s, u"Render the panel into this PNG file and quit."_s, u"file"_s);
    parser.addOptions({ mode, preset, grab });
    parser.process(app);

    ThemeManager& manager = ThemeManager::shared();
    if (parser.isSet(mode))
        manager.setAppearanceMode(parser.value(mode));
    if (parser.isSet(preset))
        manager.setActivePresetId(parser.value(preset));

    ThemePanel panel(manager);
    panel.setWindowTitle(u"Cấu hình Giao diện"_s);
    panel.move(40, 40);
    panel.show();

    if (parser.isSet(grab)) {
        QTimer::singleShot(400, &panel, [&] {
            const bool saved = panel.grab().save(parser.value(grab));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
