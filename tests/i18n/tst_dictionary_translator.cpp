#include "i18n/DictionaryTranslator.h"
#include "i18n/RussianDictionary.h"

#include <QtTest/QtTest>

class TestDictionaryTranslator : public QObject {
    Q_OBJECT
private slots:
    void missesAnswerNullStrings();
    void everyRowIsFoundWhateverTheContext();
};

void TestDictionaryTranslator::missesAnswerNullStrings()
{
    DictionaryTranslator t;
    QVERIFY(!t.isEmpty());
    QVERIFY(t.translate("Ctx", nullptr).isNull());
    QVERIFY(t.translate("Ctx", "").isNull());  // null, not empty: Qt then shows the source itself
    QVERIFY(t.translate("Ctx", "No such interface text").isNull());
}

void TestDictionaryTranslator::everyRowIsFoundWhateverTheContext()
{
    DictionaryTranslator t;
    const auto& table = russianDictionary();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const QByteArray key = it.key().toUtf8();
        QCOMPARE(t.translate("MainWindow", key.constData()), it.value());
        QCOMPARE(t.translate("GLViewer", key.constData()), it.value());
        QVERIFY(!it.value().isEmpty());
    }
}

QTEST_MAIN(TestDictionaryTranslator)
#include "tst_dictionary_translator.moc"
