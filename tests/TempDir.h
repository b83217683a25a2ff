#pragma once

// A private temporary folder for a test, made the working directory for the test's lifetime where
// asked, and removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace nevrix::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nevrix-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            mPath = pattern;
        }
    }
    ~TempDir() {
        if (!mOldCwd.empty()) {
            std::filesystem::current_path(mOldCwd);
        }
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return mPath; }
    std::string file(const std::string& name) const { return (mPath / name).string(); }

    // Makes the folder the working directory until the fixture ends.
    void enter() {
        mOldCwd = std::filesystem::current_path();
        std::filesystem::current_path(mPath);
    }

private:
    std::filesystem::path mPath;
    std::filesystem::path mOldCwd;
};

// Points the settings file at a folder of the test's own for its lifetime.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            mOld = old;
            mHadOld = true;
        }
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~ScopedConfigHome() {
        if (mHadOld) {
            setenv("XDG_CONFIG_HOME", mOld.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

private:
    std::string mOld;
    bool mHadOld = false;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            out.append(buffer, n);
        }
        std::fclose(f);
    }
    return out;
}

} // namespace nevrix::test
