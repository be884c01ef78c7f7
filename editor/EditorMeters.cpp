// Meter ballistics and the status line.

#include <cmath>

#include "PluginEditor.h"

// Gain reduction jumps up and relaxes with 0.3 s; peaks fall at 20 dB/s
// and their hold marks stay 1.5 s before they fall, never below the bar.
// True when a meter moved enough to be repainted.
bool TarvelEditor::stepMeters(double dt) {
    const float t = static_cast<float>(dt);
    bool due = false;
    for (int i = 0; i < 2; ++i) {
        float g = std::abs(proc.grDb[i].load());
        if (!std::isfinite(g)) g = 0.0f;
        if (g > grShown[i])
            grShown[i] = g;
        else
            grShown[i] += (g - grShown[i]) * (1.0f - std::exp(-t / 0.3f));
        due = due || std::abs(grShown[i] - grPainted[i]) > 0.01f;
    }
    std::atomic<float>* peaks[4] = {&proc.inPeak[0], &proc.inPeak[1], &proc.outPeak[0], &proc.outPeak[1]};
    for (int j = 0; j < 4; ++j) {
        const float p = peaks[j]->exchange(0.0f);
        const float u = p > 1e-5f ? 20.0f * std::log10(p) : -100.0f;
        levelDb[j] = u > levelDb[j] ? u : std::max(u, levelDb[j] - 20.0f * t);
        if (u >= holdDb[j]) {
            holdDb[j] = u;
            holdTime[j] = 0.0f;
        } else {
            holdTime[j] += t;
            if (holdTime[j] > 1.5f) holdDb[j] = std::max(holdDb[j] - 20.0f * t, levelDb[j]);
        }
        // Below -60 dB nothing shows, so nothing needs repainting there.
        const float level = std::max(levelDb[j], -60.0f);
        const float hold = std::max(holdDb[j], -60.0f);
        if (std::abs(level - levelPainted[j]) > 0.05f || std::abs(hold - holdPainted[j]) > 0.05f) {
            levelPainted[j] = level;
            holdPainted[j] = hold;
            due = true;
        }
    }
    if (due)
        for (int i = 0; i < 2; ++i) grPainted[i] = grShown[i];
    return due;
}

juce::String TarvelEditor::consoleText() const {
    juce::String text = "LATENCY " + juce::String(proc.getLatencySamples()) + " smp\n";
    if (proc.apvts.getRawParameterValue("match")->load() < 0.5f) return text;
    if (proc.matchValid.load() != 1) return text + "MATCH learning...";
    const float db = proc.matchDb.load();
    return text + "MATCH " + (db >= 0.0f ? "+" : "") + juce::String(db, 1) + " dB on bypass";
}
