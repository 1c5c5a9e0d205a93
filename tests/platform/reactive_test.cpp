/*
 * Checks the observable values and containers, the registry that owns instances by type and tag,
 * and the debouncer that delays a callback. A signal spy counts change signals, so each test can
 * compare what a setter returns with what was really emitted. The debouncer tests need a running
 * event loop, which the waiting helpers of Qt Test provide.
 */
#include "debouncer.h"
#include "instance_registry.h"
#include "observable.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(Observable, EmitsOnlyOnRealChange) {
    Observable<int> value(1);
    QSignalSpy changes(&value, &ObservableBase::changed);
    EXPECT_FALSE(value.set(1));
    EXPECT_TRUE(value.set(2));
    EXPECT_FALSE(value.set(2));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(value.value(), 2);
}

TEST(Observable, ObserveGivesTheValueNowAndOnEveryChangeWhileTheContextLives) {
    Observable<QString> value(u"a"_qs);
    QStringList seen;
    auto context = std::make_unique<QObject>();
    // The callback runs once during this call with "a". Setting "a" again adds nothing, "b" adds a
    // second entry, and "c" comes after the context is destroyed, so the list ends as a, b.
    observe(value, context.get(), [&seen](const QString& v) { seen.append(v); });
    value.set(u"a"_qs);
    value.set(u"b"_qs);
    context.reset();
    value.set(u"c"_qs);
    EXPECT_EQ(seen, (QStringList{u"a"_qs, u"b"_qs}));
}

TEST(Observable, ListAndMapEmitOnlyWhenTheirContentsChange) {
    ObservableList<int> list;
    QSignalSpy listChanges(&list, &ObservableBase::changed);
    list.append(1);
    list.append(2);
    EXPECT_FALSE(list.removeOne(7));
    EXPECT_FALSE(list.removeAt(5));
    EXPECT_FALSE(list.set({1, 2}));
    EXPECT_TRUE(list.removeAt(0));
    list.clear();
    list.clear();
    // The four signals are the two appends, the removal at index 0 and the first clear. A missing
    // value, an index past the end, an equal list and clearing an empty list stay silent.
    EXPECT_EQ(listChanges.count(), 4);

    ObservableMap<QString, bool> map;
    QSignalSpy mapChanges(&map, &ObservableBase::changed);
    EXPECT_TRUE(map.insert(u"p1"_qs, true));
    EXPECT_FALSE(map.insert(u"p1"_qs, true));
    EXPECT_TRUE(map.insert(u"p1"_qs, false));
    EXPECT_EQ(map.get(u"p1"_qs), false);
    // An absent key gives an empty optional, which keeps it apart from a key stored with false.
    EXPECT_FALSE(map.get(u"p2"_qs).has_value());
    EXPECT_FALSE(map.remove(u"p2"_qs));
    EXPECT_TRUE(map.remove(u"p1"_qs));
    EXPECT_EQ(mapChanges.count(), 3);
}

TEST(InstanceRegistry, KeysByTypeAndTag) {
    InstanceRegistry registry;
    // Both entries share one tag and differ only in type, so neither may replace the other.
    registry.put(std::make_unique<Observable<bool>>(true), u"a_1"_qs);
    registry.put(std::make_unique<Observable<int>>(5), u"a_1"_qs);

    EXPECT_TRUE(registry.isRegistered<Observable<bool>>(u"a_1"_qs));
    EXPECT_FALSE(registry.isRegistered<Observable<bool>>(u"a_2"_qs));
    EXPECT_FALSE(registry.isRegistered<Observable<QString>>(u"a_1"_qs));
    EXPECT_TRUE(registry.find<Observable<bool>>(u"a_1"_qs).value());
    EXPECT_EQ(registry.find<Observable<int>>(u"a_1"_qs).value(), 5);
    EXPECT_THROW(registry.find<Observable<bool>>(u"a_2"_qs), InstanceNotRegistered);
    EXPECT_EQ(registry.findOrNull<Observable<QString>>(u"a_1"_qs), nullptr);

    EXPECT_TRUE(registry.remove<Observable<bool>>(u"a_1"_qs));
    EXPECT_FALSE(registry.remove<Observable<bool>>(u"a_1"_qs)); // harmless
    EXPECT_TRUE(registry.isRegistered<Observable<int>>(u"a_1"_qs));
}

TEST(InstanceRegistry, PutReplacesAndDestroysAndPermanentSurvivesRemove) {
    InstanceRegistry registry;
    // The guarded pointer turns null when its object is destroyed, which shows that the second put
    // deletes the instance it replaces.
    QPointer<QObject> first = &registry.put(std::make_unique<QObject>());
    auto& second = registry.put(std::make_unique<QObject>());
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(&registry.find<QObject>(), &second);

    registry.put(std::make_unique<QObject>(), u"global"_qs, true);
    EXPECT_FALSE(registry.remove<QObject>(u"global"_qs));
    EXPECT_TRUE(registry.isRegistered<QObject>(u"global"_qs));
    // A permanent entry goes only when the second argument of remove is true; without it the call
    // returns false and the entry stays.
    EXPECT_TRUE(registry.remove<QObject>(u"global"_qs, true));
}

TEST(Debouncer, RestartingCancelsThePendingRun) {
    Debouncer debouncer(std::chrono::milliseconds(20));
    QStringList runs;
    EXPECT_FALSE(debouncer.isRunning());
    debouncer.run([&runs] { runs.append(u"first"_qs); });
    debouncer.run([&runs] { runs.append(u"second"_qs); });
    EXPECT_TRUE(debouncer.isRunning());
    EXPECT_TRUE(QTest::qWaitFor([&runs] { return !runs.isEmpty(); }, 5000));
    EXPECT_FALSE(debouncer.isRunning());
    // Waits three times the 20 ms delay, so a first run that was still pending would show up in
    // the list.
    QTest::qWait(60);
    EXPECT_EQ(runs, QStringList{u"second"_qs});
}

TEST(Debouncer, CancelledRunNeverHappens) {
    Debouncer debouncer(std::chrono::milliseconds(10));
    bool ran = false;
    debouncer.run([&ran] { ran = true; });
    debouncer.cancel();
    EXPECT_FALSE(debouncer.isRunning());
    QTest::qWait(50);
    EXPECT_FALSE(ran);
}
