// Any bytes as a layout file of the skin: built into a window or refused with a reason, as the
// windows load their layouts, own controls and "${key}" texts included.

#include "SkinFuzzSupport.h"
#include "kit/UiLoader.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nevrix::fuzz::startOffscreenApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray layout(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!nevrix::fuzz::useSkinWith("xml/fuzz.ui", layout)) {
        return 0;
    }
    QWidget parent;
    QString error;
    // The window owns what was built; it goes with `parent`.
    const QWidget* built = nevrix::kit::loadLayoutResource(QStringLiteral("XML_FUZZ"), &parent, &error);
    if (built == nullptr && error.isEmpty()) {
        std::abort(); // a refusal always says why
    }
    return 0;
}
