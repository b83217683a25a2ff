#pragma once

// Typed views of the text arguments of one operation call. Arrays are parsed into storage that
// lives as long as the OpArgs, so the spans handed to an operation stay valid for the call.

#include "device/Requests.h"

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace nevrix::cli {

// A number in decimal, 0x.. hexadecimal or real form; false when the text is none of these.
bool parseNumber(const std::string& text, double& out);
// Comma-separated numbers; an empty text is an empty list.
bool parseNumberList(const std::string& text, std::vector<double>& out);

class OpArgs {
public:
    explicit OpArgs(std::span<const std::string> texts) : mTexts(texts) {}

    // Argument k is a text: byte arrays take its bytes instead of parsing numbers.
    void markText(std::size_t k) {
        if (mText.size() <= k) {
            mText.resize(k + 1, false);
        }
        mText[k] = true;
    }

    // The first argument that failed to parse, or -1.
    int failed() const { return mFailed; }

    int i(std::size_t k);
    float f(std::size_t k);
    std::uint32_t u32(std::size_t k);
    std::span<const std::uint8_t> u8s(std::size_t k);
    std::span<const std::uint8_t> text(std::size_t k);
    std::span<const std::uint16_t> u16s(std::size_t k);
    std::span<const std::uint32_t> u32s(std::size_t k);
    std::span<const int> ints(std::size_t k);
    std::span<const float> floats(std::size_t k);
    std::span<const device::ChannelPair> pairs(std::size_t k);
    std::span<const device::Compressor2Setting> compressors(std::size_t k);

private:
    double number(std::size_t k);
    std::vector<double> list(std::size_t k);
    template <typename T>
    std::span<const T> keep(std::vector<T> v, std::deque<std::vector<T>>& store) {
        store.push_back(std::move(v));
        return store.back();
    }

    std::span<const std::string> mTexts;
    std::vector<bool> mText;
    int mFailed = -1;
    std::deque<std::vector<std::uint8_t>> mBytes;
    std::deque<std::vector<std::uint16_t>> mU16;
    std::deque<std::vector<std::uint32_t>> mU32;
    std::deque<std::vector<int>> mInts;
    std::deque<std::vector<float>> mFloats;
    std::deque<std::vector<device::ChannelPair>> mPairs;
    std::deque<std::vector<device::Compressor2Setting>> mCompressors;
};

} // namespace nevrix::cli
