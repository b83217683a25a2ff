#pragma once

// Where the device keeps the settings of an output channel. Requests name a scene and a source,
// but a channel's level, delay, phase, mute, solo, role, crossover, EQ, EQ bypass, bridge and
// compressor do not change with the input source: the whole-state read asks for them in source 0,
// so every write of them goes to source 0 as well, or a reconnect would read back a slot nobody
// wrote. Routing masks, mix levels and the cross-source mix are kept per source and carry the
// source they address.

namespace nevrix {

inline constexpr int kChannelSettingSource = 0;

} // namespace nevrix
