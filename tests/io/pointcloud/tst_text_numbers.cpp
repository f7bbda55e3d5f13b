#include "io/pointcloud/TextNumbers.h"

#include <QString>
#include <QtTest/QtTest>
#include <random>

class TestTextNumbers : public QObject {
    Q_OBJECT
private slots:
    void agreesWithQtConversion();
    void fields_data();
    void fields();
    void byteConversions_data();
    void byteConversions();
};

// The byte parser must give the very same double as QString::toDouble in the C locale, which the
// delimited analysis uses on the same text: random decimals of every length and form.
void TestTextNumbers::agreesWithQtConversion()
{
    std::mt19937 rng(12345u);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char('0' + rng() % 10);
        return s;
    };
    for (int i = 0; i < 200000; ++i) {
        std::string s;
        const unsigned sign = rng() % 3;
        if (sign == 1) s += '-';
        if (sign == 2) s += '+';
        const int intDigits = int(rng() % 22);
        s += digits(intDigits);
        if (rng() % 2 || intDigits == 0) s += '.' + digits(int(rng() % 22));
        if (rng() % 5 == 0) {
            s += (rng() % 2) ? 'e' : 'E';
            if (rng() % 2) s += (rng() % 2) ? '-' : '+';
            s += digits(int(rng() % 4));
        }
        double mine = 0;
        const bool ok = textnumbers::parseDouble(s.data(), s.data() + s.size(), mine);
        bool qtOk = false;
        const double qt = QString::fromStdString(s).toDouble(&qtOk);
        QVERIFY2(ok == qtOk, s.c_str());
        if (ok) QVERIFY2(std::memcmp(&mine, &qt, sizeof mine) == 0, s.c_str());
    }
}

void TestTextNumbers::fields_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << QByteArray("1234.567") << true << 1234.567;
    QTest::newRow("nine-digit run") << QByteArray("123456789.123456789") << true << 123456789.123456789;
    QTest::newRow("trimmed, plus, decimal comma") << QByteArray(" \t+2,5\r") << true << 2.5;
    QTest::newRow("exponent without digits") << QByteArray("1e") << false << 0.0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0.0;
    QTest::newRow("double sign") << QByteArray("+-1") << false << 0.0;
    QTest::newRow("infinity spelled out") << QByteArray("infinity") << false << 0.0;
    QTest::newRow("overflow") << QByteArray("1e400") << false << 0.0;
    QTest::newRow("high byte after digits") << QByteArray("12\xC3\xA9") << false << 0.0;
}

void TestTextNumbers::fields()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    double v = 0;
    QCOMPARE(textnumbers::parseNumberField(text.constData(), text.constData() + text.size(), v), ok);
    if (ok) QCOMPARE(v, value);
}

void TestTextNumbers::byteConversions_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("lowByte");
    QTest::addColumn<int>("clamped");
    QTest::newRow("fraction") << 200.9 << 200 << 200;
    QTest::newRow("wraps") << 300.0 << 44 << 255;
    QTest::newRow("negative") << -1.0 << 255 << 0;
    QTest::newRow("huge") << 1e300 << 0 << 255;
    QTest::newRow("beyond 64 bits") << -9.3e18 << 0 << 0;  // a multiple of 2048
    QTest::newRow("large negative") << -8.0e18 - 2048.0 * 3 << 0 << 0;
    QTest::newRow("nan") << std::nan("") << 0 << 0;
    QTest::newRow("infinity") << HUGE_VAL << 0 << 255;
}

void TestTextNumbers::byteConversions()
{
    QFETCH(double, value);
    QFETCH(int, lowByte);
    QFETCH(int, clamped);
    QCOMPARE(int(textnumbers::lowByteOfTruncated(value)), lowByte);
    QCOMPARE(int(textnumbers::clampToByte(value)), clamped);
}

QTEST_MAIN(TestTextNumbers)
#include "tst_text_numbers.moc"
