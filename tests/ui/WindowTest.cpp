// Windows: the message box and its answers, posted messages with owned payloads, timers by id.

#include "UiTestEnv.h"
#include "kit/CCircleProgressUI.h"
#include "kit/CSButtonUI.h"
#include "kit/KitWindow.h"
#include "kit/PopupMenu.h"
#include "ui/CMsgWnd.h"

#include <QAbstractButton>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

namespace nevrix {
namespace {

// Fixture for the message boxes; each test loads the built-in skin first.
class MsgWndTest : public ::testing::Test {
protected:
    void SetUp() override { test::useBuiltInSkin(); }

    // Runs a box and presses `button` as the user would once it is up.
    static int answer(CMsgWnd& box, const char* button) {
        QTimer::singleShot(0, &box, [&box, button] {
            auto* b = box.control<QAbstractButton>(QString::fromLatin1(button));
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(b->isVisible()) << button;
            QTest::mouseClick(b, Qt::LeftButton);
        });
        // runModal returns the answer the click gave the box.
        return box.runModal(nullptr);
    }
};

TEST_F(MsgWndTest, ButtonsAnswerOneZeroAndTwo) {
    const struct {
        const char* button;
        int buttons;
        int answer;
    } cases[] = {
        {"confirm_btn", 2, 1}, {"cancel_btn", 2, 0},  {"closebtn", 2, 0},
        {"third_btn", 3, 2},   {"confirm_btn", 1, 1},
    };
    // mid(0, n) gives the box its first n button texts; confirm answers 1, cancel and the close
    // button 0, the third button 2.
    const QStringList texts = {QStringLiteral("${default}"), QStringLiteral("${cancel}"),
                               QStringLiteral("${emptied}")};
    for (const auto& c : cases) {
        CMsgWnd box(nullptr);
        QString error;
        ASSERT_TRUE(box.create(QStringLiteral("${tips}"), QStringLiteral("${empty_output_tips}"),
                               texts.mid(0, c.buttons), &error))
            << error.toStdString();
        EXPECT_EQ(answer(box, c.button), c.answer) << c.button << " of " << c.buttons;
    }
}

TEST_F(MsgWndTest, FormsShowTheirButtonsAndResolvedTexts) {
    CMsgWnd question(nullptr);
    QString error;
    // Made without a list of texts, the box is a question: cancel shown, third hidden.
    ASSERT_TRUE(question.create(QStringLiteral("${tips}"), QStringLiteral("${reset_all_eq_tips}"), &error));
    EXPECT_FALSE(question.control(QStringLiteral("cancel_btn"))->isHidden());
    EXPECT_TRUE(question.control(QStringLiteral("third_btn"))->isHidden());
    EXPECT_EQ(question.windowTitle(), QStringLiteral("msgwnd"));
    // The message text is resolved, so no ${ key is left in it.
    EXPECT_FALSE(
        question.control<QLabel>(QStringLiteral("MessageText"))->text().contains(QLatin1String("${")));

    CMsgWnd info(nullptr);
    // A single button text hides cancel as well.
    ASSERT_TRUE(info.create(QStringLiteral("${tips}"), QStringLiteral("${device_reboot}"),
                            {QStringLiteral("${confirm}")}, &error));
    EXPECT_TRUE(info.control(QStringLiteral("cancel_btn"))->isHidden());
    EXPECT_TRUE(info.control(QStringLiteral("third_btn"))->isHidden());
}

TEST_F(MsgWndTest, CloseAllEndsOpenBoxesWithZero) {
    CMsgWnd box(nullptr);
    QString error;
    ASSERT_TRUE(box.create(QStringLiteral("${tips}"), QStringLiteral("${device_plugout}"), &error));
    // Runs once the modal loop is up; CloseAll ends the open box with answer 0.
    QTimer::singleShot(0, [] { CMsgWnd::CloseAll(); });
    EXPECT_EQ(box.runModal(nullptr), 0);
}

// Counts live payloads: up by one when made, down by one when destroyed, so the counter shows how
// many are not yet freed.
struct Counted : kit::MessagePayload {
    explicit Counted(std::atomic<int>& counter, int v) : alive(counter), value(v) { ++alive; }
    ~Counted() override { --alive; }
    // A reference, so the counter must outlive every payload.
    std::atomic<int>& alive;
    int value;
};

class Receiver : public kit::KitWindow {
public:
    QStringList got;
    Qt::HANDLE thread = nullptr;
    int ticks = 0;
    std::unique_ptr<kit::MessagePayload> kept;

protected:
    // Records the thread each message is handled on, and for Counted or MenuClick payloads a line
    // of the message's fields.
    bool onMessage(kit::PostedMessage& m) override {
        thread = QThread::currentThreadId();
        if (auto* c = m.payloadAs<Counted>()) {
            got << QStringLiteral("%1 %2 %3 %4")
                       .arg(m.message())
                       .arg(m.wParam())
                       .arg(m.lParam())
                       .arg(c->value);
            // Value 99 takes its payload out of the message, so that one outlives the handling.
            if (c->value == 99) {
                kept = m.takePayload();
            }
        } else if (auto* click = m.payloadAs<kit::MenuClick>()) {
            got << QStringLiteral("%1 %2 %3").arg(m.message()).arg(click->name, click->userData);
        } else {
            // Messages without a known payload are left unhandled, so handlers added with
            // handleMessage get them.
            return false;
        }
        return true;
    }
    // Stops the timer on its first tick, so ticks stays at 1.
    void onTimer(int id) override {
        ++ticks;
        stopTimer(id);
    }
};

TEST(PostedMessageTest, PayloadsArriveOnTheWindowThreadAndAreFreedAfterwards) {
    std::atomic<int> alive{0};
    Receiver window;
    // Posted from another thread and joined before the loop runs, so both messages wait together.
    std::thread worker([&] { window.postMessage(1243, 7, -3, std::make_unique<Counted>(alive, 5)); });
    worker.join();
    window.postMessage(1234, 1, 2, std::make_unique<Counted>(alive, 99));
    // Delivers both in the order posted: the worker's message, then the test thread's.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.got, QStringList({"1243 7 -3 5", "1234 1 2 99"}));
    EXPECT_EQ(window.thread, QThread::currentThreadId());
    EXPECT_EQ(alive, 1); // the one the window took
    window.kept.reset();
    EXPECT_EQ(alive, 0);
}

TEST(PostedMessageTest, AGoneWindowDropsPayloadsSafely) {
    std::atomic<int> alive{0};
    kit::MessageTarget target;
    {
        Receiver window;
        target = window.target();
        EXPECT_TRUE(target.post(1234, 0, 0, std::make_unique<Counted>(alive, 1)));
        EXPECT_EQ(alive, 1);
    } // destroyed before the message was delivered
    // The payload was freed when the window went, though it was never delivered.
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(target.alive());
    // A post to a gone window fails and the payload is freed at once, so the count stays 0.
    EXPECT_FALSE(target.post(1234, 0, 0, std::make_unique<Counted>(alive, 2)));
    EXPECT_EQ(alive, 0);
    QCoreApplication::processEvents();
}

// A burst of messages, as every reply of a read comes while the window is busy painting: each
// message is handled once and in the order posted, whatever turns the delivery is cut into.
class BurstWindow : public kit::KitWindow {
public:
    static constexpr unsigned kMessage = 1234;
    std::vector<int> got;
    std::function<void(int)> onEach;

    // A worker thread posts `count` messages with their index as wParam and is joined, so the
    // whole burst waits before any of it is handled.
    void postBurst(int count) {
        std::thread worker([this, count] {
            for (int i = 0; i < count; ++i) {
                postMessage(kMessage, static_cast<std::uintptr_t>(i));
            }
        });
        worker.join();
    }

protected:
    bool onMessage(kit::PostedMessage& m) override {
        if (m.message() != kMessage) {
            return false;
        }
        const int i = static_cast<int>(m.wParam());
        got.push_back(i);
        if (onEach) {
            onEach(i);
        }
        return true;
    }
};

// 0 to count - 1, the order the burst must arrive in.
std::vector<int> upTo(int count) {
    std::vector<int> all(static_cast<std::size_t>(count));
    std::iota(all.begin(), all.end(), 0);
    return all;
}

TEST(PostedMessageTest, ALongHandlerEndsTheTurnAndTheLoopRunsBeforeTheRest) {
    BurstWindow window;
    window.onEach = [](int i) {
        if (i == 0) {
            // Longer than a turn: the rest must wait behind what the loop already has.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * kit::MessageTarget::kTurnMs));
        }
    };
    window.postBurst(200);
    std::size_t seenByTheLoop = 0;
    // Queued after the whole burst; it records how many messages were handled when the loop got to
    // run it.
    QMetaObject::invokeMethod(
        &window, [&] { seenByTheLoop = window.got.size(); }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.got.size() == 200; }, 5000));
    EXPECT_EQ(window.got, upTo(200));
    // Only message 0 was handled before the queued call ran: the long handler ended the turn and
    // the loop ran first.
    EXPECT_EQ(seenByTheLoop, 1u);
}

TEST(PostedMessageTest, AHandlerThatRunsALoopGetsTheLaterMessagesDeliveredInIt) {
    BurstWindow window;
    std::vector<int> inLoop;
    QEventLoop* nested = nullptr;
    // Messages delivered while the nested loop runs are recorded; message 20 quits it, and the
    // rest arrive after the handler of 5 returns.
    window.onEach = [&](int i) {
        if (nested != nullptr) {
            inLoop.push_back(i);
            if (i == 20) {
                nested->quit();
                nested = nullptr;
            }
        } else if (i == 5) {
            // As the loading window does: a modal loop inside the handler of one message.
            QEventLoop loop;
            nested = &loop;
            // Ends the nested loop after 5 seconds if message 20 never comes.
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
            nested = nullptr;
        }
    };
    window.postBurst(40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.got.size() == 40; }, 10000));
    EXPECT_EQ(window.got, upTo(40));
    // Messages 6 to 20, 15 of them, were handled inside the nested loop.
    std::vector<int> expected(15);
    std::iota(expected.begin(), expected.end(), 6);
    EXPECT_EQ(inLoop, expected);
}

TEST(KitWindowTest, FeatureHandlersGetWhatTheWindowLeaves) {
    Receiver window;
    QStringList ran;
    // Extra handler for message 1240, which gets it because the window's own handler leaves
    // payload-less messages.
    window.handleMessage(1240,
                         [&](kit::PostedMessage& m) { ran << QStringLiteral("message %1").arg(m.wParam()); });
    window.handleTimer(4114, [&] {
        ran << QStringLiteral("timer");
        // Stops itself, so "timer" is recorded once.
        window.stopTimer(4114);
    });
    window.postMessage(1240, 9); // no payload: the window's own handler leaves it
    QCoreApplication::processEvents();
    window.setTimer(4114, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 2000));
    EXPECT_EQ(ran, QStringList({"message 9", "timer"}));
}

TEST(KitWindowTest, TimersRunByIdAndStop) {
    Receiver window;
    // A 1 ms timer is active under its own id only.
    window.setTimer(7700, 1);
    EXPECT_TRUE(window.timerActive(7700));
    EXPECT_FALSE(window.timerActive(7699));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.ticks > 0; }, 2000));
    // Exactly one tick, and the timer is no longer active, because onTimer stops it.
    EXPECT_EQ(window.ticks, 1);
    EXPECT_FALSE(window.timerActive(7700));
}

// A window remembers names it did not find; a control that comes later, with a layout or with a
// window it owns, must still be found.
TEST_F(MsgWndTest, AControlAskedForBeforeItCameIsFoundOnceItIsThere) {
    const QString name = QStringLiteral("confirm_btn");
    Receiver window;
    // Asked twice before the layout exists; the miss it remembers must not hide the control once
    // it is loaded.
    EXPECT_EQ(window.control(name), nullptr);
    EXPECT_EQ(window.control(name), nullptr);
    QString error;
    ASSERT_TRUE(window.loadLayout(QStringLiteral("XML_MSG"), &error)) << error.toStdString();
    EXPECT_NE(window.control(name), nullptr);

    Receiver owner;
    EXPECT_EQ(owner.control(name), nullptr);
    Receiver box;
    // A dialog owned by `owner`: once its layout loads, the owner finds its controls, the same
    // widget the box returns.
    box.setParent(&owner, Qt::Dialog);
    EXPECT_EQ(owner.control(name), nullptr);
    ASSERT_TRUE(box.loadLayout(QStringLiteral("XML_MSG"), &error)) << error.toStdString();
    EXPECT_NE(owner.control(name), nullptr);
    EXPECT_EQ(owner.control(name), box.control(name));
}

TEST(PopupMenuTest, ItemsReportNameAndUserDataToTheOwner) {
    test::useBuiltInSkin();
    Receiver window;
    QString error;
    // The menu reports clicks to the window's target.
    auto menu = kit::PopupMenu::load(QStringLiteral("xml/source_menu.xml"), window.target(), &window, &error);
    ASSERT_NE(menu, nullptr) << error.toStdString();
    menu->setItemVisible(QStringLiteral("source_item_coax"), false);
    menu->setItemChecked(QStringLiteral("source_item_bt"), true);
    menu->removeItem(QStringLiteral("source_item_dmp"));
    EXPECT_FALSE(menu->item(QStringLiteral("source_item_coax"))->isVisible());
    EXPECT_TRUE(menu->item(QStringLiteral("source_item_bt"))->isChecked());
    EXPECT_EQ(menu->item(QStringLiteral("source_item_dmp")), nullptr);
    menu->item(QStringLiteral("source_item_aux"))->trigger();
    QCoreApplication::processEvents();
    // The triggered item arrives as message 1027 with its name and user data 3.
    EXPECT_EQ(window.got, QStringList{"1027 source_item_aux 3"});
}

} // namespace
} // namespace nevrix

namespace nevrix {
namespace {

TEST(OwnControlsTest, RingFillsClockwiseFromTheBottomAndSwitchPaintsItsSelectedState) {
    kit::CCircleProgressUI ring;
    ring.resize(100, 100);
    ring.setProperty("bkcolor", QColor(Qt::black));
    ring.setProperty("forecolor", QColor(Qt::red));
    ring.setMinimum(0);
    ring.setMaximum(100);
    ring.setValue(25); // a quarter turn: from six o'clock to nine o'clock
    const QImage image = ring.grab().toImage();
    // Lower left lies inside the filled quarter; lower right and top lie in the unfilled ring.
    EXPECT_EQ(image.pixelColor(20, 80), QColor(Qt::red));   // lower left, inside the ring
    EXPECT_EQ(image.pixelColor(80, 80), QColor(Qt::black)); // lower right
    EXPECT_EQ(image.pixelColor(50, 8), QColor(Qt::black));  // top
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white)); // the inset centre

    kit::CSButtonUI button;
    button.setText(QStringLiteral("AMP ON"));
    button.resize(80, 30);
    button.setProperty("selectedbkcolor", QColor(0, 128, 255));
    // Before selection the point at (6, 15) does not show the selected colour; after setSelected
    // it does.
    EXPECT_NE(button.grab().toImage().pixelColor(6, 15), QColor(0, 128, 255));
    button.setSelected(true);
    EXPECT_EQ(button.grab().toImage().pixelColor(6, 15), QColor(0, 128, 255));
}

} // namespace
} // namespace nevrix
