// The chat model of both sides through the real binding: the connection manager with the
// stand-in's simulated clients, and a session with a simulated peer.
#include "models/chat_model.h"
#include "common/my_theme.h"
#include "common/widgets/chat_bubble_text.h"
#include "common/widgets/chat_input.h"
#include "common/widgets/chat_page.h"
#include <QLabel>
#include "utils/text_formats.h"

#include "test_wait.h"

#include "await_task.h"
#include "common/shared_state.h"
#include "desktop/cm_window.h"
#include "engine.h"
#include "main_window_manager.h"
#include "managed_window_fixture.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/server_model.h"
#include "qv_log.h"
#include "screens.h"
#include "standin_control.h"
#include "window_context.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Json = StandinControl::Json;

// Builds a line as the local user would type it, stamped with the current time. The text goes in
// untouched, so trimming and the refusal of blanks are left to the model's send().
ChatLine line(const ChatModel& model, const QString& text) {
    return ChatLine{text, model.localUser(), QDateTime::currentDateTime()};
}

// Gives the message texts in the model's own order, newest first: after "hello" and then "are you
// there?" the list starts with "are you there?". A null body gives an empty list, so a missing
// conversation and an emptied one look the same here; a test that must tell them apart checks the
// pointer first.
QStringList texts(const MessageBody* body) {
    QStringList result;
    if (body)
        for (const auto& message : body->messages)
            result << message.text;
    return result;
}

// Base for the chat tests. The helpers read the server model and the tab state afresh at every
// call, so they can be polled while events are still arriving.
class ChatModelTest : public ManagedWindowTest {
protected:
    // The connection manager shown, its window-wide model taking the window's events.
    ChatModel& startCm() {
        startCmService();
        ffi->chatModel().isCmWindow = true;
        return ffi->chatModel();
    }

    // Returns the id only after waiting for the server model to list the client, so that
    // client(id) and chat events for it can find it. The wait uses EXPECT because gtest's ASSERT
    // macros need a function returning void.
    int addClient(const char* name, const char* peerId) {
        const int id = standin.addClient({{"name", name}, {"peer_id", peerId}, {"authorized", true}});
        EXPECT_TRUE(eventually([this, id] {
            for (const auto& client : ffi->serverModel().clients())
                if (client->id == id) return true;
            return false;
        }));
        return id;
    }

    // Gives null for an id the server model does not list. The tests dereference the result
    // directly, so call it only for an id that addClient has returned and that is still connected.
    std::shared_ptr<Client> client(int id) const {
        for (const auto& client : ffi->serverModel().clients())
            if (client->id == id) return client;
        return nullptr;
    }

    // A tab's key is its client's id in decimal, which is why the tests compare it with
    // QString::number(id). value() gives a default tab when the selected index is out of range,
    // where plain indexing would assert.
    QString selectedTab() const {
        const auto& state = ffi->serverModel().tabController().state();
        return state.tabs.value(state.selected).key;
    }

    // The id travels as a string, as the event's handler expects to parse it. The message may
    // reach the model after this returns, so callers wait with eventually(). A failed ASSERT in
    // here ends this helper, not the test that called it.
    void chatFrom(int id, const char* text) {
        ASSERT_EQ(standin.injectEvent(
                      "cm", {{"name", "chat_server_mode"}, {"id", std::to_string(id)}, {"text", text}}),
                  1);
    }
};

TEST_F(ChatModelTest, KeysEqualPerPeerAndSideWhateverTheConnection) {
    const MessageKey a{u"P"_qs, 5};
    // Connections 5 and 9 are both client connections of the same peer, so the number itself must
    // not count. This lets a peer that reconnects find its old conversation.
    EXPECT_EQ(a, (MessageKey{u"P"_qs, 9}));
    EXPECT_EQ(qHash(a), qHash(MessageKey{u"P"_qs, 9}));
    EXPECT_FALSE(a == (MessageKey{u"P"_qs, ChatModel::clientModeID}));
    // Unequal keys may share a hash in general; this pins down that the side is part of the hash,
    // just as the line above it pins down the equality.
    EXPECT_NE(qHash(a), qHash(MessageKey{u"P"_qs, ChatModel::clientModeID}));
    EXPECT_FALSE(a == (MessageKey{u"Q"_qs, 5}));
}

TEST_F(ChatModelTest, TheConnectionManagerChatsWithEachClientAndCountsUnreadMessages) {
    auto& chat = startCm();
    const int alice = addClient("Alice", "111111111");
    const int bob = addClient("Bob", "222222222");

    // The first message opens the side page on the sender's conversation.
    chatFrom(alice, "hello");
    const MessageKey aliceKey{u"111111111"_qs, alice};
    // The conversation comes into being with its first message, so a non-null pointer is what to
    // wait for. The later waits need another condition because by then it exists.
    ASSERT_TRUE(eventually([&chat, &aliceKey] { return chat.conversation(aliceKey) != nullptr; }));
    EXPECT_EQ(texts(chat.conversation(aliceKey)), QStringList{u"hello"_qs});
    EXPECT_EQ(chat.conversation(aliceKey)->chatUser.name, u"Alice"_qs);
    EXPECT_EQ(chat.conversation(aliceKey)->messages[0].author.name, u"Alice"_qs);
    EXPECT_TRUE(chat.isShowCMSidePage());
    EXPECT_EQ(manager->size().toSize(), kCmWindowSizeWithSidePage);
    EXPECT_EQ(chat.currentKey().connId, alice);
    EXPECT_EQ(selectedTab(), QString::number(alice));

    // The user types to Bob: Alice's message only counts as unread and leaves Bob's tab selected.
    ffi->serverModel().jumpTo(bob);
    // Selecting Bob's tab and selecting his conversation are separate steps here; both are needed
    // before the checks below can show that Alice's message moved neither.
    chat.changeCurrentKey(MessageKey{u"222222222"_qs, bob});
    EXPECT_EQ(chat.currentUser()->name, u"Bob"_qs);
    // No input widget exists in this test, so the focus is set on the node directly; the model
    // reads it to decide whether the user is busy typing.
    chat.inputNode().setHasFocus(true);
    chatFrom(alice, "are you there?");
    // Waiting for the count also ensures the message was handled before the tab and the key are
    // checked. Checked earlier, they would pass simply because nothing had happened yet.
    ASSERT_TRUE(eventually([this, alice] { return client(alice)->unreadCount.value() == 1; }));
    EXPECT_EQ(selectedTab(), QString::number(bob));
    EXPECT_EQ(chat.currentKey().connId, bob);
    EXPECT_EQ(texts(chat.conversation(aliceKey)), (QStringList{u"are you there?"_qs, u"hello"_qs}));

    // Without the input's focus the sender's tab is selected instead.
    chat.inputNode().setHasFocus(false);
    chatFrom(alice, "third");
    // The third message adds nothing to the unread count, so the number of messages is the sign of
    // its arrival: "hello", "are you there?" and "third" make 3.
    ASSERT_TRUE(eventually([&chat, &aliceKey] { return chat.conversation(aliceKey)->messages.size() == 3; }));
    EXPECT_EQ(selectedTab(), QString::number(alice));
    // The count stays at 1: the third message was not counted, and having the tab selected by a
    // message does not clear the one already there.
    EXPECT_EQ(client(alice)->unreadCount.value(), 1);

    // Opening the side page again clears the selected client's unread count.
    awaitTask(chat.toggleCMSidePage());
    // The first toggle must close the page, because the next one is to open it again; it is the
    // opening that clears the count.
    EXPECT_FALSE(chat.isShowCMSidePage());
    EXPECT_EQ(manager->size().toSize(), kCmWindowSize);
    awaitTask(chat.toggleCMChatPage(aliceKey));
    EXPECT_TRUE(chat.isShowCMSidePage());
    EXPECT_EQ(client(alice)->unreadCount.value(), 0);
    EXPECT_EQ(chat.currentKey().connId, alice);

    // Replies are trimmed and go to the selected client's connection; blanks go nowhere.
    standin.clearRecordedCalls();
    // Four characters of padding go in around the first text and must be gone both from the stored
    // line and from the call. The second text holds nothing but whitespace and must leave no trace
    // in either.
    chat.send(line(chat, u"  hi Alice \n"_qs));
    chat.send(line(chat, u" \n\t "_qs));
    EXPECT_EQ(texts(chat.conversation(aliceKey)).value(0), u"hi Alice"_qs);
    // Three received messages and one reply make 4; a stored blank line would make it 5.
    EXPECT_EQ(chat.conversation(aliceKey)->messages.size(), 4);
    EXPECT_EQ(chat.conversation(aliceKey)->messages[0].author.id, chat.localUser().id);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_send_chat").empty(); }));
    // A wrong second call could arrive after the first one has ended the wait above. The pause
    // gives it time to be recorded, and the comparison with the whole list then catches it.
    QTest::qWait(50);
    EXPECT_EQ(standin.callsOf("cm_send_chat"), Json::array({Json::array({alice, "hi Alice"})}));
    EXPECT_TRUE(standin.callsOf("session_send_chat").empty());
}

// Messages faster than the page builds bubbles: the page catches up over the next turns and ends
// with the kept lines, all shown and in order.
TEST_F(ChatModelTest, AFloodOfMessagesEndsWithTheKeptLinesShownInOrder) {
    auto& chat = startCm();
    const int alice = addClient("Alice", "111111131");
    ChatPage page(&chat, ChatPageType::desktopCM, &ffi->serverModel());
    page.resize(400, 600);
    page.show();
    const int count = kMaxKeptChatLines + 100;
    // The number identifies each line and the trailing letters make it long, so that building its
    // bubble costs the page real layout work.
    const auto text = [](int i) { return u"flood %1 "_qs.arg(i) + QString(900, u'z'); };
    // The page's turns run between bursts, so that it falls behind, drops and catches up meanwhile.
    for (int i = 0; i < count; ++i) {
        // Calls the model directly instead of injecting an event, so each message is in the model
        // before the next one starts.
        awaitTask(chat.receive(alice, text(i)));
        // Runs the event loop after i = 49, 99, 149 and so on. Without these turns the page would
        // get its first chance only after the whole flood, and dropping lines already shown would
        // go untested.
        if (i % 50 == 49) QCoreApplication::processEvents();
    }
    QStringList expected;
    // Oldest first, the order of the page and the reverse of the model's. The text goes through
    // displayPeerText because what the page shows of a peer's text may differ from what was sent.
    for (int i = count - kMaxKeptChatLines; i < count; ++i) expected << displayPeerText(text(i), true);
    const auto allShown = [&page] {
        const auto texts = page.findChildren<ChatBubbleText*>();
        // The number alone is not enough, since findChildren also finds bubbles that are still
        // hidden; each one must be visible as seen from the page as well.
        return texts.size() == kMaxKeptChatLines &&
               std::all_of(texts.begin(), texts.end(), [&page](ChatBubbleText* text) { return text->isVisibleTo(&page); });
    };
    ASSERT_TRUE(QTest::qWaitFor(allShown, kTestHangMs));
    EXPECT_EQ(page.shownTexts(), expected);
    EXPECT_TRUE(page.historyMark()->isVisibleTo(&page));
}

// A page closed while it is behind a flood leaves nothing to run; the conversation goes on.
TEST_F(ChatModelTest, APageClosedMidFloodEndsQuietly) {
    auto& chat = startCm();
    const int alice = addClient("Alice", "111111132");
    // Created on the heap because the test deletes it halfway, while the model lives on.
    auto* page = new ChatPage(&chat, ChatPageType::desktopCM, &ffi->serverModel());
    page->resize(400, 600);
    page->show();
    const auto flood = [&chat, alice](int from, int to) {
        // The range excludes its end, so flood(0, 200) and flood(200, 300) together send each
        // number from 0 to 299 once.
        for (int i = from; i < to; ++i) awaitTask(chat.receive(alice, u"flood %1 "_qs.arg(i) + QString(900, u'z')));
    };
    flood(0, 200);
    // One round of events lets the page start on its backlog, so that it is deleted with work
    // begun and not merely queued.
    QCoreApplication::processEvents();
    delete page;
    flood(200, 300);
    // Turns the page had queued before its deletion would run now; one that still touched the page
    // would show up here.
    QTest::qWait(100);
    const MessageKey key{u"111111132"_qs, alice};
    ASSERT_TRUE(chat.conversation(key));
    EXPECT_EQ(chat.conversation(key)->messages.size(), 300);
}

// A word wider than its bubble (a long link) wraps inside it, anywhere; words that fit still wrap
// at their spaces; every line of every bubble is shown whole, without a scroll of its own.
TEST_F(ChatModelTest, EveryMessageWrapsInsideItsBubble) {
    auto& chat = startCm();
    const int alice = addClient("Alice", "111111141");
    ChatPage page(&chat, ChatPageType::desktopCM, &ffi->serverModel());
    // A narrow page keeps the bubbles narrow: at 0.7 of 360 pixels the limit is about 250, far
    // less than the long texts need on one line.
    page.resize(360, 600);
    page.show();
    struct Case {
        const char* name;
        QString text;
        bool breaksAtSpaces;
    } const cases[] = {
        {"300 letters", QString(300, u'w'), false},
        {"a link", u"see https://example.com/"_qs + QString(280, u'a') + u" now"_qs, false},
        {"a sentence", u"the quick brown fox jumps over the lazy dog "_qs.repeated(6).trimmed(), true},
        {"one word", u"ok"_qs, true},
    };
    // The order matters: the checks below take bubble i as the one for case i, which holds because
    // the messages go in one after the other and findChildren lists children in the order they
    // were added.
    for (const auto& c : cases) awaitTask(chat.receive(alice, c.text));
    // Shown and laid out (a bubble may come a turn later on a loaded machine).
    ASSERT_TRUE(eventually([&page] {
        const auto bubbles = page.findChildren<ChatBubbleText*>();
        return bubbles.size() == 4 && std::all_of(bubbles.begin(), bubbles.end(), [&page](ChatBubbleText* text) {
                   // Visible is not yet laid out: a bubble counts as ready once its height covers
                   // what its text needs at its present width.
                   return text->isVisibleTo(&page) && text->height() >= text->heightForWidth(text->width());
               });
    }));
    const auto bubbles = page.findChildren<ChatBubbleText*>();
    ASSERT_EQ(bubbles.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        auto* text = bubbles[i];
        auto* frame = text->parentWidget();
        EXPECT_LE(frame->width(), int(page.width() * 0.7));
        EXPECT_LE(text->geometry().right(), frame->rect().right());
        // A maximum of 0 means the scroll bar has no range, so no line lies outside the visible
        // part of the bubble.
        EXPECT_EQ(text->verticalScrollBar()->maximum(), 0);
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        auto* document = text->document();
        int lines = 0;
        for (auto block = document->begin(); block != document->end(); block = block.next()) {
            auto* layout = block.layout();
            for (int l = 0; l < layout->lineCount(); ++l, ++lines) {
                const QTextLine line = layout->lineAt(l);
                // naturalTextWidth is fractional while the viewport's width is a whole number, so
                // half a pixel is allowed for rounding.
                EXPECT_LE(line.naturalTextWidth(), text->viewport()->width() + 0.5);
                // Start and length count from the beginning of the block, so end is the position
                // just after the line and end - 1 its last character. For a line "the quick "
                // broken before "brown" that character is the space, which Qt counts as part of
                // the line it ends.
                const int end = line.textStart() + line.textLength();
                // The last line of a block ends with the text, not at a wrap, and so need not end
                // in a space.
                if (cases[i].breaksAtSpaces && l + 1 < layout->lineCount()) {
                    EXPECT_TRUE(block.text().at(end - 1).isSpace()) << "line " << l << " ends inside a word";
                }
            }
        }
        // The three long texts have 300, 308 and 263 characters and must take at least 4 lines;
        // this shows that they wrapped and were not cut off. "ok" is left out.
        if (cases[i].text.size() > 100) {
            EXPECT_GT(lines, 3);
        }
    }
}

// A bubble remembers its heights by width; a new font must not be answered from them: the bigger
// font needs more lines at the same width and more room on one line.
TEST(ChatBubbleTextTest, AFontChangeMeasuresTheTextAgain) {
    ChatBubbleText text(u"the quick brown fox jumps over the lazy dog "_qs.repeated(4).trimmed());
    QFont font = text.font();
    // Sizes in pixels, not points, keep the measurement independent of the screen's resolution.
    font.setPixelSize(12);
    text.setFont(font);
    // The first call fills the remembered heights for width 200; the repeated call below may be
    // answered from them and must agree.
    const int height = text.heightForWidth(200);
    const QSize hint = text.sizeHint();
    EXPECT_EQ(text.heightForWidth(200), height);
    EXPECT_EQ(text.sizeHint(), hint);
    font.setPixelSize(24);
    text.setFont(font);
    // The same width is asked for on purpose: a height left over from the 12 pixel font would
    // equal the old one and fail the comparison.
    EXPECT_GT(text.heightForWidth(200), height);
    EXPECT_GT(text.sizeHint().width(), hint.width());
}

// The keyboard alone: Tab goes past the messages to the input, whose focus shows; Enter sends, Enter
// with the left Shift key starts a new line, Enter on an empty input sends nothing; the model's
// focus requests and its view of the input's focus reach the field.
TEST_F(ChatModelTest, TheChatPageIsDrivenByTheKeyboard) {
    auto& chat = startCm();
    const int alice = addClient("Alice", "111111142");
    // Put in directly: a received message would bring the manager's own window to the front.
    const MessageKey key{u"111111142"_qs, alice};
    chat.changeCurrentKey(key);
    chat.insertMessage(key, ChatLine{u"hello"_qs, ChatAuthor{u"111111142"_qs, u"Alice"_qs}, QDateTime::currentDateTime()});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Gives the Tab key a place to start from, outside the page and before it in the focus order.
    auto* before = new QLineEdit;
    layout->addWidget(before);
    auto* page = new ChatPage(&chat, ChatPageType::desktopCM, &ffi->serverModel());
    layout->addWidget(page);
    window.resize(360, 500);
    MyTheme::applyTo(&window, Brightness::light);
    window.show();
    // Qt gives keyboard focus to a widget only in the active window, so hasFocus() below depends
    // on this.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(eventually([page] { return page->shownTexts().size() == 1; }));
    auto* input = page->input();

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(input->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_TRUE(chat.inputNode().hasFocus());
    // The field's outline turns the theme's accent while it has the keyboard.
    const auto edge = [input] { return input->grab().toImage().pixelColor(0, input->height() / 2); };
    EXPECT_EQ(edge(), MyTheme::lightTheme().primary);

    standin.clearRecordedCalls();
    // Enter on the still empty field. Its result is checked further down, where no call may have
    // been recorded before the real send.
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClicks(input, u"two"_qs);
    // Qt::Key_Shift is the same for both Shift keys, and QTest::keyClick cannot pass a native key
    // code. The press is therefore built by hand with the native code that marks the left key.
    QKeyEvent leftShift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 0, 0xFFE1, 0);
    QApplication::sendEvent(input, &leftShift);
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    // The release has to come before the plain Enter below, or the field might still take the left
    // Shift as held and add another line instead of sending.
    QKeyEvent leftShiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 0, 0xFFE1, 0);
    QApplication::sendEvent(input, &leftShiftUp);
    QTest::keyClicks(input, u"lines"_qs);
    EXPECT_EQ(input->text(), u"two\nlines"_qs);
    // 32 is the height with a single line, to which the field returns after sending.
    EXPECT_GT(input->height(), 32); // it grew by a line
    EXPECT_TRUE(standin.callsOf("cm_send_chat").empty());
    // The keypad's Enter; Key_Return was used above, so both keys are covered.
    QTest::keyClick(input, Qt::Key_Enter);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_send_chat").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_send_chat"), Json::array({Json::array({alice, "two\nlines"})}));
    EXPECT_TRUE(input->text().isEmpty());
    // The field and the model's controller each hold the text; sending must empty both, or the
    // draft would come back from the one left behind.
    EXPECT_TRUE(chat.inputController().text().isEmpty());
    EXPECT_EQ(input->height(), 32);

    // The peer's answer may have brought the manager's own window to the front: the window's focus
    // child tells where the keyboard goes once this window is active again.
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), page->sendButton());
    EXPECT_FALSE(chat.inputNode().hasFocus());
    EXPECT_NE(edge(), MyTheme::lightTheme().primary);
    chat.requestChatInputFocus();
    // The request may reach the field in a later turn of the event loop, hence the wait.
    EXPECT_TRUE(eventually([&window, input] { return window.focusWidget() == input; }));
}

TEST_F(ChatModelTest, TheInputsEnterKeySendsAndShiftEnterIsLeftToTheField) {
    auto& chat = startCm();
    const int alice = addClient("Alice", "111111111");
    // A conversation must be selected, since send() refuses to send without one.
    chat.changeCurrentKey(MessageKey{u"111111111"_qs, alice});
    standin.clearRecordedCalls();
    struct Case {
        const char* name;
        QString input;
        bool enter;
        bool leftShift;
        bool consumed;
        QString inputAfter;
    };
    // Each case sets its own input, so none depends on the one before. "consumed" is true when the
    // model has dealt with the key and false when the field should handle it, as with Shift and
    // Enter, where the field adds the new line. Enter on blanks is consumed and clears the field
    // although nothing is sent.
    const std::vector<Case> cases{
        {"enter on an empty input", QString(), true, false, true, QString()},
        {"another key", u"draft"_qs, false, false, false, u"draft"_qs},
        {"shift+enter", u"draft"_qs, true, true, false, u"draft"_qs},
        {"enter sends", u"draft"_qs, true, false, true, QString()},
        {"enter on blanks", u"   "_qs, true, false, true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chat.inputController().setText(c.input);
        EXPECT_EQ(chat.handleInputKey(c.enter, c.leftShift), c.consumed);
        EXPECT_EQ(chat.inputController().text(), c.inputAfter);
    }
    // Five cases, but only "enter sends" may leave a line in the conversation.
    EXPECT_EQ(texts(chat.conversation(chat.currentKey())), QStringList{u"draft"_qs});
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_send_chat").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_send_chat").size(), 1u);
}

TEST_F(ChatModelTest, AReturningClientFindsItsConversationUnderItsNewConnection) {
    auto& chat = startCm();
    const int first = addClient("Alice", "111111111");
    chatFrom(first, "before");
    ASSERT_TRUE(eventually([&chat] { return !chat.messages().empty(); }));

    ASSERT_TRUE(standin.removeClient(first, false));
    const int second = addClient("Alice", "111111111");
    // The new connection must have another id, or the checks below could not tell an updated key
    // from an untouched one.
    ASSERT_NE(first, second);
    ASSERT_EQ(chat.messages().size(), 1u);
    // Old and new key compare equal, so a lookup alone would keep the old connection number. The
    // stored key has to be replaced as well, because replies are addressed by the number in the
    // key.
    EXPECT_EQ(chat.messages()[0].first.connId, second);
    EXPECT_EQ(chat.currentKey().connId, second);
    EXPECT_EQ(texts(&chat.messages()[0].second), QStringList{u"before"_qs});

    standin.clearRecordedCalls();
    chat.send(line(chat, u"welcome back"_qs));
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_send_chat").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_send_chat")[0], Json::array({second, "welcome back"}));
    EXPECT_EQ(texts(&chat.messages()[0].second), (QStringList{u"welcome back"_qs, u"before"_qs}));
}

TEST_F(ChatModelTest, BadPayloadsAreLoggedAndDropped) {
    auto& chat = startCm();
    const int alice = addClient("Alice", "111111111");
    struct Case {
        const char* name;
        Json event;
        QString logLine; // empty: dropped silently
    };
    // A missing id is logged like a malformed one, with nothing after the colon. An id that parses
    // but belongs to no client gets further and fails on the peer lookup instead.
    const std::vector<Case> cases{
        {"id not a number",
         {{"name", "chat_server_mode"}, {"id", "abc"}, {"text", "x"}},
         u"Failed to receive msg, bad connection id: abc"_qs},
        {"no id",
         {{"name", "chat_server_mode"}, {"text", "x"}},
         u"Failed to receive msg, bad connection id: "_qs},
        {"unknown client",
         {{"name", "chat_server_mode"}, {"id", "9999"}, {"text", "x"}},
         u"Failed to receive msg, peerId is null"_qs},
        {"no text", {{"name", "chat_server_mode"}, {"id", std::to_string(alice)}}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(standin.injectEvent("cm", c.event), 1);
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(eventually([this, &c] { return log.contains(c.logLine); }));
        }
    }
    // A good message after them still arrives, and alone.
    chatFrom(alice, "ok");
    // The case without a text leaves no log line to wait for, so the good message sent after it
    // marks the point where the results can be checked. One conversation with one text then shows
    // that no bad payload was stored.
    ASSERT_TRUE(eventually([&chat] { return !chat.messages().empty(); }));
    EXPECT_EQ(chat.messages().size(), 1u);
    EXPECT_EQ(texts(&chat.messages()[0].second), QStringList{u"ok"_qs});
    // The connection manager shows its chat in the side page, so the floating window stays closed.
    EXPECT_FALSE(chat.isChatWindowShown());
}

TEST_F(ChatModelTest, VoiceCallEventsSetTheStatusAndIncomingOnlyInTheConnectionManager) {
    initStandinCore(context, u"main"_qs);
    FFI session(context);
    auto& chat = session.chatModel();
    auto dispatch = session.ffiModel().startEventListener(session.sessionId(), u"100000002"_qs);
    struct Case {
        const char* event;
        bool isCm;
        VoiceCallStatus expected;
    };
    // The cases share one model and run in order, each starting from the status the last one left.
    // The second expects waitingForResponse because an incoming call is ignored outside the
    // connection manager; the last sends the same event with the flag set, from notStarted, and
    // gets incoming.
    const std::vector<Case> cases{
        {"on_voice_call_waiting", false, VoiceCallStatus::waitingForResponse},
        {"on_voice_call_incoming", false, VoiceCallStatus::waitingForResponse}, // unchanged
        {"on_voice_call_started", false, VoiceCallStatus::connected},
        {"on_voice_call_closed", false, VoiceCallStatus::notStarted},
        {"on_voice_call_incoming", true, VoiceCallStatus::incoming},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        chat.isCmWindow = c.isCm;
        // Awaiting the handler means the status can be read at once, without polling.
        awaitTask(dispatch(Json{{"name", c.event}}));
        EXPECT_EQ(chat.voiceCallStatus().value(), c.expected);
    }
}

// A session window with two session tabs; the chat's peer is on the second.
class SessionChatTest : public ChatModelTest {
protected:
    static constexpr const char16_t* kPeer = u"100000002";

    void SetUp() override {
        // The window's types are set before the core and the session are created, so that both
        // start in a remote desktop window.
        context->currentDesktopType = DesktopType::remote;
        context->currentWindowType = WindowType::RemoteDesktop;
        initStandinCore(context, u"remote"_qs);
        // The registry owns the controller; tabs only borrows it for the tests.
        tabs = &context->registry().put(std::make_unique<DesktopTabController>(DesktopTabType::remoteScreen));
        tabs->add(TabInfo{.key = QString::fromUtf16(kPeer)});
        // The peer's tab has index 0, and adding this one selects index 1. The peer's tab
        // therefore starts out hidden, which the unread and minimised tests rely on.
        tabs->add(TabInfo{.key = u"100000003"_qs});
        // Creates the peer's shared states, among them the unread count that unread() looks up.
        initSharedStates(context->registry(), QString::fromUtf16(kPeer));
        session = std::make_unique<FFI>(context);
        // The peer information's handler runs on after `isSet`; it ends with `changed`.
        bool peerInfoHandled = false;
        auto& info = session->ffiModel().peerInfo();
        QObject::connect(&info, &PeerInfo::changed, &engine, [&info, &peerInfoHandled] {
            if (info.isSet.value()) peerInfoHandled = true;
        });
        session->start(QString::fromUtf16(kPeer));
        ASSERT_TRUE(eventually([&peerInfoHandled] { return peerInfoHandled; }));
        overlay.isAttached = true;
        // The model gets a pointer to the fixture's overlay, so a test can change isAttached or
        // middleBlocked later and the model sees it.
        session->chatModel().setOverlayState(&overlay);
        dispatch = session->ffiModel().startEventListener(session->sessionId(), QString::fromUtf16(kPeer));
    }

    // Closing is awaited so that the session has finished its work before the fixture's members
    // are destroyed.
    void TearDown() override { awaitTask(session->close()); }

    int unread() const {
        return UnreadChatCountState::find(context->registry(), QString::fromUtf16(kPeer)).value();
    }

    DesktopTabController* tabs = nullptr;
    std::unique_ptr<FFI> session;
    BlockableOverlayState overlay;
    std::function<QCoro::Task<>(GlobalEvent)> dispatch;
};

TEST_F(SessionChatTest, AMessageOnAHiddenTabCountsAsUnreadAndOpensTheChatWindow) {
    auto& chat = session->chatModel();
    // Makes sure the peer's tab, index 0, is hidden; otherwise the unread check below would prove
    // nothing.
    ASSERT_EQ(tabs->state().selected, 1);
    awaitTask(dispatch(Json{{"name", "chat_client_mode"}, {"text", "hi from the peer"}}));

    const MessageKey key{QString::fromUtf16(kPeer), ChatModel::clientModeID};
    EXPECT_EQ(texts(chat.conversation(key)), QStringList{u"hi from the peer"_qs});
    EXPECT_EQ(chat.currentKey().connId, ChatModel::clientModeID);
    EXPECT_EQ(chat.currentUser()->id, QString::fromUtf16(kPeer));
    EXPECT_EQ(chat.currentUser()->name, session->ffiModel().peerInfo().username);
    EXPECT_EQ(unread(), 1);
    EXPECT_EQ(tabs->state().selected, 1);
    // The floating window opens at its default place and takes the input from the remote image.
    EXPECT_EQ(chat.chatWindowEntry(), std::optional<QPointF>(ChatModel::kDefaultChatWindowPosition));
    EXPECT_TRUE(chat.chatWindowActive().value());
    EXPECT_TRUE(overlay.middleBlocked.value());

    // Back to the remote image, then a press in the window takes the input again.
    overlay.middleBlocked.set(false);
    // The window's active state follows the overlay's block in both directions: releasing the
    // block makes the window inactive, and a press in the window sets both again.
    EXPECT_FALSE(chat.chatWindowActive().value());
    chat.onChatWindowPressed();
    EXPECT_TRUE(chat.chatWindowActive().value());
    EXPECT_TRUE(overlay.middleBlocked.value());

    // Replies go through the session.
    standin.clearRecordedCalls();
    chat.send(line(chat, u" thanks "_qs));
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("session_send_chat").empty(); }));
    // The session is named by its id written without braces, and the reply arrives trimmed, as in
    // the connection manager.
    EXPECT_EQ(standin.callsOf("session_send_chat")[0],
              Json::array({session->sessionId().toString(QUuid::WithoutBraces).toStdString(), "thanks"}));
    EXPECT_TRUE(standin.callsOf("cm_send_chat").empty());
    EXPECT_EQ(texts(chat.conversation(key)), (QStringList{u"thanks"_qs, u"hi from the peer"_qs}));

    // A new start of the session empties the conversation but keeps it; closing hides the window.
    chat.resetClientMode();
    // Checked before the messages are read, since "emptied" and "removed" are different outcomes
    // and only the first is right here.
    ASSERT_NE(chat.conversation(key), nullptr);
    EXPECT_TRUE(chat.conversation(key)->messages.isEmpty());
    chat.close();
    EXPECT_FALSE(chat.isChatWindowShown());
    EXPECT_FALSE(overlay.middleBlocked.value());
}

TEST_F(SessionChatTest, AMessageWhileMinimisedRaisesTheWindowAndSelectsTheTab) {
    manager->minimize();
    ASSERT_TRUE(manager->isMinimized());
    awaitTask(dispatch(Json{{"name", "chat_client_mode"}, {"text", "ping"}}));
    // Unlike the message on a hidden tab of a window in use, this one moves the selection from 1
    // to the peer's tab, 0. The conversation is then in view, so nothing counts as unread.
    EXPECT_EQ(tabs->state().selected, 0);
    EXPECT_EQ(unread(), 0);
    EXPECT_EQ(session->chatModel().messages().size(), 1u);
}

TEST_F(SessionChatTest, WithoutAnAttachedOverlayNoWindowOpensButTheMessageIsKept) {
    // SetUp has already handed the overlay to the model, so this shows that isAttached is read
    // when a message arrives and not when the overlay is set.
    overlay.isAttached = false;
    awaitTask(dispatch(Json{{"name", "chat_client_mode"}, {"text", "ping"}}));
    EXPECT_FALSE(session->chatModel().isChatWindowShown());
    EXPECT_EQ(session->chatModel().messages().size(), 1u);
}

TEST_F(ChatModelTest, NothingIsSentWithoutASelectedConversation) {
    initStandinCore(context, u"main"_qs);
    FFI session(context);
    standin.clearRecordedCalls();
    session.chatModel().send(line(session.chatModel(), u"hello"_qs));
    EXPECT_TRUE(session.chatModel().messages().empty());
    // Checked without waiting: the refusal is logged within the call to send() itself.
    EXPECT_TRUE(log.contains(u"Failed to send msg, no conversation is selected"_qs));
    // Nothing can be waited for when no call is expected, so a short pause gives a stray one time
    // to be recorded.
    QTest::qWait(50);
    EXPECT_TRUE(standin.callsOf("cm_send_chat").empty());
    EXPECT_TRUE(standin.callsOf("session_send_chat").empty());
}

} // namespace
