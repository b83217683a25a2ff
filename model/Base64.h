#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding), as the whole-configuration files carry the
// 16 raw bytes of each scene name.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nevrix {

std::string base64Encode(std::span<const std::uint8_t> bytes);

// Characters outside the alphabet (line breaks, padding, anything else) are skipped; at most
// maxBytes bytes are produced.
std::vector<std::uint8_t> base64Decode(std::string_view text, std::size_t maxBytes);

} // namespace nevrix
