// The program against the real Linux HID stack: these tests run inside the HID rig
// (scripts/hid-rig.sh), where the bridge serves the virtual device as a kernel HID device, udevd
// applies our rule, and hidapi, hidraw and libudev are the ones users run. One boot serves them all,
// so each test leaves the device plugged in and with its settings as it found them.

#include "cli/CliCommand.h"
#include "controller/DeviceMonitor.h"
#include "device/HidapiBackend.h"
#include "device/Packet.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nevrix {
namespace {

namespace fs = std::filesystem;

// A failure guard for what the kernel does in its own time, not a measured limit: under software
// emulation a device appears or leaves within a second or two.
constexpr int kGuardMs = 30000;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::string binDir() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int rc = -1;
    std::string out;
    std::string err;
};

// Runs a program with input on its standard input; a program that does not end within the guard is
// killed and reported as such.
Outcome run(const std::vector<std::string>& argv, const std::string& input = "") {
    const fs::path dir = fs::temp_directory_path() / ("rig-run-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "in") << input;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open((dir / "in").c_str(), O_RDONLY);
        const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    Outcome r;
    int status = 0;
    for (int waited = 0;; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (waited > kGuardMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.rc = -2;
            r.err = "(killed: it did not end within the guard)\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.out = readFile(dir / "out");
    r.err += readFile(dir / "err");
    fs::remove_all(dir);
    return r;
}

std::vector<std::string> cli(std::vector<std::string> args) {
    args.insert(args.begin(), binDir() + "/nevrix-cli");
    return args;
}

// The same command as the unprivileged user of the rig, in the rule's group or not.
std::vector<std::string> asUser(bool inRuleGroup, std::vector<std::string> argv) {
    const std::string uid = env("NEVRIX_RIG_USER");
    std::vector<std::string> out = {"setpriv", "--reuid=" + uid, "--regid=" + uid,
                                    inRuleGroup ? "--groups=" + env("NEVRIX_RIG_ACCESS_GROUP")
                                                : "--clear-groups"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

// A line to the bridge's control FIFO: "unplug", "plug" or "fault LIST".
void tellBridge(const std::string& line) {
    std::ofstream control(env("NEVRIX_RIG_CONTROL"));
    control << line << "\n";
    control.flush();
    ASSERT_TRUE(control.good()) << "cannot write to the bridge's control FIFO";
}

std::vector<device::HidDeviceInfo> attached() {
    device::HidapiBackend hid;
    return hid.enumerate(device::kVendorId, device::kProductId);
}

// Waits (bounded) until the device is listed, or no longer listed.
bool waitListed(bool listed) {
    for (int waited = 0; waited < kGuardMs; waited += 20) {
        if (attached().empty() != listed) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The device's lines of a command's output: the path it opened differs between the kernel device
// and the in-process one, everything else must not.
std::string withoutDeviceLine(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("device: ", 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(HidRig, DevicesListsTheKernelDeviceWithItsIdentityAndAccess) {
    const Outcome r = run(cli({"devices"}));
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("/dev/hidraw", 0), 0u) << r.out;
    // hidapi takes the product and serial strings from the HID device; with no USB device above it,
    // there is no manufacturer to report.
    EXPECT_NE(r.out.find("\n  manufacturer: \n  product: Virtual DSP amplifier\n  serial: SIM-0001\n"
                         "  access: ok\n"),
              std::string::npos)
        << r.out;
}

TEST(HidRig, AccessIsWhatTheRuleGivesItsGroup) {
    struct Case {
        const char* who;
        bool inRuleGroup;
        std::vector<std::string> args;
        int rc;
        const char* says;
    };
    const Case cases[] = {
        {"a member of the rule's group lists", true, {"devices"}, 0, "access: ok"},
        {"a member of the rule's group connects", true, {"handshake"}, 0, "mode: normal"},
        {"another user lists", false, {"devices"}, 1, "access: permission denied"},
        {"another user connects", false, {"handshake"}, 1, "this user may not open it (permission denied)"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(asUser(c.inRuleGroup, cli(c.args)));
        const std::string all = r.out + r.err;
        EXPECT_EQ(r.rc, c.rc) << c.who << ": " << all;
        EXPECT_NE(all.find(c.says), std::string::npos) << c.who << ": " << all;
        EXPECT_EQ(all.find("no device"), std::string::npos) << c.who << ": a refused device is still there\n"
                                                            << all;
        if (!c.inRuleGroup) {
            EXPECT_NE(all.find("usermod -aG plugdev"), std::string::npos)
                << c.who << ": says how to get access\n"
                << all;
        }
    }
}

TEST(HidRig, CommandsGiveTheSameResultsThroughTheKernelAsInProcess) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    // The set/get puts the main volume back to where the device keeps it at first (40).
    const Case cases[] = {
        {{"handshake"}, ""},
        {{"status"}, ""},
        {{"sync"}, ""},
        {{"shell"},
         "set Main_Volume_Ctrl 25\nget Get_Main_Volume\nset Mute_Ctrl 1\nget Get_Mute\n"
         "set Mute_Ctrl 0\nset Main_Volume_Ctrl 40\nget Get_Main_Volume\n"},
    };
    for (const Case& c : cases) {
        const Outcome kernel = run(cli(c.args), c.input);
        std::vector<std::string> simulated = c.args;
        simulated.insert(simulated.begin(), "--simulate");
        const Outcome inProcess = run(cli(simulated), c.input);
        EXPECT_EQ(kernel.rc, 0) << c.args[0] << ": " << kernel.out << kernel.err;
        EXPECT_EQ(kernel.rc, inProcess.rc) << c.args[0];
        EXPECT_FALSE(withoutDeviceLine(kernel.out).empty()) << c.args[0];
        EXPECT_EQ(withoutDeviceLine(kernel.out), withoutDeviceLine(inProcess.out)) << c.args[0];
    }
}

TEST(HidRig, AValueSetThroughTheKernelIsWhatTheDeviceReportsAfterAReconnect) {
    const Outcome set = run(cli({"set", "Main_Volume_Ctrl", "31"}));
    ASSERT_EQ(set.rc, 0) << set.out << set.err;
    tellBridge("unplug");
    ASSERT_TRUE(waitListed(false));
    tellBridge("plug");
    ASSERT_TRUE(waitListed(true));
    const Outcome get = run(cli({"get", "Get_Main_Volume"}));
    EXPECT_EQ(get.rc, 0) << get.err;
    EXPECT_NE(get.out.find("value=31"), std::string::npos) << get.out;
    EXPECT_EQ(run(cli({"set", "Main_Volume_Ctrl", "40"})).rc, 0);
}

TEST(HidRig, AReadEndsWhenTheDeviceIsUnpluggedUnderIt) {
    // At the HID layer: a read waiting on the hidraw node comes back "gone", not with a timeout.
    device::HidapiBackend hid;
    const auto devices = attached();
    ASSERT_FALSE(devices.empty());
    auto opened = hid.openPath(devices.front().path);
    ASSERT_TRUE(opened.connection) << opened.errorText;
    int result = 1;
    std::thread reader([&] {
        std::uint8_t report[device::kInputReportSize];
        result = opened.connection->read(report, sizeof report, kGuardMs);
    });
    tellBridge("unplug");
    reader.join();
    EXPECT_EQ(result, device::kHidDeviceGone);
    opened.connection->close();
    tellBridge("plug");
    ASSERT_TRUE(waitListed(true));

    // Through the program: the device leaves in the middle of a whole read.
    tellBridge("fault unplug=1@40");
    const Outcome r = run(cli({"sync"}));
    EXPECT_NE(r.rc, 0);
    EXPECT_NE((r.out + r.err).find("the device is gone"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.rc, -2) << "it ended only when killed";
    tellBridge("plug");
    ASSERT_TRUE(waitListed(true));
}

TEST(HidRig, TheHotPlugMonitorSeesTheDeviceLeaveAndComeBack) {
    std::vector<std::pair<std::string, bool>> seen;
    DeviceMonitor monitor(std::make_shared<device::HidapiBackend>(), DeviceMonitor::Mode::Udev,
                          [&](const std::string& path, bool arrived) { seen.emplace_back(path, arrived); });
    ASSERT_TRUE(monitor.usingUdev());
    const auto waitSeen = [&](std::size_t n) {
        QElapsedTimer guard;
        guard.start();
        while (seen.size() < n && guard.elapsed() < kGuardMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return seen.size() >= n;
    };
    const std::string path = attached().at(0).path;
    tellBridge("unplug");
    ASSERT_TRUE(waitSeen(1)) << "no removal seen";
    EXPECT_EQ(seen[0], std::make_pair(path, false));
    tellBridge("plug");
    ASSERT_TRUE(waitSeen(2)) << "no arrival seen";
    EXPECT_FALSE(seen[1].first.empty());
    EXPECT_TRUE(seen[1].second);
    // The connection comes back on the node the monitor announced.
    const Outcome r = run(cli({"--device", seen[1].first, "handshake"}));
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("mode: normal"), std::string::npos) << r.out;
}

// The link's shell over one connection, in this process: the wall time of lines set/get exchanges
// less that of the same session without them.
double exchangeMs(bool simulate, int exchanges) {
    const auto session = [&](int n) {
        std::string input;
        for (int i = 0; i < n / 2; ++i) {
            input += "set Main_Volume_Ctrl " + std::to_string(20 + i % 20) + "\nget Get_Main_Volume\n";
        }
        input += "set Main_Volume_Ctrl 40\n";
        std::FILE* in = std::tmpfile();
        std::FILE* out = std::tmpfile();
        std::fputs(input.c_str(), in);
        std::rewind(in);
        cli::CliContext ctx;
        ctx.simulate = simulate;
        ctx.in = in;
        ctx.out = out;
        const auto start = std::chrono::steady_clock::now();
        const int rc = cli::runCli({"shell"}, ctx);
        const auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::rewind(out);
        std::string text;
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
            text.append(buffer, got);
        }
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(count(text, "value="), n + 1) << (simulate ? "in process" : "through the kernel");
        if (n > 0) {
            EXPECT_NE(text.find("value=39"), std::string::npos) << "the last value set came back";
        }
        return ms;
    };
    const double base = session(0);
    return (session(exchanges) - base) / exchanges;
}

TEST(HidRig, ExchangeTimeThroughTheKernelNextToInProcess) {
    constexpr int kExchanges = 1000;
    const double kernel = exchangeMs(false, kExchanges);
    const double inProcess = exchangeMs(true, kExchanges);
    std::printf("time per set/get exchange over %d: through the kernel %.3f ms, in process %.3f ms\n",
                kExchanges, kernel, inProcess);
    RecordProperty("kernel_ms_per_exchange", std::to_string(kernel));
    RecordProperty("in_process_ms_per_exchange", std::to_string(inProcess));
}

} // namespace
} // namespace nevrix

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("NEVRIX_RIG") == nullptr) {
        std::fprintf(stderr,
                     "nevrix_rig_tests: these tests run inside the HID rig: "
                     "scripts/hid-rig.sh -- %s (or make test-rig)\n",
                     argv[0]);
        return 1;
    }
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
