/*
 * Recognises firmware images by file name, validates their bytes, and builds files in the same
 * layout. loadImageFile picks the kind with imageKindOfName, reads the file through readWholeFile
 * with kMaxImageFileSize as its limit, and hands the bytes to parseImage. parseImage fills a
 * FirmwareImage, then checks size, checksum, part byte and model in that order. imageByteSum is
 * the one checksum rule, used both by parseImage and by encodeImageFile, so an encoded file's
 * stored sum matches the computed one.
 */
#include "device/FirmwareImage.h"

#include "app/DebugLog.h"
#include "app/FileIo.h"
#include "device/ByteReader.h"

#include <algorithm>
#include <cctype>

namespace nevrix::device {

// The final "?" is reached only by a value outside the listed enumerators.
const char* describeImageCheck(ImageCheck check) {
    switch (check) {
    case ImageCheck::Ok:
        return "valid";
    case ImageCheck::NotAnImage:
        return "the file name marks no firmware image (FLASH_UPG.BIN, MCU_UPG.BIN or BL_UPG.BIN)";
    case ImageCheck::CannotOpen:
        return "the file cannot be read";
    case ImageCheck::TooLarge:
        return "the file is larger than 1 MiB";
    case ImageCheck::TooShort:
        return "the file is shorter than the 14 bytes of header, trailer and checksum";
    case ImageCheck::BadChecksum:
        return "the checksum does not match the file's bytes";
    case ImageCheck::BadPart:
        return "the image part byte is not 1, as an MCU image needs";
    case ImageCheck::OtherModel:
        return "the image is made for another model";
    }
    return "?";
}

const char* imageKindName(ImageKind kind) {
    switch (kind) {
    case ImageKind::Flash:
        return "DSP flash image";
    case ImageKind::Mcu:
        return "MCU application";
    case ImageKind::Bootloader:
        return "MCU bootloader";
    case ImageKind::None:
        break;
    }
    return "none";
}

ImageKind imageKindOfName(std::string_view path) {
    // Backslash counts as a separator as well as '/', and find matches anywhere in the last
    // component, so "old_mcu_upg.bin.bak" upper-cases to OLD_MCU_UPG.BIN.BAK and is taken as Mcu.
    const auto slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // "BL_UPG.BIN" first: the device's tools never mix marks, but a bootloader must never be taken
    // for the application.
    if (name.find("BL_UPG.BIN") != std::string::npos) {
        return ImageKind::Bootloader;
    }
    if (name.find("FLASH_UPG.BIN") != std::string::npos) {
        return ImageKind::Flash;
    }
    if (name.find("MCU_UPG.BIN") != std::string::npos) {
        return ImageKind::Mcu;
    }
    return ImageKind::None;
}

std::uint32_t imageByteSum(std::span<const std::uint8_t> bytes) {
    // Unsigned addition wraps modulo 2^32, which the size limit keeps out of reach: 1 MiB of 0xFF
    // bytes sums to 267,386,880.
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes) {
        sum += b;
    }
    return sum;
}

ImageCheck parseImage(std::span<const std::uint8_t> file, ImageKind kind, bool checkModel, int modelId,
                      FirmwareImage& image) {
    // Reset and given the kind first, so every early return still reports the kind that was asked
    // for, while the later fields stay zero or empty.
    image = {};
    image.kind = kind;
    if (kind == ImageKind::None) {
        return ImageCheck::NotAnImage;
    }
    if (file.size() > kMaxImageFileSize) {
        return ImageCheck::TooLarge;
    }
    if (file.size() < kMinImageFileSize) {
        return ImageCheck::TooShort;
    }
    // The size checks above leave room for every fixed field.
    ByteReader r(file);
    image.fwPart = r.u8().value_or(0);
    image.modelId = r.u8().value_or(0);
    for (auto& p : image.startParams) {
        p = r.u8().value_or(0);
    }
    // Data lies between the 6-byte header and the last 8 bytes: a 100-byte file yields 86 data
    // bytes at offsets 6..91.
    const auto dataSize = file.size() - kMinImageFileSize;
    image.data.assign(file.begin() + kImageHeaderSize, file.begin() + kImageHeaderSize + dataSize);
    const auto summed = file.first(file.size() - 4);
    ByteReader tail(file.last(4));
    image.storedSum = tail.u32be().value_or(0);
    image.computedSum = imageByteSum(summed);
    DebugLog("cal %s checksum=0x%x, stored checksum=0x%x, check model=%d, FW_PART=0x%x, FW_MODEL_ID=0x%x, "
             "pc_model_id=0x%x\n",
             imageKindName(kind), image.computedSum, image.storedSum, checkModel ? 1 : 0, image.fwPart,
             image.modelId, modelId);
    // Checks stop at the first failure, so a corrupt MCU image made for another model reports
    // BadChecksum.
    if (image.storedSum != image.computedSum) {
        return ImageCheck::BadChecksum;
    }
    // DSP flash images may carry any part byte.
    if (kind != ImageKind::Flash && image.fwPart != kMcuImagePart) {
        return ImageCheck::BadPart;
    }
    if (checkModel && image.modelId != modelId) {
        return ImageCheck::OtherModel;
    }
    return ImageCheck::Ok;
}

ImageCheck loadImageFile(const std::string& path, bool checkModel, int modelId, FirmwareImage& image) {
    image = {};
    const ImageKind kind = imageKindOfName(path);
    image.kind = kind;
    if (kind == ImageKind::None) {
        return ImageCheck::NotAnImage;
    }
    std::string bytes;
    const FileIoResult read = readWholeFile(path, bytes, kMaxImageFileSize);
    // Tested before the general failure, so an oversized file is reported as TooLarge rather than
    // as unreadable.
    if (read.error == FileIoError::TooLarge) {
        return ImageCheck::TooLarge;
    }
    if (!read) {
        DebugLog("Error: Open file %s error! %s\n", path.c_str(), read.detail.c_str());
        return ImageCheck::CannotOpen;
    }
    DebugLog("Open file %s success! %zu bytes\n", path.c_str(), bytes.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return parseImage(std::span(data, bytes.size()), kind, checkModel, modelId, image);
}

std::vector<std::uint8_t> encodeImageFile(std::uint8_t fwPart, std::uint8_t modelId,
                                          std::array<std::uint8_t, 4> startParams,
                                          std::span<const std::uint8_t> data,
                                          std::array<std::uint8_t, 4> trailer) {
    std::vector<std::uint8_t> file{fwPart, modelId};
    file.insert(file.end(), startParams.begin(), startParams.end());
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), trailer.begin(), trailer.end());
    // The sum covers everything before it and is appended most significant byte first, matching
    // the u32be read in parseImage.
    const std::uint32_t sum = imageByteSum(file);
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<std::uint8_t>(sum >> shift));
    }
    return file;
}

} // namespace nevrix::device
