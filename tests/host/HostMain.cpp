// A minimal plug-in host for testing the built bundles:
//   tarvel_host CHECK FORMAT BUNDLE [LV2_URI]
// CHECK is params, latency, bypass, automation, state, teardown, editor,
// popups, small or noise;
// FORMAT vst3 or lv2.
// Exit code 0 when the check passes, 1 when it fails, 2 for bad arguments,
// 3 when it does not finish in time.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Checks.h"

namespace {

// Ends the process when a check hangs, so that a stuck plug-in is a clear
// failure and not a silent wait for the test driver's time-out.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread([this, limit] {
              std::unique_lock lock(mutex);
              if (!wake.wait_for(lock, limit, [this] { return done; })) {
                  std::printf("FAIL: no result after %d s; the plug-in or the host hangs\n",
                              static_cast<int>(limit.count()));
                  std::fflush(stdout);
                  std::_Exit(3);
              }
          }) {}

    ~Watchdog() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread thread;
};

using Check = void (*)(PluginLoader&, Report&);

const std::map<juce::String, Check> kChecks = {
    {"params", checkParameters}, {"latency", checkLatency},   {"bypass", checkBypass}, {"automation", checkAutomation},
    {"state", checkState},       {"teardown", checkTeardown}, {"editor", checkEditor}, {"popups", checkPopups},
    {"small", checkScreenFit},   {"noise", checkNoise}};

}  // namespace

int main(int argc, char** argv) {
    const auto check = argc >= 4 ? kChecks.find(argv[1]) : kChecks.end();
    if (check == kChecks.end()) {
        std::fprintf(
            stderr,
            "usage: %s params|latency|bypass|automation|state|teardown|editor|popups|small|noise vst3|lv2 BUNDLE "
            "[LV2_URI]\n",
            argc > 0 ? argv[0] : "tarvel_host");
        return 2;
    }
    const Watchdog watchdog(std::chrono::seconds(100));
    const juce::ScopedJuceInitialiser_GUI gui;
    Report report;
    try {
        PluginLoader loader(argv[2], juce::File::getCurrentWorkingDirectory().getChildFile(argv[3]),
                            argc > 4 ? argv[4] : "");
        check->second(loader, report);
    } catch (const HostError& e) {
        report.fail(e.what());
    }
    std::printf("%s %s: %s\n", argv[1], argv[2],
                report.failureCount() == 0 ? "PASS" : (juce::String(report.failureCount()) + " failures").toRawUTF8());
    return report.failureCount() == 0 ? 0 : 1;
}
