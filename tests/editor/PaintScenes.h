#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "EditorProbe.h"
#include "PaintProbe.h"
#include "PresetLoad.h"
#include "Presets.h"
#include "support/PinkNoise.h"

// An editor brought into the states a user sees: curves delivered by the
// worker, music playing through the processor, a factory preset loaded.
namespace paint_test {

// A picture's pixel at a design-unit position of a window w pixels wide.
inline juce::Colour at(const juce::Image& img, float x, float y) {
    const float s = static_cast<float>(img.getWidth()) / 1880.0f;
    return img.getPixelAt(static_cast<int>(x * s), static_cast<int>(y * s));
}

inline std::vector<float> flat(float db) { return std::vector<float>(322, db); }

class PaintTest : public editor_test::EditorTest {
protected:
    TarvelPaintProbe paint() { return {*editor}; }

    // A frame, and when it gave the curve worker new settings, the wait for
    // their curves and the frame that takes them: the worker takes the
    // settings (clears `dirty`), then publishes a new generation. A
    // generation seen while the settings still wait is an older one's.
    void settle() {
        using clock = std::chrono::steady_clock;
        auto p = probe();
        const std::vector<float> before = p.curveSig();
        int older = paint().generation();
        p.frame(1.0 / 75.0);
        if (p.curveSig() == before && p.curve(0).size() == 322) return;
        const auto end = clock::now() + std::chrono::seconds(5);
        while (clock::now() < end) {
            if (p.curveDirty())
                older = paint().generation();
            else if (paint().generation() != older)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        p.frame(1.0 / 75.0);
        EXPECT_EQ(p.curve(0).size(), 322u) << "the curve worker delivered nothing";
    }

    // Pink noise (Paul Kellet's filter) through the processor, a frame after
    // every block, as a host and a display would run them.
    void playPinkNoise(int blocks) {
        proc->prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> white(-1.0f, 1.0f);
        dravo::test::PinkNoise noise;
        for (int k = 0; k < blocks; ++k) {
            for (int i = 0; i < 512; ++i) {
                const float pink = 0.05f * static_cast<float>(noise.next(white(gen)));
                buffer.setSample(0, i, pink);
                buffer.setSample(1, i, 0.7f * pink);
            }
            proc->processBlock(buffer, midi);
            probe().frame(512.0 / 48000.0);
        }
    }

    void loadFactory(const char* name) {
        for (const auto& preset : dravo::tp_presets::list())
            if (juce::String(preset.name).startsWith(name)) {
                dravo::tp_presets::apply(*proc, dravo::tp_presets::pairsOf(preset), preset.name);
                return;
            }
        ADD_FAILURE() << "no preset " << name;
    }
};

}  // namespace paint_test
