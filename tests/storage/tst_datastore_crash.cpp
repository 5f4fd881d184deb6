#include "records/Account.h"
#include "records/PageConfig.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

// A writer killed with SIGKILL at random moments never leaves a half-written list behind.
class TestDataStoreCrash : public QObject
{
    Q_OBJECT

private:
    static std::optional<QByteArray> read(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }

    template <typename T> static QString problem(const Result<T>& result)
    {
        return result ? QString() : result.error().message;
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::setUpApplication(); }

    void listsSurviveKillsAtRandomMoments()
    {
        const QString folder = TestEnvironment::dataFolder() + u"/crash"_s;
        QDir(folder).removeRecursively();
        auto* random = QRandomGenerator::global();
        int kills = 0;
        int accountFilesSeen = 0;
        int pageFilesSeen = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        while (kills < 40 && (kills < 15 || elapsed.elapsed() < 4000)) {
            QProcess writer;
            writer.start(QString::fromLocal8Bit(STORAGE_CRASH_WRITER), { folder });
            QVERIFY(writer.waitForReadyRead(10000));
            // Every other kill lands after a finished round, so later rounds (replacing files
            // that exist) are hit as well as the first writes, however slow the machine.
            if (kills % 2 == 1) {
                while (!writer.readAll().contains("round"))
                    QVERIFY(writer.waitForReadyRead(10000));
            }
            QThread::msleep(random->bounded(80));
            writer.kill();
            QVERIFY(writer.waitForFinished(5000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            ++kills;

            if (auto bytes = read(folder + u"/accounts.json"_s)) {
                ++accountFilesSeen;
                const auto accounts = decodeAccounts(*bytes);
                QVERIFY2(accounts.has_value(), qPrintable(problem(accounts)));
                QVERIFY(!accounts->isEmpty());
            }
            if (auto bytes = read(folder + u"/pages.json"_s)) {
                ++pageFilesSeen;
                const auto pages = decodePageConfigs(*bytes);
                QVERIFY2(pages.has_value(), qPrintable(problem(pages)));
            }
        }
        qInfo("%d kills, accounts file present after %d, pages file after %d", kills, accountFilesSeen,
            pageFilesSeen);
        QVERIFY(accountFilesSeen > 0);
        QVERIFY(pageFilesSeen > 0);
    }
};

QTEST_GUILESS_MAIN(TestDataStoreCrash)
#include "tst_datastore_crash.moc"
