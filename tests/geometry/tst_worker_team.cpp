// A team of threads kept for many parallel rounds: every item of every round runs exactly once,
// the round returns only when all are done, and the calling thread's own work runs meanwhile;
// without threads (none asked for, or the system gives none) the calling thread does it all.
#include "geometry/WorkerTeam.h"

#include "common/LimitedChild.h"

#include <QtTest/QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Rounds of varying length, items of uneven cost: a late helper must never take an item of a
// later round, nor may a round end before its last item.
QString runRounds(WorkerTeam& team)
{
    std::vector<std::atomic<int>> hits(5000);
    for (int round = 0; round < 300; ++round) {
        const std::size_t count = std::size_t(1 + (round * 37) % 97);
        for (std::size_t i = 0; i < count; ++i) hits[i].store(0);
        std::atomic<int> meanwhile{0};
        team.run(count, [&](std::size_t k) {
            if (k % 7 == 0) std::this_thread::yield();
            hits[k].fetch_add(round + 1);
        }, [&]() { meanwhile.fetch_add(1); });
        if (meanwhile.load() != 1) return QStringLiteral("round %1: meanwhile ran %2 times").arg(round).arg(meanwhile.load());
        for (std::size_t i = 0; i < count; ++i)
            if (hits[i].load() != round + 1)
                return QStringLiteral("round %1, item %2: %3").arg(round).arg(i).arg(hits[i].load());
    }
    team.run(0, [](std::size_t) {});
    return QStringLiteral("ok");
}

}  // namespace

class TestWorkerTeam : public QObject {
    Q_OBJECT
private slots:
    void everyItemOnceInEveryRound_data();
    void everyItemOnceInEveryRound();
    void withoutThreadsTheCallerDoesAll();
};

void TestWorkerTeam::everyItemOnceInEveryRound_data()
{
    QTest::addColumn<int>("helpers");
    QTest::newRow("the calling thread alone") << 0;
    QTest::newRow("one helper") << 1;
    QTest::newRow("more helpers than cores") << int(2 * std::max(1u, std::thread::hardware_concurrency()));
}

void TestWorkerTeam::everyItemOnceInEveryRound()
{
    QFETCH(int, helpers);
    WorkerTeam team{std::size_t(helpers)};
    QCOMPARE(runRounds(team), QStringLiteral("ok"));
}

// Without room for the helpers' stacks the team starts none, instead of running a helper's loop
// on the calling thread (which would wait for rounds for ever) or throwing.
void TestWorkerTeam::withoutThreadsTheCallerDoesAll()
{
    if (limitedchild::underAddressSanitizer()) QSKIP("address-space limits do not apply under AddressSanitizer");
    const limitedchild::Outcome out = limitedchild::run(RLIMIT_AS, limitedchild::addressSpaceInUse() + (4ll << 20), []() {
        WorkerTeam team(8);
        return runRounds(team);
    });
    if (!out.ran) QSKIP("no child process could be started");
    QVERIFY2(out.exited, "the child died");
    QCOMPARE(out.text, QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestWorkerTeam)
#include "tst_worker_team.moc"
