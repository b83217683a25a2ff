// Any bytes as a language file or a menu file of the skin (the first byte picks which): read or
// refused with a reason, and every text resolved without reading past it.

#include "SkinFuzzSupport.h"
#include "kit/LanguageTable.h"
#include "kit/PopupMenu.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nevrix::fuzz::startOffscreenApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    QString error;
    if (data[0] & 1) {
        QHash<QString, QString> texts;
        const bool read = nevrix::kit::LanguageTable::parse(bytes, &texts, &error);
        if (!read && error.isEmpty()) {
            std::abort();
        }
        // The file's own texts as shown texts: keys inside texts are resolved, never followed
        // without end.
        auto& table = nevrix::kit::LanguageTable::instance();
        if (read && nevrix::fuzz::useSkinWith("lan/lan_fuzz.xml", bytes) &&
            table.registerLanguage(QStringLiteral("fuzz"), QStringLiteral("lan/lan_fuzz.xml"), &error) &&
            table.select(QStringLiteral("fuzz"))) {
            for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
                table.resolve(it.value());
                table.resolve(QStringLiteral("${") + it.key() + QStringLiteral("}"));
            }
        }
        table.clear();
        return 0;
    }
    if (!nevrix::fuzz::useSkinWith("xml/fuzz_menu.xml", bytes)) {
        return 0;
    }
    const auto menu = nevrix::kit::PopupMenu::load(QStringLiteral("xml/fuzz_menu.xml"), {}, nullptr, &error);
    if (!menu && error.isEmpty()) {
        std::abort();
    }
    if (menu) {
        menu->retranslate();
    }
    return 0;
}
