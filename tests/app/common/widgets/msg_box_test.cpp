/*
 * Drives the message box through the UI fixture with synthetic keys, clicks and paints, and checks
 * which buttons it shows, what each key does and what its text looks like. Most tests open a box
 * with msgBox on the fixture's manager, fetch it again with topDialog, and judge the outcome by
 * the manager's tags, closeConnectionCalls or the launched links. A box is open exactly as long as
 * its tag is listed, so an empty tag list stands for "closed". Countdowns and painting need the
 * event loop, so those tests wait on a condition with a time limit instead of asserting at once.
 */
#include "ui_fixture.h"

#include "common/widgets/dialog_text.h"
#include "common/widgets/msg_box.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

namespace {
// A fixed id, so the tag and the session id sent to the core can be compared as literal text. It
// is parsed with braces, but both of those are expected without them.
const QUuid kSession = QUuid::fromString(u"{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"_qs);
// A coroutine that never suspends: co_return alone makes it one, and its task has nothing left to
// wait for.
QCoro::Task<> answerNow() {
    co_return;
}
} // namespace

using MsgBoxTest = UiFixture;

TEST_F(MsgBoxTest, ButtonsByTypeInTheirFixedOrder) {
    auto reconnect = [](OverlayDialogManager*, const QUuid&, bool) {};
    struct Case {
        QString type;
        QString title;
        QString link;
        bool withReconnect;
        QStringList buttons;
    };
    // Each row isolates a rule. Rows two to four show that Reconnect needs both the callback and
    // the title "Connection Error": with another title or no callback, only OK is left. A
    // non-empty link adds JumpLink in front. Parts of the type such as "nook", "nocancel" and
    // "hasclose" remove or add buttons, so "custom-nook-nocancel-hasclose" is left with Close
    // alone.
    const Case cases[] = {
        {u"hasclose"_qs,
         u"Connection Error"_qs,
         u"https://a.example"_qs,
         true,
         {u"JumpLink"_qs, u"Reconnect (5s)"_qs, u"Close"_qs, u"Cancel"_qs, u"OK"_qs}},
        {u"error"_qs,
         u"Connection Error"_qs,
         u"https://a.example"_qs,
         true,
         {u"JumpLink"_qs, u"Reconnect (5s)"_qs, u"OK"_qs}},
        {u"error"_qs, u"Other Error"_qs, u""_qs, true, {u"OK"_qs}},
        {u"error"_qs, u"Connection Error"_qs, u""_qs, false, {u"OK"_qs}},
        {u"custom-nook-nocancel-hasclose"_qs, u"t"_qs, u""_qs, false, {u"Close"_qs}},
        {u"connecting"_qs, u"t"_qs, u""_qs, false, {u"Cancel"_qs}},
        {u"success"_qs, u"t"_qs, u""_qs, false, {u"Cancel"_qs}},
        {u"restarting"_qs, u"t"_qs, u""_qs, false, {u"OK"_qs}},
        {u"input-password"_qs, u"t"_qs, u""_qs, false, {u"Cancel"_qs, u"OK"_qs}},
        {u"wait-remote-accept-nook"_qs, u"t"_qs, u""_qs, false, {u"Cancel"_qs}},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so the callback of an earlier row can't leak into one that
        // expects no Reconnect button.
        MsgBoxOptions options;
        if (c.withReconnect) options.reconnect = reconnect;
        options.reconnectTimeout = 5;
        msgBox(kSession, c.type, c.title, u"text"_qs, c.link, manager, options);
        EXPECT_EQ(buttonTexts(topDialog()), c.buttons)
            << c.type.toStdString() << " / " << c.title.toStdString();
        // The boxes are never closed by the loop. The old tag must be gone as soon as the new box
        // opens, while the masks are counted only after settle().
        EXPECT_EQ(manager->tags(), QStringList{msgBoxTag(kSession, c.type, c.title, u"text"_qs, c.link)});
        settle();
        EXPECT_EQ(shownMasks().size(), 1) << "a new box dismisses the earlier ones";
    }
    // The tag joins session id, type, title, text and link with hyphens. An empty link still gets
    // its separator, hence the hyphen at the end.
    EXPECT_EQ(msgBoxTag(kSession, u"info"_qs, u"T"_qs, u"x"_qs, u""_qs),
              u"1b4e28ba-2fa1-11d2-883f-0016d3cca427-info-T-x-"_qs);
}

TEST_F(MsgBoxTest, EnterAndEscapeFollowTheButtons) {
    msgBox(kSession, u"custom-nook-nocancel-hasclose"_qs, u"t"_qs, u"x"_qs, u""_qs, manager);
    // This type has neither OK nor Cancel, so Enter and Escape have no button to act for and the
    // tag must survive both keys.
    QTest::keyClick(topDialog(), Qt::Key_Return);
    QTest::keyClick(topDialog(), Qt::Key_Escape);
    EXPECT_EQ(manager->tags().size(), 1);
    QTest::mouseClick(button(topDialog(), u"Close"_qs), Qt::LeftButton);
    EXPECT_TRUE(manager->tags().isEmpty());
    // Close takes away the box only; the connection stays open.
    EXPECT_EQ(closeConnectionCalls, 0);

    // "error": Escape does nothing, Enter submits and, without onSubmit, closes the connection.
    msgBox(kSession, u"error"_qs, u"Connection Error"_qs, u"x"_qs, u""_qs, manager);
    QTest::keyClick(topDialog(), Qt::Key_Escape);
    EXPECT_EQ(manager->tags().size(), 1);
    QTest::keyClick(topDialog(), Qt::Key_Enter);
    EXPECT_TRUE(manager->tags().isEmpty());
    EXPECT_EQ(closeConnectionCalls, 1);

    // Custom types and port-forward windows only close the box.
    msgBox(kSession, u"custom-error"_qs, u"t"_qs, u"x"_qs, u""_qs, manager);
    QTest::keyClick(topDialog(), Qt::Key_Return);
    // This stays set for the rest of the test, so the password box below is also opened as a
    // port-forward window.
    context->currentDesktopType = DesktopType::portForward;
    msgBox(kSession, u"error"_qs, u"t"_qs, u"x"_qs, u""_qs, manager);
    QTest::keyClick(topDialog(), Qt::Key_Return);
    // Still 1 from the "error" box above: neither of the last two Enters added a call.
    EXPECT_EQ(closeConnectionCalls, 1);

    int submitted = 0;
    msgBox(kSession, u"input-password"_qs, u"t"_qs, u"x"_qs, u""_qs, manager,
           {.onSubmit = [&submitted] { ++submitted; }});
    // With a Cancel button present, Escape acts as Cancel: the box goes and onSubmit is not run.
    QTest::keyClick(topDialog(), Qt::Key_Escape);
    EXPECT_TRUE(manager->tags().isEmpty());
    EXPECT_EQ(submitted, 0);
}

TEST_F(MsgBoxTest, TabHandsEnterToTheFocusedButton) {
    int submitted = 0;
    // This box has Cancel and OK, and without Tab Enter would mean OK. The submit counter
    // therefore tells the two apart, since either button would close the box.
    msgBox(kSession, u"input-password"_qs, u"t"_qs, u"x"_qs, u""_qs, manager,
           {.onSubmit = [&submitted] { ++submitted; }});
    auto dialog = topDialog();
    // Tab has to start from the dialog itself for the first button to be the next stop.
    dialog->setFocus();
    QTest::keyClick(dialog, Qt::Key_Tab); // focus on the first button: Cancel
    ASSERT_TRUE(dialog->isTabPressed());
    // focusWidget() is null when the application has no focused widget, for example if its window
    // is not active; the key then goes to the dialog, which must still leave it to the focused
    // button.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Return);
    EXPECT_EQ(submitted, 0);
    EXPECT_TRUE(manager->tags().isEmpty()); // Cancel ran
}

TEST_F(MsgBoxTest, SubmitCountDownPressesOkAfterTheCount) {
    QString labelAtSubmit;
    bool submitted = false;
    // Declared before the box because onSubmit captures it by reference, but filled in only once
    // the box exists. The QPointer turns null if the button is deleted, which the callback checks
    // for.
    QPointer<QPushButton> ok;
    msgBox(kSession, u"info"_qs, u"t"_qs, u"x"_qs, u""_qs, manager,
           {.onSubmit =
                [&] {
                    // The label has to be read inside the callback, because the box is closed by
                    // the time the wait below returns.
                    labelAtSubmit = ok ? ok->text() : QString();
                    submitted = true;
                },
            .submitTimeout = 5});
    ok = button(topDialog(), u"OK"_qs);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), u"OK (5s)"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&submitted] { return submitted; }, 10000));
    EXPECT_EQ(labelAtSubmit, u"OK (0s)"_qs); // 5 … 0 shown, then one more tick presses it
    EXPECT_TRUE(manager->tags().isEmpty());
}

TEST_F(MsgBoxTest, ReconnectRunsOnceAndKeepsCounting) {
    std::vector<std::tuple<OverlayDialogManager*, QUuid, bool>> calls;
    MsgBoxOptions options;
    options.reconnect = [&calls](OverlayDialogManager* m, const QUuid& id, bool relay) {
        calls.emplace_back(m, id, relay);
    };
    options.reconnectTimeout = 3;
    // The title matters here: Reconnect is offered only for "Connection Error".
    msgBox(kSession, u"error"_qs, u"Connection Error"_qs, u"x"_qs, u""_qs, manager, options);
    auto reconnect = qobject_cast<CountDownButton*>(button(topDialog(), u"Reconnect"_qs));
    ASSERT_NE(reconnect, nullptr);
    QTest::mouseClick(reconnect, Qt::LeftButton);
    // The first click disables the button, and Qt gives a disabled button no clicks, so the second
    // one must not add a call.
    QTest::mouseClick(reconnect, Qt::LeftButton);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::get<0>(calls[0]), manager);
    EXPECT_EQ(std::get<1>(calls[0]), kSession);
    EXPECT_FALSE(std::get<2>(calls[0]));
    EXPECT_FALSE(reconnect->isEnabled());
    // The count goes on while the button is disabled. Reaching 0 must not run the callback a
    // second time, unlike the OK button with a submit timeout.
    EXPECT_TRUE(QTest::qWaitFor([reconnect] { return reconnect->remainingSeconds() == 0; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(calls.size(), 1u); // does not press itself
}

TEST_F(MsgBoxTest, CountDownFromZeroPressesAfterOneTick) {
    int pressed = 0;
    CountDownButton button(
        ui, u"Go"_qs, [&pressed] { ++pressed; }, 0, true);
    EXPECT_EQ(button.text(), u"Go (0s)"_qs);
    // No event loop has run yet, so this shows that the constructor doesn't press the button even
    // when it starts at 0.
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(QTest::qWaitFor([&pressed] { return pressed == 1; }, 10000));
    // Leaves room for a repeated press, which a countdown that failed to stop would cause.
    QTest::qWait(100);
    EXPECT_EQ(pressed, 1);
}

TEST_F(MsgBoxTest, LinksOpenOnlyWebAddresses) {
    for (const auto& link : {u"https://a.example/x"_qs, u"httpx://evil"_qs, u"http:/no-host"_qs}) {
        msgBox(kSession, u"info"_qs, u"t"_qs, u"x"_qs, link, manager);
        QTest::mouseClick(button(topDialog(), u"JumpLink"_qs), Qt::LeftButton);
    }
    EXPECT_EQ(launched, std::vector<QString>{u"https://a.example/x"_qs});
    EXPECT_FALSE(ui->openLink(u"file:///etc/passwd"_qs));
    EXPECT_FALSE(ui->openLink(u"javascript:alert(1)"_qs));
    // The scheme is matched without regard to case.
    EXPECT_TRUE(ui->openLink(u"HTTP://A.example"_qs));
}

TEST_F(MsgBoxTest, DialogTextIsPlainAndLinksDropTrailingPunctuation) {
    auto plain = qobject_cast<DialogText*>(createDialogContent(ui, u"<b>peer</b> says hi"_qs));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->text(), u"<b>peer</b> says hi"_qs);
    delete plain;

    // Markup in the text stays text; the link is clicked where it is shown and opens without the full stop.
    const QString prefix = u"<img src=x> see "_qs;
    std::unique_ptr<DialogText> linked(
        qobject_cast<DialogText*>(createDialogContent(ui, prefix + u"https://a.example/p?q=1."_qs)));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->text(), prefix + u"https://a.example/p?q=1."_qs);
    // The text needs a real size before points on it can be matched to letters; the points below
    // assume that the prefix and the start of the link share the first line.
    linked->resize(800, linked->heightForWidth(800));
    const QFontMetrics metrics(linked->font());
    // The width of the prefix plus "htt" puts the point inside the link, and half the font height
    // puts it in the middle of the first line.
    const QPoint onLink(metrics.horizontalAdvance(prefix + u"htt"_qs), metrics.height() / 2);
    const QPoint onMarkup(metrics.horizontalAdvance(u"<im"_qs), metrics.height() / 2);
    // linkAt reports the link as written, full stop included. The full stop is dropped only when
    // the link is opened, as the click below shows.
    EXPECT_EQ(linked->linkAt(onLink), u"https://a.example/p?q=1."_qs);
    EXPECT_EQ(linked->linkAt(onMarkup), QString());
    const auto click = [&linked](QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(linked->mapToGlobal(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(linked.get(), &press);
        // The last button argument is what remains held after the event, so it is empty for a
        // release.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(linked->mapToGlobal(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(linked.get(), &release);
    };
    // The markup is clicked first, while the launched list is still empty, so a wrongly opened
    // link can't hide behind the right one.
    click(onMarkup);
    EXPECT_TRUE(launched.empty());
    click(onLink);
    EXPECT_EQ(launched, std::vector<QString>{u"https://a.example/p?q=1"_qs});
    // The whole run "?!." at the end is removed, whereas the question mark inside "p?q=1" above is
    // kept.
    EXPECT_EQ(trimLinkPunctuation(u"https://a.example/x?!."_qs), u"https://a.example/x"_qs);

    // The hook marks each string it is given, which shows how the text is split: "Failed to a: b"
    // is translated as "Failed to a" and "b", giving two marks, while the title gets one. The
    // marks are HTML on purpose, as translated text must be shown literally too.
    ui->hooks.translate = [](const QString& text) { return u"<i>"_qs + text; };
    auto body = msgboxContent(ui, u"error"_qs, u"Title"_qs, u"Failed to a: b"_qs);
    auto title = body->findChild<QLabel*>(u"msgboxTitle"_qs);
    auto text = body->findChild<QLabel*>(u"dialogText"_qs);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), u"<i>Title"_qs);
    EXPECT_EQ(text->text(), u"<i>Failed to a: <i>b"_qs);
    EXPECT_NE(body->findChild<QLabel*>(u"msgboxIcon_cancel"_qs), nullptr);
    delete body;
}

// The box's text is laid out once per width and font: its height still follows either, and neither a
// repeated question nor a paint lays it out again.
TEST_F(MsgBoxTest, TheTextsHeightFollowsItsWidthAndFont) {
    auto body = msgboxContent(ui, u"info"_qs, u"Title"_qs, u"Words that wrap at a narrow width. "_qs.repeated(20));
    auto text = body->findChild<DialogText*>(u"dialogText"_qs);
    ASSERT_TRUE(text && text->hasHeightForWidth());
    const int wide = text->heightForWidth(800);
    EXPECT_EQ(text->heightForWidth(800), wide);
    body->resize(600, body->heightForWidth(600));
    QImage frame(body->size(), QImage::Format_ARGB32_Premultiplied);
    body->render(&frame);
    // Read after the first render, because that paint may still have to lay the text out for the
    // new size. The three renders after it must not add to the count.
    const int layouts = text->layoutCount();
    for (int i = 0; i < 3; ++i)
        body->render(&frame);
    EXPECT_EQ(text->layoutCount(), layouts);
    const int narrow = text->heightForWidth(400);
    EXPECT_GT(narrow, wide);
    QFont larger = text->font();
    // pixelSize() is -1 for a font sized in points, so the doubling relies on this text having a
    // font sized in pixels.
    larger.setPixelSize(larger.pixelSize() * 2);
    text->setFont(larger);
    EXPECT_GT(text->heightForWidth(400), narrow);
    // New text must discard the stored layout as well: one short line is lower than the wrapped
    // paragraph, even in the doubled font.
    text->setText(u"short"_qs);
    EXPECT_LT(text->heightForWidth(400), narrow);
    delete body;
}

// A word longer than the box's width wraps inside itself rather than running out of the box.
TEST_F(MsgBoxTest, AWordLongerThanTheBoxWrapsInsideIt) {
    // There is no space to break at, so the height can grow only if the word itself is split: at
    // least three lines at 200 pixels, but a single one at 100000.
    DialogText text(QString(300, u'z'), {});
    const int line = QFontMetrics(text.font()).lineSpacing();
    EXPECT_GE(text.heightForWidth(200), 3 * line);
    EXPECT_LT(text.heightForWidth(100000), 2 * line);
    // The unbroken word must not set the minimum width, or a layout could not make the box
    // narrower than the word.
    EXPECT_LE(text.minimumSizeHint().width(), 200);
}

// The text is selected by dragging the mouse or by a double click on a word, and copied with its lines.
TEST_F(MsgBoxTest, DraggingOrADoubleClickSelectsTheText) {
    DialogText text(u"First line\nsecond"_qs, {});
    text.resize(400, text.heightForWidth(400));
    const QFontMetrics metrics(text.font());
    const auto send = [&text](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(text.mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&text, &event);
    };
    const QPoint start(0, metrics.height() / 2);
    // One line spacing down leads to the second line, and half the font height to its middle.
    // Horizontally the point lies just after "sec", where the selection should end.
    const QPoint secondLine(metrics.horizontalAdvance(u"sec"_qs), metrics.lineSpacing() + metrics.height() / 2);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, secondLine, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, secondLine, Qt::NoButton);
    EXPECT_EQ(text.selectedText(), u"First line\nsec"_qs);
    // The point lies inside "First", yet the whole word is selected, and it replaces the selection
    // made by the drag.
    send(QEvent::MouseButtonDblClick, QPoint(metrics.horizontalAdvance(u"Fi"_qs), metrics.height() / 2), Qt::LeftButton);
    EXPECT_EQ(text.selectedText(), u"First"_qs);
}

TEST_F(MsgBoxTest, LongTextScrollsAndKeepsTheButtonsOnScreen) {
    engine.view()->resize(500, 300);
    msgBox(kSession, u"error"_qs, u"t"_qs, u"A long line of peer text that wraps. "_qs.repeated(60), u""_qs,
           manager);
    auto dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::qWait(1); // lay out
    const QRect onScreen = engine.view()->rect();
    auto ok = button(dialog, u"OK"_qs);
    // The button's rectangle is mapped to the view's coordinates, as its own position is relative
    // to its parent.
    EXPECT_TRUE(onScreen.contains(QRect(ok->mapTo(engine.view(), QPoint(0, 0)), ok->size())));
    auto scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A maximum above 0 means the text is taller than its visible area, so it really scrolls
    // rather than having been fitted in.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

TEST(MsgBoxIcon, IconAndColourByType) {
    struct Case {
        QString type;
        QString icon;
        QRgb color;
    };
    // Icon and colour are chosen separately: "info-error" has the info icon in the error colour.
    // More specific types win over the words they contain: "re-input-password" looks like an error
    // although it contains "input-password", and "error-success" counts as a success. A type
    // without an icon still has a colour.
    const Case cases[] = {
        {u"error"_qs, u"cancel"_qs, 0xFFE04F5F},
        {u"re-input-password"_qs, u"cancel"_qs, 0xFFE04F5F},
        {u"wait-uac"_qs, u"hourglass"_qs, 0xFF2C8CFF},
        {u"wait-remote-accept-nook"_qs, u"hourglass"_qs, 0xFF2C8CFF},
        {u"success"_qs, u"check_circle"_qs, 0xFF32BEA6},
        {u"error-success"_qs, u"check_circle"_qs, 0xFF32BEA6},
        {u"on-uac"_qs, u"admin"_qs, 0xFF2C8CFF},
        {u"on-foreground-elevated"_qs, u"admin"_qs, 0xFF2C8CFF},
        {u"info-error"_qs, u"info"_qs, 0xFFE04F5F},
        {u"input-password"_qs, u""_qs, 0xFFAD448E},
        {u"custom-os-password"_qs, u""_qs, 0xFFAD448E},
        {u"connecting"_qs, u""_qs, 0xFF2C8CFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(msgboxIconName(c.type), c.icon) << c.type.toStdString();
        EXPECT_EQ(msgboxColor(c.type).rgba(), c.color) << c.type.toStdString();
        auto icon = msgboxIcon(c.type);
        // An empty icon name must go with a null widget. The cast below then gives null and skips
        // the pixmap check, and deleting null does nothing.
        EXPECT_EQ(icon != nullptr, !c.icon.isEmpty());
        if (auto label = qobject_cast<QLabel*>(icon)) {
            EXPECT_FALSE(label->pixmap().isNull()) << c.type.toStdString();
        }
        delete icon;
    }
}

TEST_F(MsgBoxTest, InsecureConnectionAsksTheCore) {
    std::vector<QStringList> calls;
    // Stands in for the core: it records the three arguments in order and returns a finished task,
    // so the box can carry on after the answer.
    ui->hooks.sessionSetCommon = [&calls](QString id, QString key, QString value) {
        calls.push_back({id, key, value});
        return answerNow();
    };
    msgBox(kSession, u"insecure-connection"_qs, u"t"_qs, u"x"_qs, u""_qs, manager);
    EXPECT_EQ(buttonTexts(topDialog()), (QStringList{u"Continue"_qs, u"Disconnect"_qs}));
    QTest::mouseClick(button(topDialog(), u"Continue"_qs), Qt::LeftButton);
    EXPECT_TRUE(manager->tags().isEmpty());
    EXPECT_EQ(closeConnectionCalls, 0);

    msgBox(kSession, u"insecure-connection"_qs, u"t"_qs, u"x"_qs, u""_qs, manager);
    // Escape acts as Disconnect here: it sends "N" and then closes the connection, whereas
    // Continue sends "Y" and leaves it open. The close is waited for, as it may follow the answer
    // in a later turn of the event loop.
    QTest::keyClick(topDialog(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([this] { return closeConnectionCalls == 1; }, 10000));
    ASSERT_EQ(calls.size(), 2u);
    const auto id = kSession.toString(QUuid::WithoutBraces);
    EXPECT_EQ(calls[0], (QStringList{id, u"continue-insecure-connection"_qs, u"Y"_qs}));
    EXPECT_EQ(calls[1], (QStringList{id, u"continue-insecure-connection"_qs, u"N"_qs}));
    EXPECT_TRUE(manager->tags().isEmpty());
}

namespace {
// Counts the paint events of a widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // Regions add up over all paints, in the watched widget's own coordinates.
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        // Returning false passes the event on, so the widget still paints as usual while it is
        // counted.
        return false;
    }
    int paints = 0;
    QRegion painted;
};
} // namespace

// A live session repainting under an open box leaves the box's frame, text and buttons alone; the
// box looks the same in both themes with its opaque face as without it.
TEST_F(MsgBoxTest, ASessionRepaintingUnderABoxLeavesTheBoxAlone) {
    auto* session = new QWidget(engine.view()); // below the overlay, as the session's picture is
    session->setGeometry(engine.view()->rect());
    session->show();
    msgBox(kSession, u"custom-nocancel-info"_qs, u"Prompt"_qs, QString(5'000'000, u'z'), QString(), manager);
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(int(mode));
        context->themeMode().set(mode);
        QTest::qWait(20);
        auto* dialog = topDialog(); // a new theme may build the box again
        ASSERT_TRUE(dialog);
        auto* backdrop = dialog->findChild<QWidget*>(u"dialogBackdrop"_qs);
        ASSERT_TRUE(backdrop);
        const QImage withFace = dialog->grab().toImage();
        // With the backdrop hidden, the dialog must draw the same pixels by itself; a difference
        // would mean that the opaque face changes the look in this theme.
        backdrop->hide();
        EXPECT_EQ(dialog->grab().toImage(), withFace);
        backdrop->show();
    }

    // Lets the paints caused by the theme change and by showing the backdrop finish before the
    // counters are attached; otherwise they would be counted as caused by the session.
    QTest::qWait(20);
    auto* dialog = topDialog();
    ASSERT_TRUE(dialog);
    PaintCount sessionPaints(session);
    PaintCount dialogPaints(dialog);
    std::vector<std::unique_ptr<PaintCount>> parts;
    // findChildren searches the whole tree, so nested labels and buttons get a counter too, not
    // just direct children.
    for (auto* part : dialog->findChildren<QWidget*>())
        parts.push_back(std::make_unique<PaintCount>(part));
    // A band across the session and the box, clear of the box's rounded corners.
    const QRect box(dialog->mapTo(engine.view(), QPoint(0, 0)), dialog->size());
    // Leaves 30 pixels free at the top and bottom: a box at y 100 with a height of 200 gives a
    // band from y 130 that is 140 high.
    const QRect under(0, box.top() + 30, session->width(), box.height() - 60);
    for (int frame = 1; frame <= 5; ++frame) {
        session->update(under);
        // Waiting for each paint before asking for the next keeps Qt from merging the five updates
        // into one.
        ASSERT_TRUE(QTest::qWaitFor([&sessionPaints, frame] { return sessionPaints.paints >= frame; }, 5000));
    }
    // Of the box only its border, where the band crosses it, is painted again.
    EXPECT_EQ(dialogPaints.painted.subtracted(QRect(QPoint(0, 0), dialog->size()).adjusted(1, 1, -1, -1)),
              dialogPaints.painted);
    for (const auto& part : parts)
        EXPECT_EQ(part->paints, 0);
}
