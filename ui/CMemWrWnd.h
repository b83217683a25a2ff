#pragma once

// The DSP memory service tool (layout "XML_MEM_WR"), behind the main page's "btn_debug": reads and
// writes one 32-bit word of the DSP's memory. Address and data are typed in decimal or as 0x and
// hexadecimal digits and shown as "0x%08x"; the last ones used are kept in the settings file
// ("mem_addr", "mem_data"). While the window is open the link's memory replies come here, posted
// from the thread that read them, and are shown as they arrive.

#include "device/Replies.h"
#include "kit/KitWindow.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace nevrix::device {
class DspDevice;
}

namespace nevrix {

class CMemWrWnd : public kit::KitWindow {
    Q_OBJECT
public:
    CMemWrWnd(QWidget* owner, device::DspDevice& link);
    ~CMemWrWnd() override;
    bool create(QString* error);

    static int Run(QWidget* owner, device::DspDevice& link);

    std::uint32_t address() const { return mAddr; }
    std::uint32_t data() const { return mData; }

    void ReadWord();
    void WriteWord();

protected:
    bool onMessage(kit::PostedMessage& message) override;

private:
    // The word typed into `edit`; nothing (and the edit shows `stored` again, and the user is
    // told) when the text is not a 32-bit number.
    std::optional<std::uint32_t> typedWord(const char* edit, std::uint32_t stored);
    void setAddress(std::uint32_t addr);
    void setData(std::uint32_t data);

    device::DspDevice& mLink;
    std::unique_ptr<device::ReplySink> mSink;
    std::uint32_t mAddr = 0;
    std::uint32_t mData = 0;
};

} // namespace nevrix
