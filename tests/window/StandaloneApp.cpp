/*
 * Starts the built application as a child process, drains its output on a reader thread and polls
 * the private display for its window; quit then asks that window to close, waits for the exit and
 * checks the exit code and the collected output. Every failed check goes through expect, which
 * prints it at once and adds to one file-wide count.
 */
#include "StandaloneApp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Shared by expect and failureCount; quit also reads it to decide whether to print the
// application's output.
int failures = 0;

}  // namespace

void expect(bool condition, const juce::String& what) {
    if (condition) return;
    ++failures;
    std::printf("FAIL: %s\n", what.toRawUTF8());
    std::fflush(stdout);
}

int failureCount() { return failures; }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void useFreshHome(const juce::File& folder) {
    folder.deleteRecursively();
    folder.createDirectory();
    // The final 1 overwrites any existing HOME, and applications started afterwards inherit the
    // new value.
    setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

// Collects everything the application writes, so that it never blocks on
// a full pipe.
class StandaloneApp::Output {
public:
    explicit Output(juce::ChildProcess& app)
        : thread([this, &app] {
              char buffer[4096];
              for (;;) {
                  const int n = app.readProcessOutput(buffer, sizeof(buffer));
                  // The first read that yields no bytes ends collection.
                  if (n <= 0) break;
                  text += juce::String::fromUTF8(buffer, n);
              }
          }) {}
    // Joining here keeps the std::thread from being destroyed while still joinable, which would
    // terminate the program.
    ~Output() { all(); }
    // Everything, once the application has closed its end.
    juce::String all() {
        if (thread.joinable()) thread.join();
        return text;
    }

private:
    juce::String text;
    std::thread thread;
};

StandaloneApp::StandaloneApp(const juce::File& program, const VirtualDisplay& x) : display(x) {
    const bool started = app.start(juce::StringArray{program.getFullPathName()});
    expect(started, "the application does not start");
    // Without a start, output stays null, so quit returns at once.
    if (!started) return;
    output = std::make_unique<Output>(app);
    // 600 polls at 100 ms give the 60 s limit.
    for (int i = 0; i < 600 && shown == 0; ++i) {
        sleepMs(100);
        shown = display.largestWindow();
    }
    expect(shown != 0, "no window appeared within 60 s");
}

StandaloneApp::~StandaloneApp() {
    if (app.isRunning()) app.kill();
}

void StandaloneApp::quit() {
    if (output == nullptr) return;
    if (shown != 0) display.askToClose(shown);
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
        sleepMs(100);
        ended = !app.isRunning();
    }
    expect(ended, "the application did not quit within 30 s of its window's close request");
    if (!ended) app.kill();
    const auto code = app.getExitCode();
    expect(code == 0, "the application ended with code " + juce::String(code));
    // all joins the reader, which ends once the exited or killed application's pipe closes.
    const juce::String text = output->all();
    expect(!text.contains("Leaked objects"), "the application reports leaked objects");
    expect(!text.contains("JUCE Assertion"), "the application reports a failed assertion");
    // Any failure counted so far, even before quit, prints the whole output.
    if (failures > 0) std::printf("%s\n", text.toRawUTF8());
}
