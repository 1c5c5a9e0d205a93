#pragma once

// The real stand-in core, loaded by path like the application loads it, with its test-only entries.
#include "generated_bridge.h"
#include "standin_control.h"

#include <QLibrary>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

using Json = nlohmann::ordered_json;

class StandinCore : public StandinControl {
public:
    static QString buildDir() { return QStringLiteral(KESTRUNE_BINARY_DIR); }

    // `operation` answers `payload`; {"$bytes": [...]} stands for a byte array.
    void answer(const char* operation, const Json& payload) {
        entry<void (*)(const char*, const char*)>("quorvane_standin_test_answer")(operation,
                                                                                  payload.dump().c_str());
    }
    // `operation` answers exactly these raw messages.
    void script(const char* operation, const Json& messages) {
        entry<void (*)(const char*, const char*)>("quorvane_standin_test_script")(operation,
                                                                                  messages.dump().c_str());
    }
    Json lastArguments(const char* operation) {
        char* text = entry<char* (*)(const char*)>("quorvane_standin_test_last_arguments")(operation);
        if (!text) return nullptr;
        auto arguments = Json::parse(text);
        entry<void (*)(char*)>("quorvane_standin_test_free_text")(text);
        return arguments;
    }
    // Records handed out and not given back; records given back that were not handed out.
    std::pair<std::int64_t, std::int64_t> recordStats() {
        std::int64_t live = -1, badFrees = -1;
        entry<void (*)(std::int64_t*, std::int64_t*)>("quorvane_standin_test_record_stats")(&live, &badFrees);
        return {live, badFrees};
    }

    // Frame loans of a session: given, given back, given back with no loan out; nullopt when unknown.
    std::optional<std::array<std::int64_t, 3>> frameLoans(const QUuid& sessionId) {
        std::array<std::int64_t, 3> loans{};
        const auto id = sessionId.toString(QUuid::WithoutBraces).toStdString();
        if (entry<std::int32_t (*)(const char*, std::int64_t*, std::int64_t*, std::int64_t*)>(
                "quorvane_standin_frame_loans")(id.c_str(), &loans[0], &loans[1], &loans[2]) != 0)
            return std::nullopt;
        return loans;
    }
    template <typename Fn> Fn resolve(const char* symbol) { return entry<Fn>(symbol); }

    // A lookup that can hide symbols and counts how often each is asked for.
    SymbolLookup lookup() {
        return [this, real = libraryLookup(library)](const char* symbol, QString& error) -> void* {
            ++lookups[symbol];
            if (hidden.contains(symbol)) {
                error = QStringLiteral("hidden by the test");
                return nullptr;
            }
            return real(symbol, error);
        };
    }

    std::set<std::string> hidden;
    std::map<std::string, int> lookups;
};

// What a stream delivered until it ended.
struct StreamOutcome {
    QList<QVariant> items;
    QStringList errors;
    QList<BridgeError::Kind> errorKinds;
    int doneCount = 0;
};

template <typename Stream> StreamOutcome collect(Stream& stream, int timeoutMs = 10000) {
    StreamOutcome outcome;
    QObject::connect(&stream, &Stream::item, &stream,
                     [&outcome](const auto& item) { outcome.items << QVariant::fromValue(item); });
    QObject::connect(&stream, &CoreStream::error, &stream, [&outcome](const BridgeError& error) {
        outcome.errors << error.text();
        outcome.errorKinds << error.kind();
    });
    QObject::connect(&stream, &CoreStream::done, &stream, [&outcome] { ++outcome.doneCount; });
    stream.listen();
    EXPECT_TRUE(QTest::qWaitFor([&outcome] { return outcome.doneCount > 0; }, timeoutMs));
    QTest::qWait(50); // nothing may follow the end
    return outcome;
}

class BindingTest : public ::testing::Test {
protected:
    StandinCore core;
    QObject window;
    std::unique_ptr<QuorvaneImpl> facade = std::make_unique<QuorvaneImpl>(core.lookup(), &window);
};
