#pragma once

// What a number typed into an edit of the main page reads as. Each parser returns nothing for a
// text that is not a number of its kind (letters, "nan", "inf", an empty edit, a unit that is not
// the edit's), so the edit refuses it rather than sending a value nobody typed: read as 0, a
// high-pass corner would drop to its minimum and leave a tweeter unprotected. A number out of
// range comes back as typed, only bounded to +-kEditNumberLimit so that every caller can convert it
// safely; each edit then applies its own rule (clamp, or keep the old value).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace nevrix {

inline constexpr double kEditNumberLimit = 1.0e9;

// A decimal number ("-12.5", "+3", ".5", "2.", "1e3"), with spaces around it and at most one of
// `units` after it ("-6.5dB", "2.500 ms"); units compare without regard to case.
std::optional<double> parseEditNumber(std::string_view text,
                                      std::initializer_list<std::string_view> units = {});

// A typed frequency in whole hertz: "1k2" is 1200 (the one digit after the k counts hundreds),
// "2k" 2000, "1.5k" 1500, "120Hz" 120, "950.7" 950; "Hz" may follow either form.
std::optional<int> parseFreqText(std::string_view text);

// A 32-bit word of the memory window: "0x" or "0X" and hexadecimal digits, or decimal digits; a
// leading 0 is still decimal ("017" is 17), since nobody typing an address means octal. Spaces
// around it are allowed; anything else after the digits, an empty text or a value beyond 32 bits
// is no word, so that a slip of the finger never reaches the device's memory.
std::optional<std::uint32_t> parseMemWord(std::string_view text);

} // namespace nevrix
