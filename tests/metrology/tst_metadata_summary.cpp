#include "metrology/MetadataSummary.h"

#include <QtTest/QtTest>
#include <limits>

Q_DECLARE_METATYPE(MeasurementMetadata)

class TestMetadataSummary : public QObject {
    Q_OBJECT
private slots:
    void summary_data();
    void summary();
};

void TestMetadataSummary::summary_data()
{
    QTest::addColumn<MeasurementMetadata>("metadata");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing set") << MeasurementMetadata{} << QString();

    MeasurementMetadata all;
    all.instrument = QStringLiteral("Tracker T1");
    all.serial = QStringLiteral("SN-7");
    all.calibrationCertificate = QStringLiteral("CAL-2024/11");
    all.operator_ = QStringLiteral("Ivanova");
    all.timestamp = QStringLiteral("2024-05-01T10:00:00");
    all.temperatureC = 20.0;
    all.pressureHpa = 1013.26;
    all.humidityPct = 45.06;
    all.notes = QStringLiteral("after warm-up, %1 kept");
    QTest::newRow("every field, in order")
        << all
        << QString::fromUtf8("Operator: Ivanova, Instrument: Tracker T1, Serial: SN-7, Calibration: CAL-2024/11, "
                             "Time: 2024-05-01T10:00:00, 20.00 \u00B0C, 1013.3 hPa, 45.1 %, after warm-up, %1 kept");

    MeasurementMetadata tempNotes;
    tempNotes.temperatureC = 21.5;
    tempNotes.notes = QStringLiteral("n");
    QTest::newRow("temperature and notes") << tempNotes << QString::fromUtf8("21.50 \u00B0C, n");

    MeasurementMetadata cold;
    cold.temperatureC = -3.25;
    QTest::newRow("negative temperature is set") << cold << QString::fromUtf8("-3.25 \u00B0C");

    MeasurementMetadata clamped;
    clamped.pressureHpa = 800.0;
    clamped.serial = QStringLiteral(" ");
    QTest::newRow("blank text counts as set") << clamped << QStringLiteral("Serial:  , 800.0 hPa");

    MeasurementMetadata nan;
    nan.humidityPct = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("NaN is shown, not dropped") << nan << QStringLiteral("nan %");

    MeasurementMetadata zero;
    zero.temperatureSet = zero.humiditySet = true;
    QTest::newRow("0 °C and 0 % recorded") << zero << QString::fromUtf8("0.00 \u00B0C, 0.0 %");
    MeasurementMetadata stale;
    stale.pressureHpa = 1000.0;  // a value other than 0 counts whatever its flag
    QTest::newRow("value without its flag") << stale << QStringLiteral("1000.0 hPa");
}

void TestMetadataSummary::summary()
{
    QFETCH(MeasurementMetadata, metadata);
    QFETCH(QString, expected);
    QCOMPARE(metadataSummary(metadata), expected);
}

QTEST_MAIN(TestMetadataSummary)
#include "tst_metadata_summary.moc"
