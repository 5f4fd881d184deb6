// The account rail, the Page rail and the add-page dialog on fake data (a fake Graph API on
// 127.0.0.1, a throwaway data folder), for screenshots and for looking at the screens by hand.
//
//   screens-demo [--dark] [--dialog [--scrolled]] [--edit-dialog] [--palette] [--quit-after <ms>]

#include "screens/AccountDetailDialog.h"
#include "screens/AccountRail.h"
#include "screens/AddPageDialog.h"
#include "screens/InboxActions.h"
#include "screens/PageRail.h"
#include "screens/RailToolButton.h"
#include "screens/SymbolIcon.h"
#include "storage/DataStore.h"
#include "support/FakeGraphServer.h"
#include "theme/ThemeManager.h"
#include "viewmodels/AccountsViewModel.h"
#include "viewmodels/PagesViewModel.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A Page picture: a diagonal gradient with a white mark, like a small brand logo.
QByteArray logo(QColor from, QColor to, const QString& mark)
{
    // A new QImage has undefined pixels; the gradient fill has to cover the whole area before
    // anything is saved. JPEG stores no alpha, so RGB32 loses nothing.
    QImage image(160, 160, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 160, 160);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    // White at 40 of 255, about 16 percent. The circle spans x 64 to 176 and y -20 to 92, so the
    // image's top and right edges cut it off.
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawEllipse(QPointF(120, 36), 56, 56);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(72);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, mark);
    // The painter must let go of the image before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into `bytes`, and save needs a device already open for writing.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    return bytes;
}

// Each call makes a new random id, which is what pageOf copies to tie a page to its account; equal
// names would still give separate accounts.
Account account(const QString& name, bool proxy)
{
    Account a;
    a.id = QUuid::createUuid();
    a.name = name;
    a.proxyEnabled = proxy;
    // A proxy on this machine: the demo never reaches beyond 127.0.0.1 (the shown account has none).
    a.proxyHost = proxy ? u"127.0.0.1"_s : QString();
    a.proxyPort = proxy ? 9 : 0;
    a.deviceId = u"4C4C4544-0042-3510-8058-B7C04F4E3332"_s;
    a.deviceName = u"Máy quầy 1"_s;
    a.createdAt = QDateTime::currentDateTimeUtc();
    return a;
}

// The record's own id is random on each run, while pageId is the fixed id under which the fake
// server and the avatar path know the page.
PageConfig pageOf(
    const Account& owner, const QString& pageId, const QString& name, const QString& token, bool connected)
{
    PageConfig p;
    p.id = QUuid::createUuid();
    p.accountId = owner.id;
    p.pageId = pageId;
    p.pageName = name;
    p.pageToken = token;
    p.isConnected = connected;
    p.createdAt = QDateTime::currentDateTimeUtc();
    return p;
}

// What the inbox column shows with no inbox loaded.
QWidget* inboxPlaceholder()
{
    // The widgets start without a parent; adding them to the column hands them to `area`, and the
    // caller's layout takes `area` in turn. The stretches at both ends keep the group vertically
    // centred.
    auto* area = new QWidget;
    auto* column = new QVBoxLayout(area);
    column->setSpacing(16);
    column->addStretch(1);
    auto* icon = new QLabel;
    QColor faint = area->palette().color(QPalette::PlaceholderText);
    // Scales the palette's own alpha instead of replacing it: 0.5 becomes 0.2.
    faint.setAlphaF(faint.alphaF() * 0.4f);
    icon->setPixmap(SymbolIcon::glyph(Symbol::conversation, 48, faint, area->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = new QLabel(u"Chọn một Page để mở hộp thư"_s);
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    title->setForegroundRole(QPalette::PlaceholderText);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* subtitle = new QLabel(u"Hộp thư sẽ hiển thị trực tiếp từ Facebook"_s);
    QFont subtitleFont = subtitle->font();
    subtitleFont.setPixelSize(12);
    subtitle->setFont(subtitleFont);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);
    column->addStretch(1);
    return area;
}

// Returns a new widget each time, since one widget cannot sit at two places in a layout. The line
// colour is worked out from the palette once, at creation.
QWidget* divider()
{
    auto* line = new QWidget;
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    QColor colour = pal.color(QPalette::WindowText);
    colour.setAlphaF(0.12f);
    pal.setColor(QPalette::Window, colour);
    line->setPalette(pal);
    return line;
}
} // namespace

// The order of the steps matters: environment, application, fake server, saved data, then the view
// models and rails that read that data. The dialog options run last, from timers, because they
// need a visible window.
int main(int argc, char** argv)
{
    // Everything the demo writes (preferences, data files, pictures) goes to a throwaway folder.
    QTemporaryDir home;
    // Set before QApplication and the shared objects exist, because Qt works out its settings and
    // data locations from these variables on Linux. `home` is declared first and so destroyed
    // last, which removes the folder only after the widgets and view models are gone.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u"data"_s)));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(u"cache"_s)));

    QApplication app(argc, argv);
    // Qt builds its default settings and data paths from these two names, so they are set before
    // the shared theme and store are first used.
    QCoreApplication::setOrganizationName(u"Orlund"_s);
    QCoreApplication::setApplicationName(u"Tessaro"_s);
    QApplication::setStyle(u"Fusion"_s);

    QCommandLineParser parser;
    parser.addOption({ u"dark"_s, u"Dark display."_s });
    parser.addOption({ u"dialog"_s, u"Open the add-page dialog with a User token checked."_s });
    parser.addOption({ u"scrolled"_s, u"Scroll the add-page dialog to its end."_s });
    parser.addOption({ u"edit-dialog"_s, u"Open the account editor for an account with a proxy."_s });
    parser.addOption({ u"palette"_s, u"Open the theme settings beside the rail."_s });
    parser.addOption({ u"quit-after"_s, u"Quit after this many milliseconds."_s, u"ms"_s });
    // Ends the program with an error message on an unknown option. --scrolled has an effect only
    // together with --dialog, whose callback is the one place that reads it.
    parser.process(app);

    FakeGraphServer graph;
    // Done before any view model or rail exists, so that their requests go to the fake server.
    graph.useAsGraphApi();

    ThemeManager& theme = ThemeManager::shared();
    // Without --dark the mode is set to light outright, so screenshots do not depend on the
    // desktop's own setting.
    theme.setAppearanceMode(parser.isSet(u"dark"_s) ? u"dark"_s : u"light"_s);

    // Only `shop` and `sun` get pages below; `wood` has a proxy and is the account that
    // --edit-dialog opens.
    const Account shop = account(u"Shop Hoa Mai"_s, false);
    const Account sun = account(u"Ánh Dương Store"_s, true);
    const Account kitchen = account(u"Bếp Nhà Mình"_s, false);
    const Account wood = account(u"Đồ Gỗ Việt"_s, true);
    const Account coffee = account(u"cà phê sáng"_s, false);
    DataStore& store = DataStore::shared();
    store.saveAccounts({ shop, sun, kitchen, wood, coffee });

    // One page plus how it is staged: the colours and mark feed logo(), `connected` goes into the
    // saved record, and `cached` decides whether the picture is already on disk at startup.
    struct DemoPage
    {
        QString id, name, token;
        QColor from, to;
        QString mark;
        bool connected;
        bool cached;
    };
    // The rows cover different states: 102 has a picture on the server but no local file, 104 is
    // not connected, and 105 has an expired token and therefore needs no colours or mark.
    const QList<DemoPage> demoPages = {
        { u"101"_s, u"Hoa Mai Florist"_s, u"PAGE-101"_s, QColor(0xF4, 0x72, 0xB6), QColor(0xBE, 0x18, 0x5D),
            u"✿"_s, true, true },
        { u"102"_s, u"Tiệm Bánh Ngọt"_s, u"PAGE-102"_s, QColor(0xFB, 0xBF, 0x24), QColor(0xD9, 0x77, 0x06),
            u"B"_s, true, false },
        { u"103"_s, u"Cây Cảnh Xanh"_s, u"PAGE-103"_s, QColor(0x34, 0xD3, 0x99), QColor(0x04, 0x78, 0x57),
            u"C"_s, true, true },
        { u"104"_s, u"Quà Tặng Handmade"_s, u"PAGE-104"_s, QColor(0x60, 0xA5, 0xFA), QColor(0x1D, 0x4E, 0xD8),
            u"Q"_s, false, true },
        { u"105"_s, u"Ánh Trăng Decor"_s, u"EXPIRED-105"_s, {}, {}, {}, true, false },
    };
    QList<PageConfig> configs;
    for (const DemoPage& p : demoPages) {
        configs.append(pageOf(shop, p.id, p.name, p.token, p.connected));
        // The page is already in `configs`, so it still appears in the saved list. Leaving the
        // round here also keeps its empty colours from reaching logo().
        if (p.token.startsWith(u"EXPIRED"_s)) {
            graph.addExpiredToken(p.token);
            continue;
        }
        graph.addPageToken(p.token, p.id, p.name, graph.pictureURL(p.id));
        const QByteArray picture = logo(p.from, p.to, p.mark);
        graph.setPicture(p.id, picture);
        // Writes the same bytes the server holds to the store's avatar path. QFile does not create
        // missing folders, hence mkpath; if the file cannot be opened, the page simply starts
        // without a local picture.
        if (p.cached) {
            const QString path = store.localAvatarPath(p.id);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(picture);
        }
    }
    // A page under a second account makes the Page column change when that account is selected.
    configs.append(pageOf(sun, u"201"_s, u"Ánh Dương"_s, u"PAGE-201"_s, true));
    store.savePages(configs);

    // The User token the dialog checks.
    graph.addUserToken(u"EAAUSER-demo"_s, u"900"_s, u"Nguyễn Minh Anh"_s,
        { { u"301"_s, u"Thời Trang Linh Chi"_s, u"PAGE-301"_s, graph.pictureURL(u"301"_s) },
            { u"302"_s, u"Mỹ Phẩm Thiên Nhiên"_s, u"PAGE-302"_s, graph.pictureURL(u"302"_s) },
            { u"303"_s, u"Giày Dép Sài Gòn"_s, u"PAGE-303"_s, std::nullopt } });
    // Only 301 and 302 get pictures, since 303 was registered with std::nullopt in place of a
    // picture address.
    graph.setPicture(u"301"_s, logo(QColor(0xA7, 0x8B, 0xFA), QColor(0x6D, 0x28, 0xD9), u"L"_s));
    graph.setPicture(u"302"_s, logo(QColor(0x86, 0xEF, 0xAC), QColor(0x15, 0x80, 0x3D), u"M"_s));

    // Built once the accounts and pages are saved. These view models and `inboxActions` are
    // declared before `window`, so they outlive the rails that use them.
    AccountsViewModel accounts(store);
    PagesViewModel pages(store);

    InboxActions inboxActions;
    QWidget window;
    window.setWindowTitle(u"Tessaro"_s);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Created without a parent; adding the rails to the row makes them children of `window`, which
    // deletes them.
    auto* sidebar = new AccountRail(accounts, theme, inboxActions);
    auto* pageList = new PageRail(pages, store, theme);
    row->addWidget(sidebar);
    row->addWidget(divider());
    row->addWidget(pageList);
    row->addWidget(divider());
    row->addWidget(inboxPlaceholder(), 1);

    // The main window's rule: the Page column follows the selected account.
    QObject::connect(&accounts, &AccountsViewModel::selectedAccountChanged, pageList, [&] {
        // Comparing ids avoids a reload when the signal comes for the account whose pages are
        // already loaded. With no account selected the page list is emptied.
        const auto selected = accounts.selectedAccount();
        pageList->setAccount(selected);
        if (selected && pages.currentAccountId() != selected->id)
            pages.loadPages(selected->id);
        else if (!selected)
            pages.clearPages();
    });
    // Comes after the connect so that the handler sees this first selection and loads the pages
    // searched below.
    accounts.selectAccount(shop);
    for (const PageConfig& config : pages.pages()) {
        // Matches on pageId because the record's own id differs on every run.
        if (config.pageId == u"103"_s)
            pages.selectPage(config);
    }

    // The accent as the application puts it on its window content.
    const auto applyAccent = [&] {
        // Only these two roles are set, so the window goes on inheriting the others from the
        // application palette and passes the accent down to its children.
        QPalette accent;
        accent.setColor(QPalette::Highlight, theme.accentColor());
        accent.setColor(QPalette::HighlightedText, theme.onAccentColor());
        window.setPalette(accent);
    };
    QObject::connect(&theme, &ThemeManager::changed, &window, applyAccent);
    // The signal reports later changes only, so the starting accent is applied by hand.
    applyAccent();

    window.resize(1000, 660);
    window.move(40, 40);
    window.show();

    if (parser.isSet(u"dialog"_s)) {
        // The 400 ms give the window time to appear, so that the geometry used for centring is
        // settled.
        QTimer::singleShot(400, &window, [&] {
            pageList->openAddDialog();
            // The cast gives null when there is no such dialog, and the callback then stops.
            auto* dialog = qobject_cast<AddPageDialog*>(pageList->addPageDialog());
            if (!dialog)
                return;
            // Centre minus half the dialog's size gives its top-left corner. For a window area of
            // 1000 x 660 at (40, 40), the centre is (539, 369).
            dialog->move(window.geometry().center()
                - QPoint(AddPageDialog::dialogWidth / 2, AddPageDialog::dialogHeight / 2));
            // Must match the token registered with addUserToken and be in the editor before
            // verifyToken is called.
            dialog->tokenEditor()->setPlainText(u"EAAUSER-demo"_s);
            const bool scrolled = parser.isSet(u"scrolled"_s);
            // The check is asynchronous. `dialog` and `scrolled` are captured by value because
            // this callback's locals are gone when it finishes; `dialog` as the context drops the
            // continuation if the dialog is destroyed first.
            QCoro::connect(dialog->verifyToken(), dialog, [dialog, scrolled] {
                const auto pagesOfToken = dialog->resolvedPages();
                // The size test guards at(1), including when the check leaves the list empty. The
                // second entry is picked.
                if (pagesOfToken.size() > 1)
                    dialog->selectResolvedPage(pagesOfToken.at(1));
                if (scrolled) {
                    // Choosing a page can change the height of the content, so the scroll maximum
                    // is read only after a further delay for layout.
                    QTimer::singleShot(300, dialog, [dialog] {
                        auto* scroll = dialog->findChild<QScrollArea*>();
                        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                    });
                }
            });
        });
    }
    if (parser.isSet(u"edit-dialog"_s)) {
        QTimer::singleShot(400, &window, [&] {
            sidebar->openEditDialog(wood);
            // The editor is looked up after another 100 ms rather than right after the call, and
            // nothing is moved if there is none by then.
            QTimer::singleShot(100, &window, [&] {
                if (AccountDetailDialog* dialog = sidebar->editDialog())
                    dialog->move(window.geometry().center()
                        - QPoint(
                            AccountDetailDialog::dialogWidth / 2, AccountDetailDialog::dialogHeight / 2));
            });
        });
    }
    // Clicks the real button, so the settings open by the same path as for a user.
    if (parser.isSet(u"palette"_s))
        QTimer::singleShot(400, &window, [&] { sidebar->paletteButton()->click(); });
    if (parser.isSet(u"quit-after"_s))
        QTimer::singleShot(parser.value(u"quit-after"_s).toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
