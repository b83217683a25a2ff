#pragma once

// The device-model capability table: one record per device model, chosen by the model id that
// the device reports at its handshake. Every setting that differs between models is read from the
// current record, never from a literal.

#include "app/ModelFields.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace nevrix {

namespace model_field {
template <char Kind, std::size_t N>
struct Type;
template <std::size_t N>
struct Type<'I', N> {
    using type = std::int32_t;
};
template <std::size_t N>
struct Type<'B', N> {
    using type = bool;
};
template <std::size_t N>
struct Type<'U', N> {
    using type = std::uint32_t;
};
template <std::size_t N>
struct Type<'F', N> {
    using type = float;
};
template <std::size_t N>
struct Type<'N', N> {
    using type = char[N]; // narrow text in the device's code page, zero-terminated
};
template <std::size_t N>
struct Type<'W', N> {
    using type = char16_t[N]; // UTF-16, zero-terminated
};
template <std::size_t N>
struct Type<'A', N> {
    using type = std::int32_t[N];
};
} // namespace model_field

struct ModelCfg {
#define NEVRIX_DECLARE_FIELD(kind, name, n) model_field::Type<#kind[0], n>::type name{};
    NEVRIX_MODEL_FIELDS(NEVRIX_DECLARE_FIELD)
#undef NEVRIX_DECLARE_FIELD
};

// The built-in records.
extern const ModelCfg gModelCfg[];
extern const int gModelCfgCount;

// Index of the current record; only changeModel writes it. Atomic because connection workers
// read and change it while the user-interface thread reads it.
extern std::atomic<int> gModelIndex;
// Set by changeModel when the user interface must be rebuilt; read and cleared by the start-up loop.
extern std::atomic<bool> gReloadPending;

// The table in use: the built-in one, or one that a test installs. Resets gModelIndex to 0.
std::span<const ModelCfg> modelTable();
void useModelTable(std::span<const ModelCfg> table);

const ModelCfg& currentModel();

// Index of the first record with this hardware model id, or -1.
int findModel(int fwModelId);

// Input channels of source s (0 optical .. 9 A2B) on this record; a source with none is one the
// model does not have, and so is any s outside 0..9.
int sourceInputCount(const ModelCfg& cfg, int source);

// The room of one output's channel strip on the main page, with the gap to the next, in pixels at
// 96 DPI: what a strip's texts need.
inline constexpr int kOutputStripWidth = 72;

// The fourth column of speakers that the main page's speaker panel takes on a record with more than
// twelve outputs, in pixels at 96 DPI.
inline constexpr int kSpeakerColumnWidth = 82;

// How much wider than its default the main window is for this record, in pixels at 96 DPI: each
// output beyond twelve adds a channel strip, so that a strip keeps the width its texts need.
int extraStripsWidth(const ModelCfg& cfg);

// The same at the least, when those strips scroll within the page: the speaker panel's fourth
// column still takes its room.
int scrolledStripsWidth(const ModelCfg& cfg);

// Whoever owns the main window: receives the close request of a reload.
class ReloadTarget {
public:
    virtual ~ReloadTarget() = default;
    // Posts WM_CLOSE with wParam 1 to the main window; must not touch the window directly.
    virtual void postCloseForReload() = 0;
};

// Switches to another record. Returns true only when it requested a rebuild of the user interface.
bool changeModel(int index, ReloadTarget* mainWindow);

// Why a record cannot be used with the fixed capacities of the parameter model, or nullptr.
const char* modelCapacityProblem(const ModelCfg& cfg);

} // namespace nevrix
