/*
 * Holds the number parsing and byte conversion helpers in `textnumbers` against independent
 * answers: Qt's own conversion, `std::from_chars`, or values written out in tables. The random
 * tests start from fixed seeds, so a failing text turns up again on the next run. They compare
 * doubles by their bytes, which catches an error in the last bit and tells -0.0 from 0.0. The
 * tests share no state and can run in any order.
 */
#include "io/pointcloud/TextNumbers.h"

#include <QRandomGenerator>
#include <QString>
#include <QtTest/QtTest>
#include <charconv>
#include <random>

class TestTextNumbers : public QObject {
    Q_OBJECT
private slots:
    void agreesWithQtConversion();
    void fields_data();
    void fields();
    void byteConversions_data();
    void byteConversions();
    void leadingNumbers();
    void numbersInsideLines();
    void tokens();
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
        // Up to 21 digits on either side of the point, more than a 64-bit integer can hold.
        const int intDigits = int(rng() % 22);
        s += digits(intDigits);
        // Without whole digits the point is forced, which gives ".5" and, when the second draw is
        // also 0, a lone "." with no digits at all.
        if (rng() % 2 || intDigits == 0) s += '.' + digits(int(rng() % 22));
        if (rng() % 5 == 0) {
            s += (rng() % 2) ? 'e' : 'E';
            if (rng() % 2) s += (rng() % 2) ? '-' : '+';
            // No digits leaves an unfinished "1e", and three can overflow, as "1e999" does.
            s += digits(int(rng() % 4));
        }
        double mine = 0;
        const bool ok = textnumbers::parseDouble(s.data(), s.data() + s.size(), mine);
        bool qtOk = false;
        const double qt = QString::fromStdString(s).toDouble(&qtOk);
        // Both parsers must also refuse the same texts; the values count only where both accept.
        QVERIFY2(ok == qtOk, s.c_str());
        if (ok) QVERIFY2(std::memcmp(&mine, &qt, sizeof mine) == 0, s.c_str());
    }
}

// In rows that must fail, the 0.0 is a filler that `fields` does not compare.
void TestTextNumbers::fields_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << QByteArray("1234.567") << true << 1234.567;
    QTest::newRow("nine-digit run") << QByteArray("123456789.123456789") << true << 123456789.123456789;
    // A whole field is trimmed and may use a decimal comma. `leadingNumbers` expects the other
    // rule, where "2,5" gives 2.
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
    // QCOMPARE allows doubles a small tolerance; the random tests are the ones that check exact
    // bits.
    if (ok) QCOMPARE(v, value);
}

void TestTextNumbers::byteConversions_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("lowByte");
    QTest::addColumn<int>("clamped");
    QTest::newRow("fraction") << 200.9 << 200 << 200;
    // 300 is 256 + 44, so the low byte is 44, while clamping stops at 255.
    QTest::newRow("wraps") << 300.0 << 44 << 255;
    // In two's complement -1 has all its bits set, so its low byte is 255.
    QTest::newRow("negative") << -1.0 << 255 << 0;
    QTest::newRow("huge") << 1e300 << 0 << 255;
    QTest::newRow("beyond 64 bits") << -9.3e18 << 0 << 0;  // a multiple of 2048
    // Still fits a signed 64-bit integer, whose lower limit is about -9.22e18. Both terms are
    // multiples of 256, so the low byte is 0.
    QTest::newRow("large negative") << -8.0e18 - 2048.0 * 3 << 0 << 0;
    QTest::newRow("nan") << std::nan("") << 0 << 0;
    QTest::newRow("infinity") << HUGE_VAL << 0 << 255;
}

void TestTextNumbers::byteConversions()
{
    QFETCH(double, value);
    QFETCH(int, lowByte);
    QFETCH(int, clamped);
    // The casts give both sides the type of the fetched columns, which QCOMPARE needs to be the
    // same.
    QCOMPARE(int(textnumbers::lowByteOfTruncated(value)), lowByte);
    QCOMPARE(int(textnumbers::clampToByte(value)), clamped);
}

// The stream-extraction forms of the PCD, OBJ and PTX readers: C locale only, '+' accepted, a
// comma ends the number, and the result and end position agree with from_chars.
void TestTextNumbers::leadingNumbers()
{
    auto leading = [](const char* text, double& v) {
        const char* p = text;
        return textnumbers::parseLeadingDouble(p, text + std::strlen(text), v);
    };
    double d = 0;
    QVERIFY(leading("+1.5e2", d));
    QCOMPARE(d, 150.0);
    QVERIFY(leading("2,5", d));
    QCOMPARE(d, 2.0);
    QVERIFY(!leading("+-1", d));
    QVERIFY(!leading("1e999", d));
    // Short plain decimals take a fast path; it must round exactly like from_chars.
    QRandomGenerator rng(7u);
    for (int n = 0; n < 20000; ++n) {
        QByteArray text = rng.bounded(2) ? "-" : "";
        const int whole = int(rng.bounded(10)), frac = int(rng.bounded(14));
        for (int k = 0; k < whole; ++k) text += char('0' + rng.bounded(10));
        if (frac) text += '.';
        for (int k = 0; k < frac; ++k) text += char('0' + rng.bounded(10));
        // The fixed tail adds hard cases to each random number. 9007199254740993 is 2^53 + 1,
        // which no double holds, so it has to round to 9007199254740992. The lone "-" at the end
        // is refused by both parsers and ends the loop.
        text += " 9007199254740993 0.1 123456789012345678.5 1e22 .5 5. -";
        const char* a = text.constData();
        const char* b = text.constData();
        const char* end = a + text.size();
        for (;;) {
            double fast = 0, reference = 0;
            const bool ok = textnumbers::nextDouble(a, end, fast);
            // `from_chars` skips no white space, so the reference pointer is moved past it first.
            // It also takes no leading '+', which is why these texts have none.
            b = textnumbers::skipSpace(b, end);
            const auto r = std::from_chars(b, end, reference);
            QCOMPARE(ok, r.ec == std::errc());
            if (!ok) break;
            // The two pointers advance independently and must meet after each number, or the next
            // one would be read from the wrong place.
            QCOMPARE(a, r.ptr);
            QVERIFY2(std::memcmp(&fast, &reference, sizeof fast) == 0, text.constData());
            b = r.ptr;
        }
    }
    std::int64_t i = 0;
    // This is 2^63, one more than the largest signed 64-bit value.
    const char* big = "9223372036854775808";
    QVERIFY(!textnumbers::parseLeadingInt64(big, big + std::strlen(big), i));
    const char* plus = "+42";
    QVERIFY(textnumbers::parseLeadingInt64(plus, plus + 3, i));
    QCOMPARE(i, std::int64_t(42));
}

// Readers scan numbers in place inside a line, reading whole words up to the line end: the values
// and end positions must be those of each field parsed on its own.
void TestTextNumbers::numbersInsideLines()
{
    std::mt19937 rng(4321u);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        std::vector<std::string> fields;
        const int n = 1 + int(rng() % 4);
        for (int k = 0; k < n; ++k) {
            std::string f = rng() % 2 ? "-" : "";
            // Both digit runs can be empty, so a field may be "", "-" or "." and is then no
            // number.
            for (int d = int(rng() % 9); d > 0; --d) f += char('0' + rng() % 10);
            if (rng() % 3) f += '.';
            for (int d = int(rng() % 9); d > 0; --d) f += char('0' + rng() % 10);
            if (rng() % 8 == 0) f += "e" + std::to_string(int(rng() % 5));
            fields.push_back(f);
            line += (k ? " " : "") + f;
        }
        const char* b = line.data();
        const char* e = b + line.size();
        const char* p = b;
        for (const std::string& f : fields) {
            double mine = 0;
            bool exact = false;
            // The scan starts at the field but is given the bounds of the whole line, so the
            // neighbouring fields lie within its reach.
            const char* end = textnumbers::scanDecimal(p, e, mine, exact, b);
            double alone = 0;
            const bool ok = textnumbers::parseDouble(f.data(), f.data() + f.size(), alone);
            if (exact && end == p + f.size()) {
                QVERIFY2(ok && std::memcmp(&mine, &alone, sizeof mine) == 0, line.c_str());
            } else {
                // The scan may call its result inexact or stop short of the field's end, and a
                // field that is no number is left open. What fails is an exact result that runs
                // past the end of a valid field.
                QVERIFY2(!exact || end < p + f.size() || !ok, line.c_str());
            }
            // Steps over the field and its single space wherever the scan stopped, so one short
            // scan does not shift the fields after it.
            p += f.size() + 1;
        }
    }
}

void TestTextNumbers::tokens()
{
    // The old entry shows that `splitTokens` replaces what the vector held instead of adding to
    // it.
    std::vector<std::string_view> out{"stale"};
    // Runs of mixed white space count as one break, and those at either end give no empty token.
    const QByteArray line(" a\tbb \r\n c\v");
    textnumbers::splitTokens(line.constData(), line.constData() + line.size(), out);
    QCOMPARE(out, (std::vector<std::string_view>{"a", "bb", "c"}));
    const QByteArray blank(" \t\r\n");
    textnumbers::splitTokens(blank.constData(), blank.constData() + blank.size(), out);
    QVERIFY(out.empty());
}

QTEST_MAIN(TestTextNumbers)
#include "tst_text_numbers.moc"
