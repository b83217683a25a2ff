// nevrix-uhid-bridge: the virtual device of --simulate as a kernel HID device, through /dev/uhid.
// It runs until SIGINT or SIGTERM. The device is unplugged and plugged again on request: SIGUSR1
// and SIGUSR2, or the lines "unplug" and "plug" written to the control FIFO; a line "fault LIST"
// schedules faults as --sim-fault does, counted from the next request.

#include "app/ModelCfg.h"
#include "app/ModelRecords.h"
#include "cli/CliCommand.h"
#include "cli/DeviceSession.h"
#include "device/Packet.h"
#include "sim/UhidBridge.h"
#include "sim/VirtualDevice.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace nevrix;

// Returns 0 when the help goes to stdout and 2 otherwise, so main can return the result directly
// as the exit status after a bad option.
int usage(std::FILE* to) {
    std::fprintf(
        to,
        "usage: nevrix-uhid-bridge [--uhid PATH] [--control FIFO] [--sim-model ID] [--sim-fault LIST]\n"
        "                          [--sim-delay MS] [--sim-firmware MAIN.SLAVE]\n"
        "  --uhid PATH       the kernel's uhid device (default /dev/uhid)\n"
        "  --control FIFO    a FIFO made here, read for the lines \"unplug\", \"plug\" and \"fault LIST\"\n"
        "  --sim-...         as for nevrix-cli: the virtual device's model, faults, delay, firmware\n"
        "Signals: SIGUSR1 unplugs, SIGUSR2 plugs in again, SIGINT and SIGTERM end the bridge.\n");
    return to == stdout ? 0 : 2;
}

// Collects the command line: an empty controlPath means no control FIFO is made, and ctx carries
// the --sim-... settings that makeVirtualDevice receives.
struct Options {
    std::string uhidPath = "/dev/uhid";
    std::string controlPath;
    cli::CliContext ctx;
};

// Every option except --help takes the next argument as its value. The first bad option prints its
// reason and returns false, after which main prints the usage and exits with 2. --help prints the
// usage and ends the process at once with 0.
bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        }
        // This is tested before the option name, so an unknown option given last is reported as
        // needing a value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "nevrix-uhid-bridge: %s needs a value\n", arg.c_str());
            return false;
        }
        const std::string value = argv[++i];
        std::string error;
        if (arg == "--uhid") {
            o.uhidPath = value;
        } else if (arg == "--control") {
            o.controlPath = value;
        } else if (arg == "--sim-model") {
            char* end = nullptr;
            // The end pointer rejects trailing text, so "12x" stops at 'x'. The explicit empty
            // test catches "", where strtol reads nothing. The range check rejects "-5" and "300".
            const long id = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || id < 0 || id > 255) {
                std::fprintf(stderr, "nevrix-uhid-bridge: --sim-model: %s is not a model id (0..255)\n",
                             value.c_str());
                return false;
            }
            o.ctx.simModelId = static_cast<int>(id);
        } else if (arg == "--sim-delay") {
            if (!sim::parseSimDelay(value, o.ctx.simDelayMs, error)) {
                std::fprintf(stderr, "nevrix-uhid-bridge: --sim-delay: %s\n", error.c_str());
                return false;
            }
        } else if (arg == "--sim-firmware") {
            if (!sim::parseSimFirmware(value, o.ctx.simFirmware, error)) {
                std::fprintf(stderr, "nevrix-uhid-bridge: --sim-firmware: %s\n", error.c_str());
                return false;
            }
        } else if (arg == "--sim-fault") {
            auto rules = sim::parseFaultList(value, error);
            if (!rules) {
                std::fprintf(stderr, "nevrix-uhid-bridge: --sim-fault: %s\n", error.c_str());
                return false;
            }
            // The lists are appended, so several --sim-fault options add up in the order given.
            o.ctx.simFaults.insert(o.ctx.simFaults.end(), rules->begin(), rules->end());
        } else {
            std::fprintf(stderr, "nevrix-uhid-bridge: unknown option %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// Acts on the control lines in text; keeps an unfinished last line in pending.
void handleControl(std::string& pending, const char* text, std::size_t size, sim::VirtualDevice& device) {
    // The whole lines are cut off from the front of pending. For example, pending "unp" followed
    // by "lug\npl" runs unplug and leaves "pl" for the next read.
    pending.append(text, size);
    std::size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "unplug") {
            device.unplug();
        } else if (line == "plug") {
            device.plug();
        } else if (line.rfind("fault ", 0) == 0) {
            std::string error;
            if (auto rules = sim::parseFaultList(line.substr(6), error)) {
                device.scheduleFaults(*rules);
            } else {
                std::fprintf(stderr, "nevrix-uhid-bridge: fault: %s\n", error.c_str());
            }
        } else if (!line.empty()) {
            std::fprintf(stderr, "nevrix-uhid-bridge: unknown control line '%s'\n", line.c_str());
        }
    }
    // A writer that never ends its line must not grow this without bound.
    if (pending.size() > 256) {
        // This runs only after the complete lines are taken, so only an unended tail is dropped.
        // With reads of at most 128 bytes, this takes at least three reads with no newline.
        pending.clear();
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        return usage(stderr);
    }
    // The model table is installed before the --sim-model check below, which looks the id up in
    // it. A negative id skips that check.
    installModelTable(loadModelTable({}));
    if (o.ctx.simModelId >= 0 && findModel(o.ctx.simModelId) < 0) {
        std::fprintf(stderr, "nevrix-uhid-bridge: --sim-model: no model record has the model id %d\n",
                     o.ctx.simModelId);
        return 2;
    }

    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) {
        sigaddset(&signals, s);
    }
    // Blocked before any thread starts, so that every thread leaves these to the signalfd.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The blocked signals are read from this descriptor in the poll loop instead of by handlers.
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    const int uhid = ::open(o.uhidPath.c_str(), O_RDWR | O_CLOEXEC);
    if (uhid < 0) {
        std::fprintf(stderr, "nevrix-uhid-bridge: cannot open %s: %s\n", o.uhidPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    int control = -1;
    if (!o.controlPath.empty()) {
        // An existing path is accepted here. The fstat test below then rejects it unless it is a
        // FIFO.
        if (::mkfifo(o.controlPath.c_str(), 0600) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "nevrix-uhid-bridge: cannot make %s: %s\n", o.controlPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        // Open for writing as well, so the FIFO never reads as ended between two writers.
        control = ::open(o.controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // O_NONBLOCK lets the open return without waiting for a writer and lets reads in the loop
        // return at once. The fstat test turns away a path that exists but is not a FIFO.
        if (control < 0 || ::fstat(control, &st) != 0 || !S_ISFIFO(st.st_mode)) {
            std::fprintf(stderr, "nevrix-uhid-bridge: %s is not a FIFO this user can open\n",
                         o.controlPath.c_str());
            return 1;
        }
    }

    // This is set on the context that is handed to makeVirtualDevice.
    o.ctx.simulate = true;
    auto device = cli::makeVirtualDevice(o.ctx, std::make_shared<device::SteadyClock>());
    // The bridge gets the uhid descriptor and the shared device. Once it is started, the loop
    // calls serviceKernel whenever that descriptor is ready.
    sim::UhidBridge bridge(uhid, device, device::kVendorId, device::kProductId);
    bridge.start();
    std::fprintf(stdout, "nevrix-uhid-bridge: serving 0483:5750 through %s\n", o.uhidPath.c_str());
    std::fflush(stdout);

    std::string pending;
    int rc = 0;
    bool running = true;
    while (running) {
        // The array is rebuilt on each pass. Without a control FIFO, the nfds count of 2 leaves
        // its entry out.
        pollfd fds[3] = {{uhid, POLLIN, 0}, {signalFd, POLLIN, 0}, {control, POLLIN, 0}};
        // A timeout of -1 waits with no limit. EINTR only repeats the wait, and any other error
        // ends the loop with 1.
        if (::poll(fds, control >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "nevrix-uhid-bridge: poll: %s\n", std::strerror(errno));
            rc = 1;
            break;
        }
        // POLLERR and POLLHUP also go to serviceKernel. A failing descriptor then reports through
        // lastError and ends the loop with 1 instead of the loop spinning.
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !bridge.serviceKernel()) {
            std::fprintf(stderr, "nevrix-uhid-bridge: %s\n", bridge.lastError().c_str());
            rc = 1;
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            // A short read is ignored. SIGINT and SIGTERM end the loop and leave rc at 0.
            if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGUSR1) {
                    device->unplug();
                } else if (info.ssi_signo == SIGUSR2) {
                    device->plug();
                } else {
                    running = false;
                }
            }
        }
        if (control >= 0 && (fds[2].revents & POLLIN) != 0) {
            char buffer[128];
            // A read of 0 or -1 (EAGAIN on the non-blocking FIFO) is ignored. Partial lines carry
            // over in pending.
            const ssize_t n = ::read(control, buffer, sizeof buffer);
            if (n > 0) {
                handleControl(pending, buffer, static_cast<std::size_t>(n), *device);
            }
        }
    }
    // The bridge is stopped before the uhid descriptor it was given is closed.
    bridge.stop();
    ::close(uhid);
    if (control >= 0) {
        ::close(control);
    }
    return rc;
}
