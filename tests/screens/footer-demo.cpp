// The footer bar alone in a frameless 1200 x 200 window at the top-left corner of the screen,
// for screenshots: footer-demo [--hover <item id>] [--uploading] [--dark]
#include "diagnostics/AppLogger.h"
#include "diagnostics/ServiceClient.h"
#include "screens/FooterBar.h"

#include <QApplication>
#include <QCursor>
#include <QPalette>
#include <QStyleFactory>
#include <QTcpServer>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Builds the window around one FooterBar, then lets a single timer apply the upload and hover
// states once the event loop runs. The server, client and window are locals of main, so the
// callback can hold them by reference until exec returns.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Orlund"_s);
    QCoreApplication::setApplicationName(u"Tessaro"_s);
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));

    const QStringList args = app.arguments();
    const qsizetype hoverAt = args.indexOf(u"--hover"_s);
    // indexOf gives -1 for a missing option, and the second test keeps a trailing --hover from
    // reading past the list. For `footer-demo --hover support`, hoverAt is 1 of 3 entries and
    // hover becomes "support".
    const QString hover = hoverAt > 0 && hoverAt + 1 < args.size() ? args.at(hoverAt + 1) : QString();
    const bool uploading = args.contains(u"--uploading"_s);

    if (args.contains(u"--dark"_s)) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 140));
        QApplication::setPalette(dark);
    }

    // A server on loopback that accepts and never answers keeps an upload running.
    QTcpServer silent;
    // With no port given the system picks a free one, so this must come before serverPort() is
    // read.
    silent.listen(QHostAddress::LocalHost);
    ServiceClient client(u"http://127.0.0.1:"_s + QString::number(silent.serverPort()));

    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 1200, 200);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* content = new QWidget(&window);
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::Base);
    layout->addWidget(content, 1);
    auto* footer = new FooterBar(client, AppLogger::shared(), FooterBar::defaultSocialLinks(), &window);
    layout->addWidget(footer);
    window.show();

    // The delay lets the window be shown and laid out first, as mapToGlobal needs final positions.
    QTimer::singleShot(300, &window, [&] {
        if (uploading)
            footer->sendSupportLogs();
        QWidget* target = hover == u"support"_s ? static_cast<QWidget*>(footer->supportButton())
                                                : footer->linkButton(hover);
        // Without a matching button the pointer is parked at (600, 60), in the upper half of the
        // window.
        QCursor::setPos(target ? target->mapToGlobal(target->rect().center()) : QPoint(600, 60));
    });
    return app.exec();
}
