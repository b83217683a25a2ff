#pragma once

// Small JSON text helpers for the command-line output.

#include <string>
#include <string_view>
#include <vector>

namespace nevrix::cli {

std::string jsonString(std::string_view text);
std::string jsonNumber(long long value);
// Shortest text that reads back as the same float, so 28.852f prints as 28.852.
std::string jsonNumber(float value);
std::string jsonNumber(double value);

// One JSON object, its members in the order they were added; values are already JSON text
// (jsonString, jsonNumber, another object's text, an array from jsonArray).
class JsonObject {
public:
    JsonObject& add(std::string_view key, std::string value);
    JsonObject& add(std::string_view key, std::string_view text) { return add(key, jsonString(text)); }
    JsonObject& add(std::string_view key, const char* text) { return add(key, jsonString(text)); }
    JsonObject& add(std::string_view key, int value) {
        return add(key, jsonNumber(static_cast<long long>(value)));
    }
    JsonObject& add(std::string_view key, bool value) {
        return add(key, std::string(value ? "true" : "false"));
    }
    std::string text() const { return mText + "}"; }

private:
    std::string mText = "{";
};

// A JSON array of values that are already JSON text.
std::string jsonArray(const std::vector<std::string>& values);

} // namespace nevrix::cli
