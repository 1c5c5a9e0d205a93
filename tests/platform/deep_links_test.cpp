// Hand-offs from other starts reach the window in the order they came, also those that arrive
// while the window is still starting.
#include "deep_links.h"

#include "test_wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(DeepLinks, HandOffsBeforeTheWindowListensAreHeldThenDeliveredInOrder) {
    DeepLinks links;
    QStringList seen;
    QObject::connect(&links, &DeepLinks::linkReceived, &links,
                     [&seen](const QString& link) { seen << u"link "_qs + link; });
    QObject::connect(&links, &DeepLinks::commandLineReceived, &links,
                     [&seen](const QStringList& commandLine) { seen << commandLine.join(u' '); });

    links.receiveCommandLine({u"--connect"_qs, u"987654321"_qs});
    links.receive(u"kestrune://123"_qs);
    links.receiveCommandLine({u"kestrune://456"_qs}); // a link first: handed on as a link
    EXPECT_TRUE(seen.isEmpty());

    links.startDelivering();
    links.receiveCommandLine({u"--connect"_qs, u"111"_qs}); // while the held ones are still queued
    const QStringList expected{u"--connect 987654321"_qs, u"link kestrune://123"_qs, u"link kestrune://456"_qs,
                               u"--connect 111"_qs};
    ASSERT_TRUE(eventually([&seen, &expected] { return seen.size() == expected.size(); }));
    EXPECT_EQ(seen, expected);

    links.receive(u"kestrune://789"_qs); // listening: at once
    EXPECT_EQ(seen.last(), u"link kestrune://789"_qs);
}

} // namespace
