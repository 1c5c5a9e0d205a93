/*
 * Checks that window globals are kept per Engine: values set on one WindowContext stay unset on
 * the other, and WindowContext::of leads from a widget to the context of the engine whose view
 * holds it. The window type lookups are checked apart from any engine.
 */
#include "window_context.h"

#include "engine.h"

#include <QLabel>

#include <gtest/gtest.h>

TEST(WindowContext, EachEngineHasItsOwnGlobals) {
    Engine first({u"a"_qs});
    Engine second({});
    auto one = new WindowContext(&first);
    auto two = new WindowContext(&second);
    one->currentWindowId = 3;
    one->currentWindowType = WindowType::Terminal;

    EXPECT_FALSE(two->currentWindowId.has_value());
    EXPECT_FALSE(two->currentWindowType.has_value());
    EXPECT_FALSE(two->currentDesktopType.has_value());

    auto label = new QLabel(first.view());
    EXPECT_EQ(WindowContext::of(label), one);
    EXPECT_EQ(WindowContext::of(second.view()), two);
    EXPECT_EQ(one->globalKey(), first.view());
    // Without a parent the label hangs under no engine's view, so the lookup gives nullptr.
    QLabel orphan;
    EXPECT_EQ(WindowContext::of(&orphan), nullptr);
}

TEST(WindowType, IndexAndName) {
    EXPECT_EQ(windowTypeFromIndex(5), WindowType::Terminal);
    EXPECT_EQ(windowTypeFromIndex(6), WindowType::Unknown);
    EXPECT_EQ(windowTypeFromIndex(-1), WindowType::Unknown);
    EXPECT_EQ(windowTypeName(WindowType::RemoteDesktop), u"RemoteDesktop"_qs);
}
