// The facade's life in a window: the table behind it, lazy lookups and one binding per window.
#include "standin_core.h"

#include "await_task.h"

#include <QFile>

namespace {

// Reads the table row by row, counts the kinds in the third column and resolves the exported
// symbol for the name in the first, so table and core library cannot drift apart unnoticed.
TEST(OperationsTable, HoldsEveryOperationAndTheCoreExportsThem) {
    QFile table(QStringLiteral(KESTRUNE_SOURCE_DIR "/bridge/operations.tsv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    std::map<QString, int> kinds;
    StandinCore core;
    QStringList missing;
    table.readLine(); // header
    while (!table.atEnd()) {
        const auto cells = QString::fromUtf8(table.readLine()).split(u'\t');
        // Guards the cell reads below; a short row, such as a blank line, stops the test here.
        ASSERT_GE(cells.size(), 5);
        ++kinds[cells[2]];
        // Missing names are collected instead of failing at once, so one run reports them
        // together.
        if (!core.library->resolve(("wire_" + cells[0]).toLatin1())) missing << cells[0];
    }
    // Comparing whole maps also fails on a misspelt kind, which would add a fourth key. Adding an
    // operation to the table means raising its count here.
    EXPECT_EQ(kinds, (std::map<QString, int>{{"async", 201}, {"sync", 92}, {"stream", 3}}));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
    for (const char* support : {"new_uint_8_list_0", "new_StringList_0", "new_int_32_list_0",
                                "free_WireSyncReturn", "store_app_post_cobject", "store_app_port_backlog",
                                "session_get_rgba"})
        EXPECT_TRUE(core.library->resolve(support)) << support;
}

TEST_F(BindingTest, CreatingTheFacadeLooksUpOnlyThePostingEntries) {
    EXPECT_EQ(core.lookups,
              (std::map<std::string, int>{{"store_app_port_backlog", 1}, {"store_app_post_cobject", 1}}));
    EXPECT_FALSE(facade->wire().wire_translate.isLookedUp());
    core.answer("translate", "t");
    facade->translate("a", "b");
    facade->translate("a", "b");
    // Two calls but one lookup: the first call resolves the symbol and the second reuses it.
    EXPECT_EQ(core.lookups["wire_translate"], 1);
}

// The three call styles report a missing symbol differently: the async call throws
// SymbolLookupError directly, the sync call throws AbortError, and the stream delivers an error to
// its listener.
TEST_F(BindingTest, MissingSymbolFailsOnlyItsOperationAndIsLookedUpAgain) {
    core.answer("cm_get_config", "v");
    core.answer("translate", "t");
    core.answer("start_global_event_stream", Json::array({"7"}));
    core.answer("cm_get_clients_state", "s");
    core.hidden = {"wire_cm_get_config", "wire_translate", "wire_start_global_event_stream"};

    EXPECT_THROW((void)facade->cmGetConfig("k"), SymbolLookupError); // at once, before a task exists
    EXPECT_THROW(facade->translate("a", "b"), AbortError);
    auto stream = facade->startGlobalEventStream("main");
    const auto outcome = collect(*stream);
    ASSERT_EQ(outcome.errorKinds, QList<BridgeError::Kind>({BridgeError::Kind::SymbolLookup}));
    EXPECT_TRUE(outcome.errors[0].contains("wire_start_global_event_stream"));
    EXPECT_EQ(awaitTask(facade->cmGetClientsState()), QString("s"));
    EXPECT_EQ(core.recordStats(),
              std::make_pair(std::int64_t(0), std::int64_t(0))); // nothing encoded, nothing leaked

    EXPECT_THROW((void)facade->cmGetConfig("k"), SymbolLookupError);
    // A failed lookup is not remembered, so the second failing call looks again. The call after
    // the symbol reappears makes the third lookup and succeeds.
    EXPECT_EQ(core.lookups["wire_cm_get_config"], 2);
    core.hidden.clear();
    EXPECT_EQ(awaitTask(facade->cmGetConfig("k")), QString("v"));
    EXPECT_EQ(facade->translate("a", "b"), QString("t"));
    auto again = facade->startGlobalEventStream("main");
    const auto items = collect(*again).items;
    ASSERT_EQ(items.size(), 1);
    // The core sent the text "7", which the stream parsed into the JSON number 7.
    EXPECT_EQ(items[0].value<JsonText>().value, 7);
    EXPECT_EQ(core.lookups["wire_cm_get_config"], 3);
}

TEST_F(BindingTest, OneBindingPerWindow) {
    // The fixture's facade still holds this window, so a second binding is refused in the
    // constructor.
    EXPECT_THROW(QuorvaneImpl(core.lookup(), &window), AlreadyBoundError);
    core.answer("cm_get_clients_state", "s");
    EXPECT_EQ(awaitTask(facade->cmGetClientsState()), QString("s")); // the first one is unharmed

    QObject otherWindow;
    QuorvaneImpl other(core.lookup(), &otherWindow);
    EXPECT_EQ(awaitTask(other.cmGetClientsState()), QString("s"));

    // Destroying the facade gives the window free again, so the same construction that threw above
    // now succeeds.
    facade.reset();
    EXPECT_NO_THROW(QuorvaneImpl(core.lookup(), &window));
}

// The number at the end of the label counts streams of the same operation, starting at 0, whatever
// their argument.
TEST_F(BindingTest, StreamsOfOneOperationAreLabelledInTurn) {
    auto first = facade->startGlobalEventStream("a");
    auto second = facade->startGlobalEventStream("b");
    EXPECT_EQ(first->label(), QString("start_global_event_stream_0"));
    EXPECT_EQ(second->label(), QString("start_global_event_stream_1"));
}

} // namespace
