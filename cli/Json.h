#pragma once

// Small JSON text helpers for the command-line output.

#include <string>
#include <string_view>

namespace nevrix::cli {

std::string jsonString(std::string_view text);
std::string jsonNumber(long long value);
// Shortest text that reads back as the same float, so 28.852f prints as 28.852.
std::string jsonNumber(float value);
std::string jsonNumber(double value);

} // namespace nevrix::cli
