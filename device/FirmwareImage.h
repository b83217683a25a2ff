#pragma once

// Firmware image files: one image per file, checked whole before a single block goes to the device.
//
//   offset  size    field
//   0       1       FW_PART: 1 for MCU application and bootloader images; any value for DSP images
//   1       1       FW_MODEL_ID: the model the image was made for
//   2       4       start parameters, sent unchanged as the payload of the start request
//   6       N - 14  image data, sent unchanged
//   N - 8   4       trailer (counted by the checksum, otherwise without meaning)
//   N - 4   4       checksum, big-endian: the 32-bit sum of the unsigned bytes 0 .. N - 5
//
// The kind of image is told by the file's name alone ("FLASH_UPG.BIN", "MCU_UPG.BIN", "BL_UPG.BIN"
// in any case, anywhere in the name), as the device's own tools name them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nevrix::device {

// Also the value the link keeps as upg_device.
enum class ImageKind : std::uint8_t {
    None = 0,
    Flash = 1,      // the DSP image in the device's flash, sent upwards in blocks of up to 50 bytes
    Mcu = 2,        // the MCU application, sent from its end in blocks of 32
    Bootloader = 3, // the MCU bootloader, sent like the application
};

inline constexpr std::size_t kImageHeaderSize = 6;  // FW_PART, FW_MODEL_ID, start parameters
inline constexpr std::size_t kImageTrailerSize = 8; // trailer and checksum
inline constexpr std::size_t kMaxImageFileSize = 0x100000;
inline constexpr std::size_t kMinImageFileSize = kImageHeaderSize + kImageTrailerSize;
inline constexpr std::uint8_t kMcuImagePart = 1;

struct FirmwareImage {
    ImageKind kind = ImageKind::None;
    std::uint8_t fwPart = 0;
    std::uint8_t modelId = 0;
    std::array<std::uint8_t, 4> startParams{};
    std::vector<std::uint8_t> data;
    std::uint32_t storedSum = 0;   // what the file says
    std::uint32_t computedSum = 0; // what its bytes add up to
};

enum class ImageCheck {
    Ok,
    NotAnImage,  // the name marks none of the three kinds
    CannotOpen,  // the file cannot be read
    TooLarge,    // above 1 MiB
    TooShort,    // no room for header, trailer and checksum
    BadChecksum, // the stored sum is not the sum of the bytes
    BadPart,     // an MCU or bootloader image whose FW_PART is not 1
    OtherModel,  // made for another model while the model check is on
};

// The reason in words, for logs, the command line and the windows.
const char* describeImageCheck(ImageCheck check);

// The kind the name marks: the part after the last '/' or '\', in any case.
ImageKind imageKindOfName(std::string_view path);
const char* imageKindName(ImageKind kind);

// The 32-bit byte sum the checksum field holds.
std::uint32_t imageByteSum(std::span<const std::uint8_t> bytes);

// Checks a whole file's bytes as an image of kind. modelId is the link's firmware model id; it is
// compared only when checkModel is true. image receives the fields even when a check fails, so a
// refusal can say what the file holds.
ImageCheck parseImage(std::span<const std::uint8_t> file, ImageKind kind, bool checkModel, int modelId,
                      FirmwareImage& image);

// Reads the file at path (no more than one byte past the limit) and parses it as the kind its name
// marks.
ImageCheck loadImageFile(const std::string& path, bool checkModel, int modelId, FirmwareImage& image);

// The file bytes of an image: the inverse of parseImage, with a valid checksum. Test images and the
// benchmark's images are made with it.
std::vector<std::uint8_t> encodeImageFile(std::uint8_t fwPart, std::uint8_t modelId,
                                          std::array<std::uint8_t, 4> startParams,
                                          std::span<const std::uint8_t> data,
                                          std::array<std::uint8_t, 4> trailer = {});

} // namespace nevrix::device
