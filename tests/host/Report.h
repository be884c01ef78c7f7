#pragma once

#include <juce_core/juce_core.h>

// Collects the outcome of one check: every failure is counted, the first
// ones are printed with their details.
class Report {
public:
    void fail(const juce::String& what) {
        if (++failures <= kPrinted) std::printf("FAIL: %s\n", what.toRawUTF8());
        if (failures == kPrinted + 1) std::printf("FAIL: (further failures not printed)\n");
        std::fflush(stdout);
    }

    // Records a failure unless condition holds.
    void expect(bool condition, const juce::String& what) {
        if (!condition) fail(what);
    }

    void note(const juce::String& line) {
        std::printf("%s\n", line.toRawUTF8());
        std::fflush(stdout);
    }

    int failureCount() const { return failures; }

private:
    static constexpr int kPrinted = 40;
    int failures = 0;
};
