// Any bytes as a skin archive, and any bytes as its resource index: refused with a reason or
// accepted, never read past a buffer, and never expanded beyond the limits. The first byte picks
// which.

#include "kit/SkinArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    QString error;
    if (data[0] & 1) {
        QHash<QString, QString> layouts;
        if (!nevrix::kit::SkinArchive::parseIndex(bytes, &layouts, &error) && error.isEmpty()) {
            std::abort();
        }
        return 0;
    }
    // Small limits, so that a zip bomb shows as a refusal here rather than as memory exhaustion.
    nevrix::kit::SkinLimits limits;
    limits.memberBytes = 1 << 20;
    limits.totalBytes = 4 << 20;
    limits.members = 64;
    nevrix::kit::SkinArchive archive;
    const bool opened = archive.open(bytes, "fuzz", &error, limits);
    if (!opened && error.isEmpty()) {
        std::abort();
    }
    if (opened) {
        qint64 total = 0;
        for (const QString& name : archive.members()) {
            total += archive.member(name).size();
        }
        if (total > limits.totalBytes || archive.members().size() > limits.members) {
            std::abort();
        }
    }
    return 0;
}
