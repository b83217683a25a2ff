/*
 * Reads and writes the program's settings, an INI file found by GetSettingsPath, and builds the
 * language and device-nickname settings on top of it. Every read goes through loadSettings, which
 * parses the whole file again, so no value is cached between calls. Every write goes through
 * writeSettings: it checks each entry with settingRefusal, takes SettingsLock on a file beside the
 * settings file, reloads the file, applies the entries and saves. Nicknames are held as UTF-16 and
 * stored as UTF-8 through toUtf8 and fromUtf8, which turn malformed input into U+FFFD instead of
 * failing.
 */
#include "app/Settings.h"

#include "app/DebugLog.h"
#include "app/IniFile.h"
#include "app/ModelCfg.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace nevrix {

namespace fs = std::filesystem;

std::string GetSettingsPath() {
    fs::path dir;
    // Only absolute values are used; a relative XDG_CONFIG_HOME or HOME is skipped as if unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        dir = fs::path(xdg) / "nevrix";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        dir = fs::path(home) / ".config" / "nevrix";
    } else {
        std::error_code ec;
        // When current_path fails it returns an empty path, so the result is the bare relative
        // name "nevrix.ini".
        dir = fs::current_path(ec);
    }
    return (dir / "nevrix.ini").string();
}

bool MarkerFileExists(std::string_view name) {
    const std::string path(name);
    // errno is read only when access fails; EACCES means a directory on the path denies search,
    // and such a file is counted as present.
    return access(path.c_str(), F_OK) == 0 || errno == EACCES;
}

namespace {

IniFile loadSettings() {
    IniFile ini;
    const std::string path = GetSettingsPath();
    // A missing file is the normal first-run case and is not logged; only a file that exists but
    // cannot be loaded is.
    if (!ini.load(path) && fs::exists(path)) {
        DebugLog("settings: cannot read %s, using defaults\n", path.c_str());
    }
    return ini;
}

} // namespace

std::string readSettingString(std::string_view section, std::string_view key, std::string_view fallback) {
    auto value = loadSettings().value(section, key);
    return value ? *value : std::string(fallback);
}

std::int32_t readSettingInt(std::string_view section, std::string_view key, std::int32_t fallback) {
    const auto value = loadSettings().value(section, key);
    return value ? leadingInt(*value, fallback) : fallback;
}

namespace {

// An exclusive flock on "nevrix.ini.lock" beside the settings file, held for one
// read-modify-write, so that two writers (two instances, or the CLI beside the window) never
// lose each other's keys. Readers take no lock: the file is only ever replaced by a rename.
class SettingsLock {
public:
    explicit SettingsLock(const std::string& settingsPath) {
        const std::string path = settingsPath + ".lock";
        // O_CLOEXEC keeps a started child process from inheriting the descriptor and so holding
        // the lock after this object closes it.
        mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (mFd < 0) {
            DebugLog("settings: cannot open the lock %s\n", path.c_str());
            return;
        }
        // A writer holds the lock for milliseconds; one that holds it longer is stuck, and a
        // setting is not worth hanging the window for. flock has no timed form, hence the polling.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // With LOCK_NB, flock returns at once with EWOULDBLOCK while another writer holds the
        // lock, so this polls every 2 ms until the 5 s deadline. Any other error gives up at once.
        while (flock(mFd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                DebugLog("settings: cannot lock %s\n", path.c_str());
                ::close(mFd);
                mFd = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~SettingsLock() {
        if (mFd >= 0) {
            ::close(mFd); // drops the lock
        }
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    bool held() const { return mFd >= 0; }

private:
    int mFd = -1;
};

// Holds views, not copies; they stay valid only while the caller's initializer list and its
// strings exist.
struct Entry {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

// All entries are written by one locked read-modify-write, or none is.
bool writeSettings(std::initializer_list<Entry> entries) {
    // Every entry is checked before the lock is taken, so one refused entry means nothing is
    // written.
    for (const Entry& e : entries) {
        if (const char* why = settingRefusal(e.section, e.key, e.value)) {
            DebugLog("settings: %.*s/%.*s refused: %s\n", static_cast<int>(e.section.size()),
                     e.section.data(), static_cast<int>(e.key.size()), e.key.data(), why);
            return false;
        }
    }
    const std::string path = GetSettingsPath();
    std::error_code ec;
    // The directory must exist before the lock file beside the settings file can be opened; an
    // error here is ignored and shows up as a failed lock.
    fs::create_directories(fs::path(path).parent_path(), ec);
    const SettingsLock lock(path);
    if (!lock.held()) {
        return false;
    }
    // The file is loaded again under the lock so that keys another writer saved since any earlier
    // read are kept.
    IniFile ini = loadSettings();
    for (const Entry& e : entries) {
        ini.setValue(e.section, e.key, e.value);
    }
    if (!ini.save(path)) {
        DebugLog("settings: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

const char* settingRefusal(std::string_view section, std::string_view key, std::string_view value) {
    if (const char* why = settingTextRefusal(SettingPart::Section, section)) {
        return why;
    }
    if (const char* why = settingTextRefusal(SettingPart::Key, key)) {
        return why;
    }
    return settingTextRefusal(SettingPart::Value, value);
}

bool writeSetting(std::string_view section, std::string_view key, std::string_view value) {
    return writeSettings({{section, key, value}});
}

const char* languageName(int index) {
    static constexpr const char* kNames[] = {"en", "cn_zh", "ru", "de"};
    // Indexes 0 to 3 follow the Language enum; anything else gives nullptr.
    return index >= 0 && index < 4 ? kNames[index] : nullptr;
}

bool languageRegistered(int index) {
    const ModelCfg& cfg = currentModel();
    switch (index) {
    case 0:
    case 1:
        return true;
    case 2:
        return cfg.mENABLE_RUSSIA;
    case 3:
        return cfg.mENABLE_DEUTSCH;
    default:
        return false;
    }
}

int effectiveLanguageIndex() {
    const ModelCfg& cfg = currentModel();
    // The default is 0 (en) or 1 (cn_zh), chosen by the model record.
    const int fallback = cfg.mENABLE_DEFAULT_ENG ? 0 : 1;
    if (cfg.mFORCE_LANGUAGE_ENG) {
        return 0;
    }
    const int stored = readSettingInt("config", "lan", fallback);
    // Example: a stored 2 while mENABLE_RUSSIA is false returns the default, and the file keeps
    // its 2.
    if (!languageRegistered(stored)) {
        DebugLog("language %d is not offered, using %d\n", stored, fallback);
        return fallback;
    }
    return stored;
}

bool storeLanguageIndex(int index) {
    return writeSetting("config", "lan", std::to_string(index));
}

std::string deviceKey(std::u16string_view identifyingText) {
    std::uint32_t h = 0;
    for (char16_t unit : identifyingText) {
        // The product wraps modulo 2^32. Example: u"AB" gives 65, then 65 * 31 + 66 = 2081, so the
        // key is "dev_00000821".
        h = h * 31u + static_cast<std::uint32_t>(unit);
    }
    // "dev_", 8 hex digits and the terminator take 13 of the 16 bytes.
    char key[16];
    std::snprintf(key, sizeof key, "dev_%08x", h);
    return key;
}

std::u16string cutNickName(std::u16string_view name) {
    if (name.size() <= kNickNameMax) {
        return std::u16string(name);
    }
    std::size_t size = kNickNameMax;
    // Never keep the first half of a surrogate pair alone.
    if (name[size - 1] >= 0xD800 && name[size - 1] <= 0xDBFF) {
        --size;
    }
    return std::u16string(name.substr(0, size));
}

std::u16string readDeviceNickName(std::u16string_view identifyingText, std::u16string_view fallback) {
    const auto value = loadSettings().value("DeviceNickNames", deviceKey(identifyingText));
    // The cut is made on reading, so a longer name may sit in the file as written.
    return value ? cutNickName(fromUtf8(*value)) : std::u16string(fallback);
}

bool writeDeviceNickName(std::u16string_view identifyingText, std::u16string_view nickName) {
    const std::string key = deviceKey(identifyingText);
    const std::string nick = toUtf8(nickName);
    const std::string mapping = toUtf8(identifyingText) + "|" + nick;
    // Both sections are written by one locked write, so the nickname and its mapping are saved
    // together or not at all.
    return writeSettings({{"DeviceNickNames", key, nick}, {"DeviceMappings", key, mapping}});
}

std::u16string printableText(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        // C0 and C1 controls, DEL and the Unicode line and paragraph separators.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            c = u'?';
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is then
            // written as four bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A lone surrogate of either half becomes U+FFFD, written as three bytes.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // Stray continuation bytes and lead bytes 0xF8 and above keep this U+FFFD and use up one
        // byte.
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool valid = i + len <= text.size();
            // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
            // for four.
            std::uint32_t value = b0 & (0xFFu >> (len + 1));
            for (std::size_t k = 1; valid && k < len; ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                valid = (b & 0xC0) == 0x80;
                value = (value << 6) | (b & 0x3Fu);
            }
            if (valid) {
                cp = value;
            } else {
                // A truncated or broken sequence yields one U+FFFD for its lead byte, and decoding
                // resumes at the next byte.
                len = 1;
            }
        }
        // Code points above U+FFFF are split into a high and a low surrogate, the reverse of the
        // pairing in toUtf8.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // Four-byte leads from 0xF5 to 0xF7 can decode above 0x10FFFF; such values become
            // U+FFFD.
            out.push_back(static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
        }
        i += len;
    }
    return out;
}

} // namespace nevrix
