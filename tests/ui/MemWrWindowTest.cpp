// The DSP memory service tool over a virtual amplifier: words written and read back through the
// link's sender thread, replies posted from the thread that read them (ThreadSanitizer runs this).

#include "ControllerFixture.h"
#include "app/Settings.h"
#include "device/Packet.h"
#include "ui/CMemWrWnd.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace nevrix::test {
namespace {

class MemWrWindowTest : public ControllerTest {
protected:
    void setText(CMemWrWnd& mem, const char* edit, const char* text) {
        auto* e = mem.control<QLineEdit>(QString::fromLatin1(edit));
        ASSERT_NE(e, nullptr) << edit;
        e->setText(QString::fromUtf8(text));
    }
    void click(CMemWrWnd& mem, const char* button) {
        mem.control<QAbstractButton>(QString::fromLatin1(button))->click();
        drain();
        // The reply is posted by the sender thread; let it arrive.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
    std::size_t memoryRequests() const {
        std::size_t n = 0;
        for (const auto& p : dev->received()) {
            n += p.type == static_cast<std::uint8_t>(device::PacketType::Dsp) &&
                 p.subcmd == static_cast<std::uint8_t>(device::DspSub::MemData);
        }
        return n;
    }
    std::shared_ptr<sim::VirtualDevice> dev;
};

TEST_F(MemWrWindowTest, WordsAreWrittenAndReadWithDecimalAndHexadecimalAddresses) {
    dev = addDevice(L"M1");
    dev->withState([](sim::DeviceState& d) { d.memory[17] = 0x4D2; });
    open();
    settle(5);
    ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    CMemWrWnd mem(wnd.get(), ctl().link());
    QString error;
    ASSERT_TRUE(mem.create(&error)) << error.toStdString();
    mem.show();

    // A write with a hexadecimal address lands in the device's memory.
    setText(mem, "addr_edit", "0x1F");
    setText(mem, "data_edit", "0xCAFE");
    click(mem, "write_btn");
    std::uint32_t written = 0;
    dev->withState([&written](sim::DeviceState& d) { written = d.memory.count(31) != 0 ? d.memory[31] : 0; });
    EXPECT_EQ(written, 0xCAFEu);
    EXPECT_EQ(kit::shownText(mem.control(QStringLiteral("addr_edit"))), QStringLiteral("0x0000001f"));
    EXPECT_EQ(readSettingString("config", "mem_addr", ""), "31");
    EXPECT_EQ(readSettingString("config", "mem_data", ""), "51966");

    // Reads of one word: decimal (a leading 0 is no octal), hexadecimal, and the word just written.
    struct Case {
        const char* address;
        std::uint32_t shownAddress;
        std::uint32_t data;
    };
    const Case cases[] = {{"017", 17, 0x4D2}, {"0x11", 17, 0x4D2}, {"31", 31, 0xCAFE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        setText(mem, "data_edit", "0");
        setText(mem, "addr_edit", c.address);
        click(mem, "read_btn");
        EXPECT_EQ(mem.address(), c.shownAddress);
        EXPECT_EQ(mem.data(), c.data);
        EXPECT_EQ(kit::shownText(mem.control(QStringLiteral("data_edit"))),
                  QStringLiteral("0x%1").arg(c.data, 8, 16, QLatin1Char('0')));
    }

    // Text that is no 32-bit number is refused with a message and never sent.
    const std::size_t sent = memoryRequests();
    for (const char* bad : {"12g4", "", "0x100000000"}) {
        SCOPED_TRACE(bad);
        boxes.clear();
        setText(mem, "addr_edit", bad);
        click(mem, "read_btn");
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_EQ(kit::shownText(mem.control(QStringLiteral("addr_edit"))), QStringLiteral("0x0000001f"));
    }
    setText(mem, "addr_edit", "0x20");
    setText(mem, "data_edit", "zz");
    click(mem, "write_btn");
    EXPECT_EQ(memoryRequests(), sent);
    EXPECT_EQ(mem.address(), 31u);

    // The settings remember the last word for the next opening.
    mem.close();
    CMemWrWnd again(wnd.get(), ctl().link());
    ASSERT_TRUE(again.create(&error)) << error.toStdString();
    EXPECT_EQ(kit::shownText(again.control(QStringLiteral("addr_edit"))), QStringLiteral("0x0000001f"));
    EXPECT_EQ(kit::shownText(again.control(QStringLiteral("data_edit"))), QStringLiteral("0x0000cafe"));
}

} // namespace
} // namespace nevrix::test
