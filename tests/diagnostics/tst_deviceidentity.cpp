#include "diagnostics/DeviceIdentity.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDeviceIdentity : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString writeId(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(content);
        return path;
    }
    QVariant stored() { return QSettings(u"Orlund"_s, u"Tessaro"_s).value(u"ZorbitDeviceUUID"_s); }
    void clearStored()
    {
        QSettings s(u"Orlund"_s, u"Tessaro"_s);
        s.remove(u"ZorbitDeviceUUID"_s);
        s.sync();
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::setUpApplication(); }
    void init() { clearStored(); }

    void machineIdIsUsedTrimmedAsCanonicalUuid_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("plain") << QByteArray("0123456789abcdef0123456789abcdef\n");
        QTest::newRow("blanks") << QByteArray("  0123456789ABCDEF0123456789abcdef \n\n");
    }
    void machineIdIsUsedTrimmedAsCanonicalUuid()
    {
        QFETCH(QByteArray, content);
        const QStringList files { writeId(u"machine-id"_s, content) };
        QSettings(u"Orlund"_s, u"Tessaro"_s).setValue(u"ZorbitDeviceUUID"_s, u"STORED"_s);
        QCOMPARE(machineIdentifier(files), u"01234567-89AB-CDEF-0123-456789ABCDEF"_s);
        QCOMPARE(machineIdentifier(files), u"01234567-89AB-CDEF-0123-456789ABCDEF"_s);
        QCOMPARE(stored().toString(), u"STORED"_s);
    }

    void secondFileIsTriedWhenTheFirstIsMissingOrBad()
    {
        const QStringList files { dir.filePath(u"absent"_s), writeId(u"bad"_s, "not-an-id"),
            writeId(u"dbus"_s, "ffffffffffffffffffffffffffffffff") };
        QCOMPARE(machineIdentifier(files), u"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"_s);
        QVERIFY(!stored().isValid());
    }

    void withoutMachineIdAGeneratedIdIsStoredAndKept()
    {
        const QStringList files { dir.filePath(u"absent"_s) };
        const QString first = machineIdentifier(files);
        static const QRegularExpression canonical(
            u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
        QVERIFY2(canonical.match(first).hasMatch(), qPrintable(first));
        QCOMPARE(stored().toString(), first);
        QCOMPARE(machineIdentifier(files), first);

        // A stored value stands in as long as the hardware gives none.
        QSettings(u"Orlund"_s, u"Tessaro"_s)
            .setValue(u"ZorbitDeviceUUID"_s, u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);
        QCOMPARE(machineIdentifier(files), u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);
    }

    void theSystemFilesAreTheDefault()
    {
        QCOMPARE(DeviceIdentity::standardMachineIdFiles(),
            (QStringList { u"/etc/machine-id"_s, u"/var/lib/dbus/machine-id"_s }));
        QCOMPARE(machineIdentifier(), machineIdentifier(DeviceIdentity::standardMachineIdFiles()));
    }

    void computerNameIsNeverEmpty() { QVERIFY(!DeviceIdentity::computerName().isEmpty()); }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_deviceidentity.moc"
