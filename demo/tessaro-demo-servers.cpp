// tessaro-demo-servers [--verbose]
// The Graph API, the Business Suite host and the support server of the tests, on 127.0.0.1 with
// sample data, for the offline demo (scripts/demo). Prints one "key=value" line per address and
// sample token on standard output, then "ready", and serves until it is stopped or its parent
// goes away. With --verbose, every request's method and path (never its query, which holds the
// token) goes to standard error.

#include "support/FakeBusinessSuite.h"
#include "support/FakeGraphServer.h"
#include "support/FakeSupportServer.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

// Sample tokens: made up, accepted only by these servers.
const QString userToken = u"EAATessaroDemoUserToken2026"_s;
const QString pageToken = u"EAATessaroDemoPageToken2026"_s;

struct SamplePage
{
    QString id;
    QString name;
    QString token;
    QColor from;
    QColor to;
};

const QList<SamplePage> userPages {
    { u"104200000000001"_s, u"Thời Trang Hoa Sen"_s, u"EAATessaroDemoHoaSen2026"_s, QColor(0xE9, 0x1E, 0x63),
        QColor(0xFF, 0x98, 0x00) },
    { u"104200000000002"_s, u"Cà Phê Phố Cổ"_s, u"EAATessaroDemoPhoCo2026"_s, QColor(0x6D, 0x4C, 0x41),
        QColor(0xD8, 0xA0, 0x6A) },
};
const SamplePage pageTokenPage { u"104200000000003"_s, u"Bánh Mì Sài Gòn"_s, pageToken,
    QColor(0x00, 0x89, 0x7B), QColor(0x8B, 0xC3, 0x4A) };

// A Page picture as Facebook serves one: a square JPEG, here a gradient with the first letter
// of the name.
QByteArray pagePicture(const SamplePage& page)
{
    constexpr int side = 200;
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, page.from);
    gradient.setColorAt(1, page.to);
    painter.fillRect(image.rect(), gradient);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(side / 2);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, page.name.left(1));
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Customers of the sample Pages and what they write, for the unread counts and notifications.
const QStringList customers { u"Nguyễn Thu Hà"_s, u"Trần Minh Quân"_s, u"Lê Bảo Ngọc"_s, u"Phạm Gia Huy"_s,
    u"Đỗ Khánh Linh"_s };
const QStringList customerTexts { u"Chào shop, mẫu này còn hàng không ạ?"_s,
    u"Shop ơi cho mình xin giá với"_s, u"Mình muốn đặt 2 cái, giao trong hôm nay được không?"_s,
    u"Cảm ơn shop nhiều nha!"_s, u"Shop có mở cửa cuối tuần không?"_s };

// Every Page starts with a few conversations, some unread; then, every 30 s, one Page has news:
// mostly a customer writing, now and then a conversation read elsewhere, so that the counts
// move and a notification comes within a minute of the demo's start.
void startConversations(FakeGraphServer& graph, const QList<SamplePage>& pages)
{
    for (qsizetype p = 0; p < pages.size(); ++p) {
        QList<FakeGraphServer::Conversation> conversations;
        for (qsizetype c = 0; c < 3; ++c) {
            const QString& customer = customers.at((p + c) % customers.size());
            conversations.append({ u"t_"_s + pages.at(p).id + u'_' + QString::number(c), c == 0 ? 1 : 0,
                QDateTime::currentDateTimeUtc().addSecs(-3600 * (c + 1)), FakeGraphServer::senderId(customer),
                customer, customerTexts.at((p + c) % customerTexts.size()) });
        }
        graph.setConversations(pages.at(p).id, conversations);
    }
    auto* timer = new QTimer(&graph);
    timer->setInterval(30'000);
    QObject::connect(timer, &QTimer::timeout, &graph, [&graph, pages, step = qsizetype(0)]() mutable {
        const SamplePage& page = pages.at(step % pages.size());
        const QString conversation = u"t_"_s + page.id + u'_' + QString::number(step % 4);
        if (step % 5 == 4) {
            QList<FakeGraphServer::Conversation> conversations = graph.conversations(page.id);
            for (FakeGraphServer::Conversation& entry : conversations)
                entry.unreadCount = 0;
            graph.setConversations(page.id, conversations);
        } else {
            graph.addIncomingMessage(page.id, conversation, customers.at(step % customers.size()),
                customerTexts.at((step * 3) % customerTexts.size()));
        }
        ++step;
    });
    timer->start();
}

void printLine(const QString& key, const QString& value)
{
    std::printf("%s=%s\n", key.toUtf8().constData(), value.toUtf8().constData());
    std::fflush(stdout);
}

void printRequest(const char* server, const QByteArray& method, const QString& path)
{
    std::fprintf(stderr, "%s: %s %s\n", server, method.constData(), path.toUtf8().constData());
}

} // namespace

int main(int argc, char* argv[])
{
    // The servers outlive nothing: when the demo script that started them ends, so do they.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Pictures are drawn with fonts, which needs a GUI application but never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const bool verbose = application.arguments().contains(u"--verbose"_s);

    FakeGraphServer graph;
    FakeBusinessSuite businessSuite;
    FakeSupportServer support;
    if (graph.port() == 0 || !businessSuite.start() || support.port() == 0) {
        std::fprintf(stderr, "tessaro-demo-servers: cannot listen on 127.0.0.1\n");
        return 1;
    }

    QList<FakeGraphServer::Page> managed;
    for (const SamplePage& page : userPages) {
        managed.append({ page.id, page.name, page.token, graph.pictureURL(page.id) });
        // Adding one of them checks its Page token again with /me.
        graph.addPageToken(page.token, page.id, page.name, graph.pictureURL(page.id));
        graph.setPicture(page.id, pagePicture(page));
    }
    graph.addUserToken(userToken, u"100090000000001"_s, u"Nguyễn Minh Anh"_s, managed);
    graph.addPageToken(pageToken, pageTokenPage.id, pageTokenPage.name, graph.pictureURL(pageTokenPage.id));
    graph.setPicture(pageTokenPage.id, pagePicture(pageTokenPage));
    startConversations(graph, userPages + QList<SamplePage> { pageTokenPage });

    // The same version as the application: the update check finds nothing newer.
    support.setUpdateInfo(QString::fromLatin1(TESSARO_VERSION), support.baseUrl() + u"/download"_s,
        u"Bạn đang dùng phiên bản mới nhất."_s);

    if (verbose) {
        QObject::connect(&graph, &FakeGraphServer::requestReceived, &graph, [&graph](const QString& path) {
            printRequest("graph", graph.requests().constLast().method, path);
        });
        QObject::connect(&businessSuite, &FakeBusinessSuite::requestReceived, &businessSuite,
            [](const FakeBusinessSuite::Request& request) {
                printRequest("business-suite", "GET", request.path);
            });
        QObject::connect(&support, &FakeSupportServer::requestReceived, &support, [&support] {
            const FakeSupportServer::Request request = support.requests().constLast();
            printRequest("support", request.method, request.path);
        });
    }

    printLine(u"graph_api_base_url"_s, graph.baseUrl());
    printLine(u"business_suite_base_url"_s, businessSuite.baseUrl().toString());
    printLine(u"zorbit_server_url"_s, support.baseUrl());
    printLine(u"user_token"_s, userToken);
    printLine(u"page_token"_s, pageToken);
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
