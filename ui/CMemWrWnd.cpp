/*
 * A modal tool that reads or writes one word of the DSP's memory. create loads the layout and puts
 * the stored address and data into the edits. It registers a reply sink for memory replies and
 * routes the read, write and close buttons. ReadWord checks the typed address, shows and stores
 * it, and queues a read. The answer comes back as a posted ReadMemValue message, which onMessage
 * shows in both edits. WriteWord sends only when both edits hold a valid word. The destructor
 * removes the sink from the link, but only if create got far enough to register it.
 */
#include "ui/CMemWrWnd.h"

#include "app/DebugLog.h"
#include "app/Settings.h"
#include "controller/EditNumbers.h"
#include "controller/ReplyMessages.h"
#include "device/DspDevice.h"
#include "device/MemRequests.h"
#include "kit/KeyText.h"
#include "kit/RefusedMark.h"
#include "ui/CMsgWnd.h"

#include <QLineEdit>

#include <string>

namespace nevrix {

namespace {

// Eight zero-padded lowercase hex digits after "0x": 255 becomes "0x000000ff" and 0 becomes
// "0x00000000".
QString wordText(std::uint32_t v) {
    return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0'));
}

// A stored word: the settings keep it as decimal text; anything else reads as 0.
std::uint32_t storedWord(const char* key) {
    return parseMemWord(readSettingString("config", key, "0")).value_or(0);
}

} // namespace

CMemWrWnd::CMemWrWnd(QWidget* owner, device::DspDevice& link) : KitWindow(owner), mLink(link) {
    setObjectName(QStringLiteral("MemWrWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

CMemWrWnd::~CMemWrWnd() {
    if (mSink) {
        // After this returns no reading thread is inside the sink (the decoder posts under its lock).
        mLink.SetNotifyTarget(device::NotifyTarget::Mem, nullptr);
    }
}

bool CMemWrWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_MEM_WR"), error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("MemWrWnd"));
    // These run before the sink exists, so the edits and settings are set even if no reply ever
    // arrives.
    setAddress(storedWord("mem_addr"));
    setData(storedWord("mem_data"));
    // The sink is made only after the layout has loaded. A failed create leaves mSink null, so the
    // destructor then skips the unregistering.
    mSink = std::make_unique<WindowReplySink>(target());
    mLink.SetNotifyTarget(device::NotifyTarget::Mem, mSink.get());
    router()
        .table(QStringLiteral("modal"))
        .on(QStringLiteral("click"), QStringLiteral("read_btn"),
            [this](const kit::Notification&) { ReadWord(); })
        .on(QStringLiteral("click"), QStringLiteral("write_btn"),
            [this](const kit::Notification&) { WriteWord(); })
        .on(QStringLiteral("click"), QStringLiteral("closebtn"),
            [this](const kit::Notification&) { done(0); });
    return true;
}

// Keeps the member, the edit and the settings file in step. The value is written as decimal text,
// which is the form storedWord reads back.
void CMemWrWnd::setAddress(std::uint32_t addr) {
    mAddr = addr;
    kit::setLiteralText(control(QStringLiteral("addr_edit")), wordText(addr));
    writeSetting("config", "mem_addr", std::to_string(addr));
}

void CMemWrWnd::setData(std::uint32_t data) {
    mData = data;
    kit::setLiteralText(control(QStringLiteral("data_edit")), wordText(data));
    writeSetting("config", "mem_data", std::to_string(data));
}

std::optional<std::uint32_t> CMemWrWnd::typedWord(const char* edit, std::uint32_t stored) {
    QWidget* w = control(QString::fromLatin1(edit));
    auto* line = qobject_cast<QLineEdit*>(w);
    // When the control is missing or is not a line edit, the stored word stands in and nothing is
    // refused.
    const auto word = line != nullptr ? parseMemWord(line->text().toStdString()) : std::optional(stored);
    if (!word) {
        DebugLog("%s: not a 32-bit number, nothing sent\n", edit);
        // The refused text is replaced by the last good word, so the edit never keeps a value that
        // was not sent.
        kit::setLiteralText(w, wordText(stored));
        kit::markRefused(w);
        CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"), QStringLiteral("${mem_refused}"),
                                {QStringLiteral("${confirm}")});
    }
    return word;
}

void CMemWrWnd::ReadWord() {
    const auto addr = typedWord("addr_edit", mAddr);
    if (!addr) {
        return;
    }
    // The typed value is stored before the read is queued. Typing "16" shows "0x00000010" even if
    // the device never answers.
    setAddress(*addr);
    DebugLog("read_btn read dsp mem, addr(0x%08x)\n", *addr);
    device::queueGetMemData(mLink, *addr);
}

void CMemWrWnd::WriteWord() {
    const auto addr = typedWord("addr_edit", mAddr);
    if (!addr) {
        return;
    }
    // The data is checked only after the address passed. A bad address therefore gives one message
    // box, and no write goes out.
    const auto data = typedWord("data_edit", mData);
    if (!data) {
        return;
    }
    setAddress(*addr);
    setData(*data);
    DebugLog("write_btn write dsp mem, addr(0x%08x), data(0x%08x)\n", *addr, *data);
    mLink.Set_MemData(*addr, *data, false);
}

bool CMemWrWnd::onMessage(kit::PostedMessage& message) {
    // Any other message returns false and is left to the caller.
    if (message.message() != static_cast<unsigned>(device::ReplyMessage::ReadMemValue)) {
        return false;
    }
    const auto* payload = message.payloadAs<ReplyMessagePayload>();
    const auto* record =
        payload != nullptr ? std::get_if<device::MemDataRecord>(&payload->reply.payload) : nullptr;
    if (record != nullptr) {
        DebugLog("mem data = addr(0x%08x), data(0x%08x)\n", record->address, record->data);
        setAddress(record->address);
        setData(record->data);
    }
    // A ReadMemValue message is consumed even when its payload is not a memory record. In that
    // case nothing changes on screen.
    return true;
}

// The window lives on the stack for one modal run. Returns -1 when the layout cannot be built;
// otherwise returns the modal result, which is 0 when closebtn is clicked.
int CMemWrWnd::Run(QWidget* owner, device::DspDevice& link) {
    CMemWrWnd wnd(owner, link);
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("memory window: %s\n", error.toUtf8().constData());
        return -1;
    }
    return wnd.runModal(owner);
}

} // namespace nevrix
