/*
 * Feeds short STEP texts to the parser and the entity store and compares what comes back with
 * expected values. Text goes in as a byte array, and instances come out as typed parameters, which
 * render() turns into one canonical text, so a whole instance is checked by a single comparison.
 * Qt Test runs a _data slot to fill a table, then the slot of the matching name once per row. Each
 * test builds its own parser, store or table, so the slots share no state and need no order among
 * themselves.
 */
#include "StepTestUtil.h"
#include "io/cad/StepParser.h"
#include "io/cad/StepStore.h"

#include <QtTest/QtTest>
#include <climits>
#include <cstring>

using steptest::store;

namespace {

// Declared ahead because the two functions call each other: renderList renders each item, and
// render hands a nested list back to renderList.
QByteArray render(const StepParam& p);

// Takes any container with size() and an index, so it serves the parameters of an instance, of a
// partial and of a nested list alike. An empty container gives "()", which keeps an empty list
// apart from a null parameter, written "$".
template <typename Items>
QByteArray renderList(const Items& items)
{
    QByteArray out = "(";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += render(items[i]);
    }
    return out + ')';
}

// A canonical text of what the parser made of a parameter.
QByteArray render(const StepParam& p)
{
    // The result is for comparison and is not valid STEP again: a quote inside a string is not
    // doubled, and a number loses its written form, so that both "1." and "1.0E0" come out as "1".
    // Twelve significant digits keep values such as 0.0174532925 whole.
    switch (p.kind) {
    case StepParamKind::Null: return "$";
    case StepParamKind::Number: return QByteArray::number(p.number, 'g', 12);
    case StepParamKind::String: return "'" + p.text + "'";
    case StepParamKind::Enumeration: return "." + p.text + ".";
    case StepParamKind::Reference: return "#" + QByteArray::number(p.ref);
    case StepParamKind::List: return renderList(p.items);
    // A keyword without items prints bare, so IDENT and IDENT() would look the same here. The item
    // count itself is checked in textAndItemsByKind.
    case StepParamKind::Typed: return p.text + (p.items.empty() ? QByteArray() : renderList(p.items));
    }
    return "?";
}

// A null pointer, which is what a lookup of an absent id gives, becomes the word "none", so a data
// row can expect a missing instance in the same column as a present one. The partials of a complex
// instance are joined without a separator, in their stored order.
QByteArray render(const StepEntity* e)
{
    if (!e) return "none";
    if (!e->isComplex()) return e->type + renderList(e->params);
    QByteArray out = "(";
    for (const StepPartial& part : e->partials) out += part.type + renderList(part.params);
    return out + ')';
}

}  // namespace

// A row-driven slot finds its table by name, so a slot and its _data partner have to be renamed
// together; without the table QFETCH has no column to read.
class TestStepParser : public QObject {
    Q_OBJECT
private slots:
    void instances_data();
    void instances();
    void pointsKeptInTheTable();
    void laterInstanceOfAPoint_data();
    void laterInstanceOfAPoint();
    void textAndItemsByKind_data();
    void textAndItemsByKind();
    void changedParametersOwnTheirs();
    void unreadInstancesCounted_data();
    void unreadInstancesCounted();
    void decodedStrings_data();
    void decodedStrings();
    void lookups();
    void idTableGivesBackItsSlack();
    void complexInstanceParts();
    void measureValues_data();
    void measureValues();
    void parameterHelpers();
    void deepNestingEnds();
    void dataSection_data();
    void dataSection();
};

// Several rows come in twos over the same text with different ids: one shows what became of the
// damaged instance, the other that reading picked up again, or ended, after it.
void TestStepParser::instances_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("expected");  // canonical text, or "none"

    QTest::newRow("point") << QByteArray("#10=CARTESIAN_POINT('',(1.,2.,3.));") << 10
                           << QByteArray("CARTESIAN_POINT('',(1,2,3))");
    // Blanks and comments are allowed between any two tokens, even between "#" and the digits of
    // the id. The numbers cover an exponent after a bare dot (1.E1 is 10), a lower-case exponent
    // (-2.5e-1 is -0.25) and a leading plus.
    QTest::newRow("blanks, comments, number forms")
        << QByteArray("# /*a*/ 10 \n = /*b*/ CARTESIAN_POINT /*c*/ ( '' , ( 1.E1 ,\r\n-2.5e-1, +3 ) ) /*d*/ ;") << 10
        << QByteArray("CARTESIAN_POINT('',(10,-0.25,3))");
    QTest::newRow("doubled quote") << QByteArray("#1=A('it''s');") << 1 << QByteArray("A('it's')");
    // Writers that leave a quote in a string undoubled: the quote belongs to the string unless
    // blanks and then "," or ")" follow it.
    QTest::newRow("undoubled quote") << QByteArray("#1=A('Part 1'st',2);#2=B(3);") << 1 << QByteArray("A('Part 1'st',2)");
    QTest::newRow("after an undoubled quote") << QByteArray("#1=A('Part 1'st',2);#2=B(3);") << 2 << QByteArray("B(3)");
    // Three quotes, three readings: the one after "a" is followed by "b" and stays in the text,
    // the doubled one becomes a single quote, and the one after "c" is followed by a blank and a
    // comma, so it closes the string.
    QTest::newRow("undoubled and doubled quotes") << QByteArray("#1=A('a'b''c' ,'d');") << 1 << QByteArray("A('a'b'c','d')");
    QTest::newRow("quote, blanks and a closing parenthesis") << QByteArray("#1=A('x'  );") << 1 << QByteArray("A('x')");
    QTest::newRow("text after the parameters") << QByteArray("#1=A(1) junk(2);#2=B(2);") << 1 << QByteArray("none");
    // The semicolon in 'x;y' stands inside a string within the text being passed over, and #2 must
    // still be found after it.
    QTest::newRow("after text after the parameters") << QByteArray("#1=A(1) junk('x;y');#2=B(2);") << 2
                                                     << QByteArray("B(2)");
    // The end of the input closes the string, the list and the instance together, so a truncated
    // file keeps its last instance.
    QTest::newRow("unterminated string") << QByteArray("#1=A('open to the end") << 1 << QByteArray("A('open to the end')");
    // "*" reads as null just like "$", but the empty place between two commas makes no parameter
    // at all. Five places are written and four come out, so #7 has index 3, not 4.
    QTest::newRow("enumeration, null, derived, empty places")
        << QByteArray("#1=A(.T.,$,*,,#7);") << 1 << QByteArray("A(.T.,$,$,#7)");
    QTest::newRow("typed value") << QByteArray("#1=A(LENGTH_MEASURE(25.4),IDENT);") << 1
                                 << QByteArray("A(LENGTH_MEASURE(25.4),IDENT)");
    // A real starting with a dot reads as an enumeration; without a closing dot it runs to the end.
    QTest::newRow("lone minus, real starting with a dot") << QByteArray("#1=A(-,.5);") << 1 << QByteArray("A(0,.5);.)");
    QTest::newRow("percent is null and parsing goes on") << QByteArray("#1=A(%,2);") << 1 << QByteArray("A($,2)");
    QTest::newRow("later of two equal ids") << QByteArray("#1=A(1);#1=B(2);") << 1 << QByteArray("B(2)");
    // A "#" straight after the closing parenthesis starts the next instance, so a forgotten
    // semicolon costs neither of the two. Other text in that position drops the instance, as in
    // the junk rows above.
    QTest::newRow("missing semicolon, first") << QByteArray("#1=A(1)#2=B(2);") << 1 << QByteArray("A(1)");
    QTest::newRow("missing semicolon, second") << QByteArray("#1=A(1)#2=B(2);") << 2 << QByteArray("B(2)");
    QTest::newRow("no parameter list") << QByteArray("#1=A;#2=B(2);") << 1 << QByteArray("none");
    QTest::newRow("after no parameter list") << QByteArray("#1=A;#2=B(2);") << 2 << QByteArray("B(2)");
    QTest::newRow("unclosed comment keeps what came before") << QByteArray("#1=A(1);/* #2=B(2);") << 1
                                                             << QByteArray("A(1)");
    QTest::newRow("unclosed comment ends the parse") << QByteArray("#1=A(1);/* #2=B(2);") << 2 << QByteArray("none");
    // "#3" without an equals sign is no instance, so it is passed over like the other stray words,
    // while the later reference to #3 is kept although nothing defines that id.
    QTest::newRow("stray text and ENDSEC passed over") << QByteArray("junk ; #3 ENDSEC; #1=A(#3);") << 1
                                                       << QByteArray("A(#3)");
    QTest::newRow("complex instance keeps its partials")
        << QByteArray("#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));") << 5
        << QByteArray("(LENGTH_UNIT()NAMED_UNIT($)SI_UNIT(.MILLI.,.METRE.))");
    // 2147483647 is the largest value an int id can hold. The reference is one higher and reads as
    // -1, which no instance has, instead of wrapping to INT_MIN.
    QTest::newRow("largest 32-bit id") << QByteArray("#2147483647=A(#2147483648);") << INT_MAX << QByteArray("A(#-1)");
    // 4294967297 is 2^32 + 1, so cutting it to its low 32 bits would store the instance under id
    // 1. That is the id this row looks up.
    QTest::newRow("id above 32 bits dropped with the instance, low half") << QByteArray("#4294967297=A(1);") << 1
                                                                          << QByteArray("none");
    // Looked up at -1, the value an id out of range could be mistaken for: the instance must be
    // dropped, not filed under that number.
    QTest::newRow("huge id does not wrap") << QByteArray("#99999999999999999999999=A(1);") << -1 << QByteArray("none");
}

void TestStepParser::instances()
{
    QFETCH(QByteArray, data);
    QFETCH(int, id);
    QFETCH(QByteArray, expected);
    // The parser's own table: the store drops the parameters of the points it holds in its
    // coordinate table (see pointsKeptInTheTable).
    StepParser parser(data);
    const StepEntityTable table = parser.parseEntities();
    QCOMPARE(render(table.find(id)), expected);
    // Finding nothing under id 1 does not rule out that the instance was stored under some other
    // id, so for this row the whole table has to be empty.
    if (expected == "none" && data.startsWith("#4294967297")) QVERIFY(table.empty());
}

// Points and directions of three coordinates live in the store's tables only; a point of two
// coordinates (in a parameter space) and one written with a typed value keep their parameters.
void TestStepParser::pointsKeptInTheTable()
{
    const StepStore s = StepStore::fromDataSection(
        "#1=CARTESIAN_POINT('a',(1.,2.,3.));#2=DIRECTION('',(0.,0.,1.));#3=CARTESIAN_POINT('',(0.5,0.25));"
        "#4=CARTESIAN_POINT('',(LENGTH_MEASURE(1.),2.,3.));#5=VERTEX_POINT('',#1);");
    CadVec3 p;
    QVERIFY(s.point(1, p));
    QCOMPARE(p.y, 2.0f);
    QCOMPARE(s.direction(2).z, 1.0f);
    // The store follows #5 to the point #1 and keeps the coordinates under the vertex's own id, so
    // this lookup does not depend on the point's parameters, which are gone by now.
    QCOMPARE(s.vertexPoints.find(5)->z, 3.0f);
    QCOMPARE(render(s.entity(1)), QByteArray("CARTESIAN_POINT()"));
    QCOMPARE(render(s.entity(2)), QByteArray("DIRECTION()"));
    QCOMPARE(render(s.entity(3)), QByteArray("CARTESIAN_POINT('',(0.5,0.25))"));
    QCOMPARE(render(s.entity(4)), QByteArray("CARTESIAN_POINT('',(LENGTH_MEASURE(1),2,3))"));
}

void TestStepParser::laterInstanceOfAPoint_data()
{
    // Instance #2 is the witness in each row: if parameters given up with #1 were left in the way,
    // #2 would come back with wrong ones.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("point");      // id 1 in the point table
    QTest::addColumn<bool>("direction");  // id 1 in the direction table
    QTest::addColumn<QByteArray>("entity");  // id 1 as stored
    QTest::addColumn<QByteArray>("next");    // id 2 as stored
    QTest::newRow("point replaced by another instance")
        << QByteArray("#1=CARTESIAN_POINT('',(1.,2.,3.));#1=A('x',5);#2=B('y');") << false << false << QByteArray("A('x',5)")
        << QByteArray("B('y')");
    QTest::newRow("instance replaced by a point")
        << QByteArray("#1=A('x',5);#1=CARTESIAN_POINT('',(1.,2.,3.));#2=B('y');") << true << false
        << QByteArray("CARTESIAN_POINT()") << QByteArray("B('y')");
    // Changing from a point to a direction takes two steps, leaving the one coordinate table and
    // entering the other. If the first were missed, id 1 would answer in both.
    QTest::newRow("point replaced by a direction")
        << QByteArray("#1=CARTESIAN_POINT('',(1.,2.,3.));#1=DIRECTION('',(0.,0.,1.));#2=B('y');") << false << true
        << QByteArray("DIRECTION()") << QByteArray("B('y')");
    // The second instance has no coordinates to store, yet it still has to clear the first one's;
    // otherwise id 1 would go on answering (1,2,3) from the point table.
    QTest::newRow("point replaced by a point without parameters")
        << QByteArray("#1=CARTESIAN_POINT('',(1.,2.,3.));#1=CARTESIAN_POINT();#2=B('y');") << false << false
        << QByteArray("CARTESIAN_POINT()") << QByteArray("B('y')");
    // The point is passed over, and what follows it is read whole.
    QTest::newRow("point with text after its parameters")
        << QByteArray("#1=CARTESIAN_POINT('p',(1.,2.,3.)) junk;#2=B('y',(1,2));") << false << false << QByteArray("none")
        << QByteArray("B('y',(1,2))");
    // The first parameter need not be a string for the coordinates to be taken. The same
    // enumeration .N. appears again in #2, where it must be read on its own account.
    QTest::newRow("name of a point as an enumeration")
        << QByteArray("#1=CARTESIAN_POINT(.N.,(1.,2.,3.));#2=B(.N.,.M.);") << true << false << QByteArray("CARTESIAN_POINT()")
        << QByteArray("B(.N.,.M.)");
}

// Only the last instance of an id counts, in the coordinate tables as in the entities, and the
// parameters of the points given up are no part of the instances after them.
void TestStepParser::laterInstanceOfAPoint()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, point);
    QFETCH(bool, direction);
    QFETCH(QByteArray, entity);
    QFETCH(QByteArray, next);
    const StepStore s = StepStore::fromDataSection(data);
    CadVec3 p;
    QCOMPARE(s.point(1, p), point);
    if (point) QCOMPARE(p.z, 3.0f);
    QCOMPARE(s.directions.contains(1), direction);
    QCOMPARE(render(s.entity(1)), entity);
    QCOMPARE(render(s.entity(2)), next);
}

void TestStepParser::textAndItemsByKind_data()
{
    // The items column counts the top level only: (1,'a',(2)) has three items, the last of them a
    // list. Numbers and references expect an empty text, since their written form is not offered
    // through it.
    QTest::addColumn<QByteArray>("param");  // the one parameter of #1=A(...)
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("items");
    QTest::newRow("number") << QByteArray("-2.5E3") << int(StepParamKind::Number) << QByteArray() << 0;
    QTest::newRow("reference") << QByteArray("#12") << int(StepParamKind::Reference) << QByteArray() << 0;
    QTest::newRow("null") << QByteArray("$") << int(StepParamKind::Null) << QByteArray() << 0;
    QTest::newRow("string") << QByteArray("'it''s (a), list'") << int(StepParamKind::String) << QByteArray("it's (a), list") << 0;
    QTest::newRow("empty string") << QByteArray("''") << int(StepParamKind::String) << QByteArray() << 0;
    QTest::newRow("enumeration") << QByteArray(".UNSPECIFIED.") << int(StepParamKind::Enumeration) << QByteArray("UNSPECIFIED") << 0;
    QTest::newRow("list") << QByteArray("(1,'a',(2))") << int(StepParamKind::List) << QByteArray() << 3;
    QTest::newRow("empty list") << QByteArray("()") << int(StepParamKind::List) << QByteArray() << 0;
    QTest::newRow("typed value") << QByteArray("LENGTH_MEASURE(2.)") << int(StepParamKind::Typed) << QByteArray("LENGTH_MEASURE") << 1;
    QTest::newRow("keyword alone") << QByteArray("IDENT") << int(StepParamKind::Typed) << QByteArray("IDENT") << 0;
}

// A parameter answers for its text and items by its kind: empty where the kind has none.
void TestStepParser::textAndItemsByKind()
{
    QFETCH(QByteArray, param);
    QFETCH(int, kind);
    QFETCH(QByteArray, text);
    QFETCH(int, items);
    const StepStore s = StepStore::fromDataSection("#1=A(" + param + ");");
    // QVERIFY returns from the slot when it fails, so the index on the next line is reached only
    // with exactly one parameter present.
    QVERIFY(s.entity(1) && s.entity(1)->params.size() == 1);
    const StepParam& p = s.entity(1)->params[0];
    QCOMPARE(int(p.kind), kind);
    QCOMPARE(p.text.toByteArray(), text);
    QCOMPARE(p.text.isEmpty(), text.isEmpty());
    // The text has to end in a zero byte right after its last character, and constData() has to
    // point at readable memory even where the kind has no text, because strlen reads until it
    // meets that byte.
    QCOMPARE(qsizetype(std::strlen(p.text.constData())), text.size());
    QVERIFY(p.text == text);
    QCOMPARE(int(p.items.size()), items);
    // The iterators are checked apart from size(), so that a range-based loop over a kind without
    // items runs zero times.
    QCOMPARE(int(p.items.end() - p.items.begin()), items);
    // A copy reads the same.
    const StepParam copy = p;
    QCOMPARE(copy.text.toByteArray(), text);
    QCOMPARE(int(copy.items.size()), items);
    if (kind == int(StepParamKind::Number)) QCOMPARE(p.number, -2500.0);
    if (kind == int(StepParamKind::Reference)) QCOMPARE(p.ref, 12);
}

// Parameters changed after the parse (a complex instance flattened) hold an array of their own;
// the store's parameters they were copied from stay as read.
void TestStepParser::changedParametersOwnTheirs()
{
    const StepStore s = store("#1=A(1,'x',(2,3));");
    const StepParams& read = s.entity(1)->params;
    StepParams changed = read;
    QCOMPARE(changed.data(), read.data());  // a view, until changed
    // Capacity 0 with three elements marks a view: the parameters belong to the store and nothing
    // is allocated here.
    QCOMPARE(changed.capacity(), std::size_t(0));
    // The first change must copy the viewed elements into an own array before it adds to them.
    // From 1,'x',(2,3) this makes 1,'x',(2,3),'x'; the insert below then puts the last element
    // read, (2,3), in front, which gives five.
    changed.push_back(read[1]);
    changed.insert(changed.begin(), read.begin() + 2, read.end());
    QCOMPARE(changed.size(), std::size_t(5));
    QVERIFY(changed.data() != read.data());
    QCOMPARE(renderList(changed), QByteArray("((2,3),1,'x',(2,3),'x')"));
    QCOMPARE(renderList(read), QByteArray("(1,'x',(2,3))"));
    StepParams copied = changed;  // a copy of its own
    QVERIFY(copied.data() != changed.data());
    changed.clear();
    QCOMPARE(renderList(copied), QByteArray("((2,3),1,'x',(2,3),'x')"));
    StepParams moved = std::move(copied);
    // The language leaves a moved-from object of a class in whatever state the class gives it.
    // StepParams is held to being empty, so that the array has one owner.
    QVERIFY(copied.empty());
    QCOMPARE(moved.size(), std::size_t(5));
}

void TestStepParser::unreadInstancesCounted_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("unread");
    QTest::newRow("clean") << QByteArray("#1=A('it''s');#2=(B()C(1));") << 2 << 0;
    QTest::newRow("undoubled quote read") << QByteArray("#1=A('1'st');#2=B(2);") << 2 << 0;
    // #1 has a type but no parameter list and #3 has neither, so two instances count as unread and
    // only #2 is stored.
    QTest::newRow("no parameter list") << QByteArray("#1=A;#2=B(2);#3=;") << 1 << 2;
    // The surplus parenthesis and the "y" spoil #2, and no semicolon follows them before #3.
    // Passing over #2 therefore has to stop at "#3=", or #3 would be lost with it.
    QTest::newRow("text after the parameters") << QByteArray("#1=A(1)x;\n#2=B(2)) y\n#3=C(3);") << 1 << 2;
    QTest::newRow("complex instance without partials") << QByteArray("#1=();#2=B(2);") << 1 << 1;
}

void TestStepParser::unreadInstancesCounted()
{
    QFETCH(QByteArray, data);
    QFETCH(int, stored);
    QFETCH(int, unread);
    const StepStore s = StepStore::fromDataSection(data);
    QCOMPARE(int(s.entities.size()), stored);
    QCOMPARE(int(s.unreadInstances), unread);
}

void TestStepParser::decodedStrings_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("Bracket") << QStringLiteral("Bracket");
    QTest::newRow("X2 run") << QByteArray("\\X2\\0414043504420430043B044C\\X0\\1")
                            << QStringLiteral("\u0414\u0435\u0442\u0430\u043b\u044c1");
    QTest::newRow("X4 run beyond the basic plane") << QByteArray("a\\X4\\0001F600\\X0\\b")
                                                   << QStringLiteral("a\U0001F600b");
    QTest::newRow("X hex byte") << QByteArray("Gr\\X\\F6\\X\\DFe") << QStringLiteral("Gr\u00f6\u00dfe");
    QTest::newRow("S in the default page") << QByteArray("caf\\S\\i") << QStringLiteral("caf\u00e9");
    QTest::newRow("S in the Cyrillic page") << QByteArray("\\PE\\\\S\\4\\S\\U") << QStringLiteral("\u0414\u0435");
    QTest::newRow("doubled backslash") << QByteArray("C:\\\\dir") << QStringLiteral("C:\\dir");
    QTest::newRow("unknown escape kept") << QByteArray("a\\Qb") << QStringLiteral("a\\Qb");
    // Only full groups of four digits are decoded: 0041 is "A", and the three digits left over
    // stay as text instead of being dropped.
    QTest::newRow("X2 run without its end") << QByteArray("\\X2\\0041004") << QStringLiteral("A004");
    QTest::newRow("UTF-8 bytes") << QByteArray("\xd0\x94\xd0\xb5\xd1\x82") << QStringLiteral("\u0414\u0435\u0442");
    // Raw high bytes do not name their encoding, so it has to be told from the bytes: C4 E5 F2 is
    // not valid UTF-8 and reads as Cyrillic here, F6 DF in the next row as Latin-1. The literals
    // are split because a hex escape takes in every hex digit that follows, so "\xf22" would be
    // one escape.
    QTest::newRow("Windows-1251 bytes") << QByteArray("\xc4\xe5\xf2" "2") << QStringLiteral("\u0414\u0435\u04422");
    QTest::newRow("Latin-1 bytes") << QByteArray("Gr\xf6\xdf" "e") << QStringLiteral("Gr\u00f6\u00dfe");
}

void TestStepParser::decodedStrings()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, shown);
    QCOMPARE(decodeStepString(written), shown);
    // Through the parser as well: the string's bytes stay as written until they are shown.
    const StepStore s = StepStore::fromDataSection("#1=PRODUCT('" + written + "','',$,());");
    QVERIFY(s.entity(1));
    QCOMPARE(stepText(s.entity(1)->params[0]), shown);
}

void TestStepParser::lookups()
{
    const StepStore s = store("#1=CARTESIAN_POINT('',(1.,2.,3.));#2=DIRECTION('',(0.,0.,2.));"
                              "#3=VERTEX_POINT('',#1);#4=VERTEX_POINT('',#2);#5=CARTESIAN_POINT('',(4.,5.));"
                              "#6=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));");
    // The nines are a marker: they show whether a lookup wrote to its output. A failed lookup has
    // to leave it as it was, which the caller sees for #2, a direction and not a point.
    CadVec3 p{9, 9, 9};
    QVERIFY(s.point(1, p));
    QCOMPARE(p.z, 3.0f);
    QVERIFY(s.point(5, p));  // two coordinates: stored as the origin
    QCOMPARE(p.x, 0.0f);
    p = {9, 9, 9};
    QVERIFY(!s.point(2, p));
    QCOMPARE(p.x, 9.0f);  // untouched
    // Directions are kept as written, not scaled to unit length, and an id that is absent or
    // negative gives the zero vector instead of a failure.
    QCOMPARE(s.direction(2).z, 2.0f);
    QCOMPARE(s.direction(77).z, 0.0f);
    QCOMPARE(s.direction(-1).x, 0.0f);
    // #4 names a direction where a vertex needs a point, so only #3 enters the table.
    QCOMPARE(s.vertexPoints.size(), std::size_t(1));
    QCOMPARE(s.vertexPoints.find(3)->y, 2.0f);
    QCOMPARE(s.radiansPerAngleUnit, 1.0);
    QVERIFY(s.typeCode("DIRECTION") != 0);
    QCOMPARE(s.entity(1)->typeCode, s.typeCode("CARTESIAN_POINT"));
    // Type code 0 stands for a type that does not occur in the data, so it must not be given to a
    // type that does.
    QCOMPARE(s.typeCode("LINE"), 0u);

    const StepStore g = store("#1=SHAPE_ASPECT('','',#9,.T.);#2=GEOMETRIC_ITEM_SPECIFIC_USAGE('','',#1,#8,#77);"
                              "#3=SHAPE_ASPECT('','',#9,.T.);#4=GEOMETRIC_ITEM_SPECIFIC_USAGE('','',#3,#8,$);");
    // The aspect may be passed in either argument, with -1 for the other. Usage #2 ties aspect 1
    // to item 77, while usage #4 has a null in the item's place, so aspect 3 gives -1 like no
    // aspect at all.
    QCOMPARE(g.aspectItem(1, -1), 77);
    QCOMPARE(g.aspectItem(-1, 1), 77);
    QCOMPARE(g.aspectItem(3, -1), -1);
    QCOMPARE(g.aspectItem(-1, -1), -1);

    // An id far beyond the others, written first, is still found once the ids after it have grown
    // the table's direct index over it.
    QByteArray many = "#100000=CARTESIAN_POINT('',(7.,8.,9.));";
    // Steps of three from 2 give the ids 2, 5, ... 119999, forty thousand in all. Neither 100000
    // nor 100003 is among them, so the first is found only through its own instance and the second
    // must be absent.
    for (int i = 2; i <= 120000; i += 3) many += "#" + QByteArray::number(i) + "=DIRECTION('',(0.,0.,1.));";
    const StepStore m = StepStore::fromDataSection(many);
    QVERIFY(m.point(100000, p));
    QCOMPARE(p.z, 9.0f);
    QVERIFY(m.entity(100000));
    QVERIFY(!m.entity(100003));
    QCOMPARE(m.direction(119999).z, 1.0f);
}

// A table of a few entries over widely spread ids gives up its direct index once filled; every
// id is still found, and later entries go in as before.
void TestStepParser::idTableGivesBackItsSlack()
{
    StepIdTable<int> t;
    for (int i = 0; i < 100; ++i) t.set(1 + 200 * i, i);  // ids up to 19801, beyond the direct index's first limit
    t.set(5, -5);
    const std::size_t before = t.heldBytes();
    t.releaseSlack();
    QVERIFY(t.heldBytes() < before / 4);
    for (int i = 0; i < 100; ++i) QCOMPARE(*t.find(1 + 200 * i), i);
    QCOMPARE(*t.find(5), -5);
    // Three kinds of missing id: one in a gap between entries, one just past the largest, and a
    // negative one, which must not be used as an index.
    QVERIFY(!t.find(2) && !t.find(19802) && !t.find(-1));
    t.set(7, 7);
    t.set(201, 42);  // replaces
    QCOMPARE(*t.find(7), 7);
    QCOMPARE(*t.find(201), 42);
    // One hundred from the loop plus ids 5 and 7. Id 201 was already there (i = 1), so setting it
    // again changes its value and not the count.
    QCOMPARE(t.size(), std::size_t(102));
    // Dense ids keep their direct index.
    StepIdTable<int> d;
    for (int i = 1; i <= 5000; ++i) d.set(i, i);
    d.releaseSlack();
    // The bound is one id-value pair and one 32-bit index per entry, plus 64 bytes: with 8-byte
    // pairs 5000 * 12 + 64 = 60064. Spare capacity left over from growing would break it.
    QVERIFY(d.heldBytes() <= 5000 * (sizeof(std::pair<std::int32_t, int>) + sizeof(std::int32_t)) + 64);
    QCOMPARE(*d.find(4321), 4321);
}

void TestStepParser::complexInstanceParts()
{
    // The angle unit is reached by a chain: #9 names the measure #7, whose value 0.0174532925 is
    // in the radian unit #8. Both #8 and #9 are angle units, and the conversion-based one has to
    // decide the file's scale.
    const StepStore s = store(
        "#7=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925),#8);"
        "#8=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));"
        "#9=(CONVERSION_BASED_UNIT('DEGREE',#7)NAMED_UNIT(#10)PLANE_ANGLE_UNIT());");
    const StepEntity* e = s.entity(9);
    QVERIFY(e && e->isComplex());
    QVERIFY(e->type.isEmpty());
    QVERIFY(e->hasPart("PLANE_ANGLE_UNIT"));
    QVERIFY(!e->hasPart("LENGTH_UNIT"));
    // The pointer leads to the partial's own parameters, so index 0 is the first one inside
    // CONVERSION_BASED_UNIT and not the first of the whole instance. It is null where the part is
    // missing, hence the check before use.
    const StepParams* conv = e->partParams("CONVERSION_BASED_UNIT");
    QVERIFY(conv && conv->size() == 2);
    QCOMPARE((*conv)[0].text.toByteArray(), QByteArray("DEGREE"));
    QCOMPARE(stepRef((*conv)[1]), 7);
    // A simple instance answers for its own type.
    QVERIFY(s.entity(7)->partParams("PLANE_ANGLE_MEASURE_WITH_UNIT") == &s.entity(7)->params);
    // The file's plane-angle unit is read from it.
    QVERIFY(std::fabs(s.radiansPerAngleUnit - 0.0174532925) < 1e-12);
}

void TestStepParser::measureValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("value");
    QByteArray chain;
    // Each measure names the next instead of holding a value: #1 leads to #2 and so on to #11,
    // which has the number 3. The lookup is expected to give up before it gets that far.
    for (int i = 1; i <= 10; ++i) chain += "#" + QByteArray::number(i) + "=LENGTH_MEASURE_WITH_UNIT(#" + QByteArray::number(i + 1) + ",#99);";
    chain += "#11=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(3.),#99);";
    QTest::newRow("measure with unit") << QByteArray("#1=MEASURE_WITH_UNIT(LENGTH_MEASURE(0.05),#9);") << true << 0.05;
    QTest::newRow("representation item") << QByteArray("#1=MEASURE_REPRESENTATION_ITEM('nominal value',LENGTH_MEASURE(10.),#9);")
                                         << true << 10.0;
    QTest::newRow("ten references down") << chain << false << 0.0;
    QTest::newRow("not a measure") << QByteArray("#1=CARTESIAN_POINT('',(1.,2.,3.));") << false << 0.0;
    // The first partial is empty and the value stands in the second, so looking only at the part
    // named after the length would find nothing.
    QTest::newRow("complex measure") << QByteArray("#1=(LENGTH_MEASURE_WITH_UNIT()MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#2));")
                                     << true << 25.4;
    QTest::newRow("cycle") << QByteArray("#1=MEASURE_WITH_UNIT(#1,#2);") << false << 0.0;
}

void TestStepParser::measureValues()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, found);
    QFETCH(double, value);
    const StepStore s = StepStore::fromDataSection(data);
    double v = -1;
    QCOMPARE(s.measureValue(1, v, 0), found);
    // Where nothing is found, the 0.0 in the value column is only a filler and is not compared.
    if (found) QCOMPARE(v, value);
}

void TestStepParser::parameterHelpers()
{
    const StepStore s = store("#1=A((1.,LENGTH_MEASURE(2.),3,4),(1.,2.),(1.,$),(1.E20,-1.E20,2.9,-2.9),"
                              "A(B(C(7.))),A());");
    const StepParams& p = s.entity(1)->params;
    // The second item is a typed value and is read through to its number; the fourth is ignored,
    // so a list longer than three still gives a vector.
    QCOMPARE(stepParamVec3(p[0]).y, 2.0f);
    QCOMPARE(stepParamVec3(p[1]).x, 0.0f);  // two numbers are no vector
    QCOMPARE(stepParamDoubles(p[0]).size(), std::size_t(4));
    QVERIFY(stepParamDoubles(p[2]).empty());  // all or nothing
    // Out-of-range numbers stop at the limits of int, and fractions are cut toward zero: 2.9 gives
    // 2 and -2.9 gives -2.
    QCOMPARE(stepParamInts(p[3]), (std::vector<int>{INT_MAX, INT_MIN, 2, -2}));
    double v = 0;
    // The number sits inside three keywords, A(B(C(7.))), which are unwrapped one after another.
    // A() has nothing inside, so the same call fails for it below.
    QVERIFY(stepParamNumber(p[4], v));
    QCOMPARE(v, 7.0);
    QVERIFY(!stepParamNumber(p[5], v));
    // Converting a NaN to int is undefined in C++, so it has to be caught before the cast.
    QCOMPARE(saturatedInt(std::nan("")), 0);
}

void TestStepParser::deepNestingEnds()
{
    // A few hundred kilobytes of nested lists: read to a bounded depth, then passed over.
    QByteArray deep = "#1=A(" + QByteArray(200000, '(') + "'x)'" + QByteArray(200000, ')') + ");#2=B(5);";
    // Recursing once per parenthesis would use up the stack here. The parenthesis inside 'x)'
    // belongs to a string; counted as a closing one, it would end the lists one level too early.
    const StepStore s = StepStore::fromDataSection(deep);
    QCOMPARE(render(s.entity(2)), QByteArray("B(5)"));
    QVERIFY(s.entity(1));
    QByteArray open = "#1=A(" + QByteArray(100000, '(');  // never closed
    QVERIFY(StepStore::fromDataSection(open).entity(1));
}

void TestStepParser::dataSection_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");  // "-" when not found
    // The section starts right after the semicolon of DATA and ends right before ENDSEC, so the
    // line breaks on both sides belong to it.
    QTest::newRow("plain") << QByteArray("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(1);\nENDSEC;\nEND-ISO-10303-21;")
                           << QByteArray("\n#1=A(1);\n");
    QTest::newRow("keywords inside strings and comments")
        << QByteArray("HEADER;FILE_NAME('DATA;','x');/* DATA; */ENDSEC;DATA;#1=A('ENDSEC;');/*ENDSEC;*/#2=B();ENDSEC;")
        << QByteArray("#1=A('ENDSEC;');/*ENDSEC;*/#2=B();");
    // DATA may carry a parameter list of its own, which is passed over up to its semicolon.
    // Without ENDSEC the section runs to the end of the input.
    QTest::newRow("parameters after DATA, no ENDSEC") << QByteArray("DATA('x',('y'));#1=A(1);") << QByteArray("#1=A(1);");
    QTest::newRow("part of a longer word") << QByteArray("METADATA;#1=A(1);") << QByteArray("-");
}

void TestStepParser::dataSection()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    // The two offsets form a half-open range: b is the first byte of the section and e the one
    // after its last, so the length is e - b.
    qsizetype b = -1, e = -1;
    const bool found = findStepDataSection(file, b, e);
    QCOMPARE(found, section != "-");
    if (found) QCOMPARE(file.mid(b, e - b), section);
}

// Runs the slots under a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in this source and not in a header, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(TestStepParser)
#include "tst_step_parser.moc"
