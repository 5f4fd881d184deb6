#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include "diagnostics/AppLogger.h"
#include "diagnostics/DeviceIdentity.h"
#include "support/TestEnvironment.h"

using namespace Qt::StringLiterals;

class TestAppLogger : public QObject
{
    Q_OBJECT

private:
    AppLogger& logger = AppLogger::shared();

    QByteArray readLog()
    {
        logger.flush();
        QFile f(logger.currentLogURL());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void removeLogs() { QDir(TestEnvironment::dataFolder() + u"/logs"_s).removeRecursively(); }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::setUpApplication(); }
    void init()
    {
        logger.setClockForTesting({});
        logger.flush();
        removeLogs();
    }

    void firstLineCreatesFolderAndDayFile()
    {
        QVERIFY(!QFile::exists(TestEnvironment::dataFolder() + u"/logs"_s));
        const QDateTime at(QDate(2025, 1, 31), QTime(14, 5, 9));
        logger.setClockForTesting([at] { return at; });
        logger.log(u"NotificationService: Quyền thông báo đã được cấp."_s, AppLogger::info);

        const QString expectedName = getDeviceUUID() + u"-31-01-2025.log"_s;
        QCOMPARE(QFileInfo(logger.currentLogURL()).fileName(), expectedName);
        QCOMPARE(QFileInfo(logger.currentLogURL()).absolutePath(), TestEnvironment::dataFolder() + u"/logs"_s);
        QCOMPARE(QString::fromUtf8(readLog()),
            u"[2025-01-31 14:05:09] [INFO] NotificationService: Quyền thông báo đã được cấp.\n"_s);

        logger.log(u"second"_s, AppLogger::error);
        QCOMPARE(QString::fromUtf8(readLog()),
            u"[2025-01-31 14:05:09] [INFO] NotificationService: Quyền thông báo đã được cấp.\n"
            "[2025-01-31 14:05:09] [ERROR] second\n"_s);
    }

    void messagesAreWrittenUnchanged_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("line feeds") << u"PagesVM: a\nb\n"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("vietnamese and brackets") << u"[x] Lỗi: ổn định ] ["_s;
    }
    void messagesAreWrittenUnchanged()
    {
        QFETCH(QString, message);
        logger.log(message, u"INFO"_s);
        const QString text = QString::fromUtf8(readLog());
        static const QRegularExpression prefix(u"^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[INFO\\] "_s);
        QVERIFY2(prefix.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(text.mid(29), message + u'\n');
    }

    void linesFromTwoThreadsStayWholeAndInOrder()
    {
        constexpr int perThread = 2000;
        auto writer = [this](QChar tag) {
            for (int i = 0; i < perThread; ++i)
                logger.log(u"T"_s + tag + u' ' + QString::number(i) + u' ' + QString(40, tag), AppLogger::info);
        };
        std::unique_ptr<QThread> a(QThread::create(writer, u'a'));
        std::unique_ptr<QThread> b(QThread::create(writer, u'b'));
        a->start();
        b->start();
        a->wait();
        b->wait();

        const QStringList lines = QString::fromUtf8(readLog()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2 * perThread);
        int next[2] = { 0, 0 };
        static const QRegularExpression shape(u"^\\[[^\\]]+\\] \\[INFO\\] T([ab]) (\\d+) ([ab]{40})$"_s);
        for (const QString& line : lines) {
            const auto m = shape.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const int t = m.captured(1) == u"a"_s ? 0 : 1;
            QCOMPARE(m.captured(3), QString(40, m.captured(1).front()));
            QCOMPARE(m.captured(2).toInt(), next[t]++);
        }
    }

    void lineWrittenAfterMidnightLandsInNewDayFile()
    {
        // The caller sees 23:59:59, the queue writes after midnight.
        QThread* caller = QThread::currentThread();
        const QDateTime before(QDate(2025, 1, 31), QTime(23, 59, 59));
        const QDateTime after(QDate(2025, 2, 1), QTime(0, 0, 1));
        logger.setClockForTesting([=] { return QThread::currentThread() == caller ? before : after; });
        logger.log(u"late"_s, AppLogger::info);
        logger.flush();

        const QString dir = TestEnvironment::dataFolder() + u"/logs/"_s;
        QFile newDay(dir + getDeviceUUID() + u"-01-02-2025.log"_s);
        QVERIFY(newDay.open(QIODevice::ReadOnly));
        QCOMPARE(newDay.readAll(), QByteArray("[2025-01-31 23:59:59] [INFO] late\n"));
        QVERIFY(!QFile::exists(dir + getDeviceUUID() + u"-31-01-2025.log"_s));
    }

    void readCurrentLogFixedTexts()
    {
        QCOMPARE(logger.readCurrentLog(), u"Chưa có log ghi nhận hôm nay."_s);
        QFile f(logger.currentLogURL());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ok \xff\xfe broken");
        f.close();
        QCOMPARE(logger.readCurrentLog(), u"Không thể đọc nội dung file log."_s);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[x] [INFO] Tiếng Việt\n");
        f.close();
        QCOMPARE(logger.readCurrentLog(), u"[x] [INFO] Tiếng Việt\n"_s);
    }

    void removedFolderIsRecreated()
    {
        logger.log(u"one"_s, AppLogger::info);
        logger.flush();
        removeLogs();
        logger.log(u"two"_s, AppLogger::info);
        const QString text = QString::fromUtf8(readLog());
        QVERIFY(text.endsWith(u"] [INFO] two\n"_s));
        QCOMPARE(text.count(u'\n'), 1);
    }
};

QTEST_GUILESS_MAIN(TestAppLogger)
#include "tst_applogger.moc"
