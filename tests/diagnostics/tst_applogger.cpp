#include "diagnostics/AppLogger.h"
#include "diagnostics/DeviceIdentity.h"
#include "diagnostics/LogCategories.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
void emitMessage(const QLoggingCategory& category, QtMsgType type, const QString& message)
{
    switch (type) {
    case QtDebugMsg:
        qCDebug(category).noquote() << message;
        break;
    case QtInfoMsg:
        qCInfo(category).noquote() << message;
        break;
    case QtWarningMsg:
        qCWarning(category).noquote() << message;
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        qCCritical(category).noquote() << message;
        break;
    }
}
} // namespace

class TestAppLogger : public QObject
{
    Q_OBJECT

    QtMessageHandler qtTestHandler = nullptr;
    std::unique_ptr<QTemporaryDir> home;
    QDateTime now;
    std::unique_ptr<AppLogger> logger;

    QString logsFolder() const { return home->filePath(u"logs"_s); }
    QString dayFile(const QString& day) const
    {
        return logsFolder() + u'/' + machineIdentifier() + u'-' + day + u".log"_s;
    }
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray today() const { return contents(logger->currentLogPath()); }

private Q_SLOTS:
    void initTestCase()
    {
        qtTestHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(qtTestHandler);
        TestEnvironment::setUpApplication();
    }
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        now = QDateTime(QDate(2025, 1, 31), QTime(14, 5, 9));
        logger = std::make_unique<AppLogger>([this] { return now; }, logsFolder());
        logger->install();
    }
    void cleanup()
    {
        logger.reset();
        home.reset();
    }

    void lineFormatAndLevels_data()
    {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        const QString stamp = u"[2025-01-31 14:05:09] "_s;
        const QString granted = u"NotificationService: Quyền thông báo đã được cấp."_s;
        QTest::newRow("info") << "tessaro.diagnostics"_ba << int(QtInfoMsg) << granted
                              << stamp + u"[INFO] "_s + granted + u'\n';
        QTest::newRow("warning") << "tessaro.storage"_ba << int(QtWarningMsg) << u"w"_s
                                 << stamp + u"[WARNING] w\n"_s;
        QTest::newRow("critical is an error")
            << "tessaro.graph"_ba << int(QtCriticalMsg) << u"e"_s << stamp + u"[ERROR] e\n"_s;
        QTest::newRow("default category")
            << "default"_ba << int(QtInfoMsg) << u"d"_s << stamp + u"[INFO] d\n"_s;
        QTest::newRow("line feeds escaped")
            << "tessaro.viewmodels"_ba << int(QtInfoMsg) << u"PagesVM: a\nb\n"_s
            << stamp + u"[INFO] PagesVM: a\\nb\\n\n"_s;
        QTest::newRow("empty") << "tessaro.inbox"_ba << int(QtInfoMsg) << QString() << stamp + u"[INFO] \n"_s;
        QTest::newRow("vietnamese and brackets")
            << "tessaro.screens"_ba << int(QtCriticalMsg) << u"[x] Lỗi: ổn định ] ["_s
            << stamp + u"[ERROR] [x] Lỗi: ổn định ] [\n"_s;
        QTest::newRow("debug stays out") << "tessaro.test"_ba << int(QtDebugMsg) << u"dbg"_s << QString();
        QTest::newRow("page console stays out")
            << "js"_ba << int(QtWarningMsg) << u"from the page"_s << QString();
    }
    void lineFormatAndLevels()
    {
        QFETCH(QByteArray, category);
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QString, line);
        QVERIFY(!QFile::exists(logsFolder()));

        // The message also reaches the handler that was there before (here Qt Test's).
        QTest::ignoreMessage(QtMsgType(type), qPrintable(message));
        const QLoggingCategory named(category.constData());
        emitMessage(named, QtMsgType(type), message);

        QCOMPARE(logger->currentLogPath(), dayFile(u"31-01-2025"_s));
        QCOMPARE(QString::fromUtf8(today()), line);
    }

    void oneMessageIsOneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::newRow("forged line") << u"Page: Hoa\n[01-01-2026 00:00:00] [ERROR] forged"_s
                                     << u"Page: Hoa\\n[01-01-2026 00:00:00] [ERROR] forged"_s;
        QTest::newRow("carriage return")
            << u"a\r[2025-01-31 14:05:09] [INFO] b\r\n"_s << u"a\\r[2025-01-31 14:05:09] [INFO] b\\r\\n"_s;
        QTest::newRow("escape sequence") << u"\x1b[2J\x1b]0;t\x07x"_s << u"\\x1b[2J\\x1b]0;t\\x07x"_s;
        QTest::newRow("nul, form feed, vertical tab, DEL")
            << (u"a"_s + QChar(0) + u"b\f\v\x7f"_s) << u"a\\x00b\\x0c\\x0b\\x7f"_s;
        QTest::newRow("next line and separators")
            << u"a\u0085b\u2028c\u2029d"_s << u"a\\u0085b\\u2028c\\u2029d"_s;
        QTest::newRow("tab kept") << u"a\tb"_s << u"a\tb"_s;
        QTest::newRow("backslashes and Vietnamese kept")
            << u"C:\\x\\n Lỗi: ổn định"_s << u"C:\\x\\n Lỗi: ổn định"_s;
    }
    void oneMessageIsOneLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);
        // Only the file's line is escaped; the handler below gets the message as it came.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u'^' + QRegularExpression::escape(message) + u'$'));
        qCWarning(lcStorage).noquote() << message;
        const QString line = QString::fromUtf8(today());
        QCOMPARE(line, u"[2025-01-31 14:05:09] [WARNING] "_s + written + u'\n');
        QCOMPARE(line.count(u'\n'), 1);
    }

    void aNewDayGoesToItsOwnFile()
    {
        now = QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59));
        qCInfo(lcDiagnostics) << "late";
        now = QDateTime(QDate(2025, 2, 1), QTime(0, 0, 1));
        qCInfo(lcDiagnostics) << "early";

        QCOMPARE(contents(dayFile(u"31-01-2025"_s)), "[2025-01-31 23:59:59] [INFO] late\n"_ba);
        QCOMPARE(contents(dayFile(u"01-02-2025"_s)), "[2025-02-01 00:00:01] [INFO] early\n"_ba);
        QCOMPARE(logger->currentLogPath(), dayFile(u"01-02-2025"_s));
    }

    void theLogIsTheOwnersAlone()
    {
        qCInfo(lcDiagnostics) << "private";
        QCOMPARE(QFile::permissions(logsFolder()),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QCOMPARE(QFile::permissions(dayFile(u"31-01-2025"_s)),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser);
    }

    void qtsOwnWarningsLandInTheFile()
    {
        QTest::ignoreMessage(QtWarningMsg, "QFSFileEngine::open: No file name specified");
        QFile unnamed;
        QVERIFY(!unnamed.open(QIODevice::ReadOnly));
        QCOMPARE(today(), "[2025-01-31 14:05:09] [WARNING] QFSFileEngine::open: No file name specified\n"_ba);
    }

    void secretsAreMasked_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("masked");
        QTest::newRow("query token")
            << u"GET https://h/v25.0/me?fields=id&access_token=abc123-._~XYZ&x=1 failed"_s
            << u"GET https://h/v25.0/me?fields=id&access_token=***&x=1 failed"_s;
        QTest::newRow("query token last")
            << u"GET /me?access_token=EAAGm0PX4ZCpsBA"_s << u"GET /me?access_token=***"_s;
        QTest::newRow("encoded query token") << u"next=https%3A%2F%2Fh%2Fme%3Faccess_token%3Dabc%26x"_s
                                             << u"next=https%3A%2F%2Fh%2Fme%3Faccess_token%3D***"_s;
        QTest::newRow("json token") << u"{\"access_token\": \"abc\", \"id\": 1}"_s
                                    << u"{\"access_token\": \"***\", \"id\": 1}"_s;
        QTest::newRow("graph token in text") << u"Trang 12: token EAABwzLixnjYBO0123456789abcdefZZ hết hạn"_s
                                             << u"Trang 12: token *** hết hạn"_s;
        QTest::newRow("short EAA word kept")
            << u"EAAS is no token, nor EAA0123456789"_s << u"EAAS is no token, nor EAA0123456789"_s;
        QTest::newRow("bearer") << u"Authorization: Bearer abc.def-ghi=="_s << u"Authorization: Bearer ***"_s;
        QTest::newRow("oauth, any case")
            << u"header authorization:OAuth tok123, next"_s << u"header authorization:OAuth ***, next"_s;
        QTest::newRow("password in address") << u"proxy http://user:s3cr%40t@10.0.0.1:8080 failed"_s
                                             << u"proxy http://user:***@10.0.0.1:8080 failed"_s;
        QTest::newRow("password, other scheme") << u"socks5://alice:p:w@host and https://bob:x@h/"_s
                                                << u"socks5://alice:***@host and https://bob:***@h/"_s;
        QTest::newRow("port and @ in path kept")
            << u"http://127.0.0.1:8080/a@b?q=c:d@e"_s << u"http://127.0.0.1:8080/a@b?q=c:d@e"_s;
        QTest::newRow("nothing secret") << u"Lỗi kết nối (500)."_s << u"Lỗi kết nối (500)."_s;
    }
    void secretsAreMasked()
    {
        QFETCH(QString, message);
        QFETCH(QString, masked);
        // Standard error gets the masked text too.
        QTest::ignoreMessage(QtInfoMsg, qPrintable(masked));
        qCInfo(lcStorage).noquote() << message;
        QCOMPARE(QString::fromUtf8(today()), u"[2025-01-31 14:05:09] [INFO] "_s + masked + u'\n');
    }

    void linesFromSeveralThreadsStayWholeAndInOrder()
    {
        constexpr int threads = 4;
        constexpr int perThread = 250;
        const QString padding(200, u'x');
        std::vector<std::unique_ptr<QThread>> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back(QThread::create([t, &padding] {
                for (int i = 0; i < perThread; ++i)
                    qCInfo(lcStorage).noquote()
                        << u"T"_s + QString::number(t) + u' ' + QString::number(i) + u' ' + padding;
            }));
        }
        for (auto& writer : writers)
            writer->start();
        for (auto& writer : writers)
            QVERIFY(writer->wait());

        const QStringList lines = QString::fromUtf8(today()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), threads * perThread);
        int next[threads] = {};
        static const QRegularExpression shape(u"^\\[2025-01-31 14:05:09\\] \\[INFO\\] T(\\d) (\\d+) (x*)$"_s);
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = shape.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(m.capturedLength(3), padding.size());
            QCOMPARE(m.captured(2).toInt(), next[m.captured(1).toInt()]++);
        }
    }

    void aRemovedFileIsMadeAgain()
    {
        qCInfo(lcDiagnostics) << "one";
        QVERIFY(QDir(logsFolder()).removeRecursively());
        qCInfo(lcDiagnostics) << "two";
        QCOMPARE(today(), "[2025-01-31 14:05:09] [INFO] two\n"_ba);
    }

    // A line that finds no room leaves no part of itself behind.
    void aLineThatDoesNotFitIsTakenBackWhole()
    {
        qCInfo(lcDiagnostics) << "one";
        const QByteArray before = today();
        {
            const FileSizeLimit full(before.size() + 20);
            qCInfo(lcDiagnostics) << "a line longer than the room that is left in the file";
            QCOMPARE(today(), before);
        }
        qCInfo(lcDiagnostics) << "two";
        QCOMPARE(today(), before + "[2025-01-31 14:05:09] [INFO] two\n"_ba);
    }

    void theLoggerInstalledLastWritesUntilItGoes()
    {
        QTemporaryDir otherHome;
        auto inner = std::make_unique<AppLogger>([this] { return now; }, otherHome.filePath(u"logs"_s));
        qCInfo(lcDiagnostics) << "before";
        inner->install();
        qCInfo(lcDiagnostics) << "inner";
        QCOMPARE(contents(inner->currentLogPath()), "[2025-01-31 14:05:09] [INFO] inner\n"_ba);
        inner.reset();
        qCInfo(lcDiagnostics) << "outer";
        QCOMPARE(today(), "[2025-01-31 14:05:09] [INFO] before\n[2025-01-31 14:05:09] [INFO] outer\n"_ba);
    }

    void installingAgainComesBackOverAHandlerInstalledSince()
    {
        // Like Qt Test's, this handler keeps the messages to itself.
        static QStringList kept;
        qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { kept.append(message); });
        qCInfo(lcDiagnostics) << "unseen";
        logger->install();
        qCInfo(lcDiagnostics) << "seen";
        qInstallMessageHandler(qtTestHandler);
        logger->install();

        QCOMPARE(kept, (QStringList { u"unseen"_s, u"seen"_s }));
        QCOMPARE(today(), "[2025-01-31 14:05:09] [INFO] seen\n"_ba);
    }

    void readCurrentLogFixedTexts()
    {
        QCOMPARE(logger->readCurrentLog(), u"Chưa có log ghi nhận hôm nay."_s);
        QFile f(logger->currentLogPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ok \xff\xfe broken");
        f.close();
        QCOMPARE(logger->readCurrentLog(), u"Không thể đọc nội dung file log."_s);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[x] [INFO] Tiếng Việt\n");
        f.close();
        QCOMPARE(logger->readCurrentLog(), u"[x] [INFO] Tiếng Việt\n"_s);
    }
};

QTEST_GUILESS_MAIN(TestAppLogger)
#include "tst_applogger.moc"
