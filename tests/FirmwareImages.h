#pragma once

// Valid firmware image files for tests and benchmarks, in the form the virtual device takes: the
// start parameters carry the version the image brings and the 16-bit sum of its data bytes.

#include "device/FirmwareImage.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace nevrix::test {

// Data bytes that differ from block to block, so that a block sent to the wrong offset shows.
inline std::vector<std::uint8_t> imageData(std::size_t size, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return data;
}

struct ImageShape {
    device::ImageKind kind = device::ImageKind::Mcu;
    std::size_t dataSize = 100;
    std::uint8_t modelId = 96;
    std::uint8_t mainVersion = 1;
    std::uint8_t slaveVersion = 36;
    std::uint8_t seed = 1;
};

inline std::array<std::uint8_t, 4> simStartParams(std::uint8_t mainVersion, std::uint8_t slaveVersion,
                                                  const std::vector<std::uint8_t>& data) {
    std::uint16_t sum = 0;
    for (std::uint8_t b : data) {
        sum = static_cast<std::uint16_t>(sum + b);
    }
    return {mainVersion, slaveVersion, static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)};
}

inline std::vector<std::uint8_t> imageFile(const ImageShape& shape) {
    const auto data = imageData(shape.dataSize, shape.seed);
    const std::uint8_t part = shape.kind == device::ImageKind::Flash ? 2 : device::kMcuImagePart;
    return device::encodeImageFile(part, shape.modelId,
                                   simStartParams(shape.mainVersion, shape.slaveVersion, data), data);
}

// The name the device's tools give an image of that kind.
inline const char* imageFileName(device::ImageKind kind) {
    switch (kind) {
    case device::ImageKind::Flash:
        return "NX_FLASH_UPG.BIN";
    case device::ImageKind::Bootloader:
        return "NX_BL_UPG.BIN";
    default:
        return "NX_MCU_UPG.BIN";
    }
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace nevrix::test
