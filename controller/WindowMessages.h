#pragma once

// Message values posted to the windows. The custom range is shared by every part of the program:
// the device link, the controller's workers and the windows.

namespace nevrix {

inline constexpr unsigned WM_CLOSE = 0x0010; // wParam 1: close for a reload of the user interface

inline constexpr unsigned WM_READ_DSP_VALUE = 1234;
inline constexpr unsigned WM_READ_MCU_VALUE = 1235;
inline constexpr unsigned WM_SAVE_SENCE = 1237;
inline constexpr unsigned WM_SCENE_ACK = 1238;
inline constexpr unsigned WM_READ_MCU_UNNORMAL = 1239;
inline constexpr unsigned WM_MCU_REBOOT = 1240;
inline constexpr unsigned WM_READ_IRC_VALUE = 1241;
inline constexpr unsigned WM_SHOW_CONNECT_FAIL = 1242;
inline constexpr unsigned WM_DSP_CONNECTED = 1243;
inline constexpr unsigned WM_DSP_DISCONNECTED = 1245;
inline constexpr unsigned WM_READ_KTV_VALUE = 1246;
inline constexpr unsigned WM_NEED_FORCE_UPDATE = 1248;
inline constexpr unsigned WM_READ_MEM_VALUE = 1249;
inline constexpr unsigned WM_SCENE_ID = 1250;
inline constexpr unsigned WM_DSP_FW_NEW = 1251;
// Posted by the update windows' workers to their own window.
inline constexpr unsigned WM_UPDATE_PROGRESS = 1255; // wParam: percent 0..100
inline constexpr unsigned WM_UPDATE_DONE = 1256;
inline constexpr unsigned WM_UPDATE_FAIL = 1257;
inline constexpr unsigned WM_UPDATE_LOAD_FAIL = 1258;
inline constexpr unsigned WM_UPDATE_START_MCU = 1259;
inline constexpr unsigned WM_UPDATE_START_FLASH = 1260;
inline constexpr unsigned WM_UPDATE_REPLUG = 1261;
inline constexpr unsigned WM_UPDATE_TICK = 1262;
inline constexpr unsigned WM_UPDATE_PROGRESS_RESET = 1263;
// The device came back after the restart that ends a stage (wParam 1) or did not (0).
inline constexpr unsigned WM_UPDATE_RECONNECTED = 1264;
inline constexpr unsigned WM_SHOW_LOADING = 1274;
inline constexpr unsigned WM_CLOSE_LOADING = 1275;
inline constexpr unsigned WM_DEVICE_NAME_EDITED = 1276;

// Timers of the main window.
inline constexpr int GET_MAIN_VOLUME_TIMER = 4114;
inline constexpr int CACHE_CH_VOLUME_TIMER = 7699;
inline constexpr int CACHE_MAIN_VOLUME_TIMER = 7700;
inline constexpr int STATUS_ATUO_SAVE_TIMER = 12289;
// The delay before a loading window that was asked for is shown.
inline constexpr int LOADING_DELAY_TIMER = 12290;
// Timer of the update windows: the progress creep while a tool runs without reporting.
inline constexpr int UPDATE_CREEP_TIMER = 4113;

} // namespace nevrix
