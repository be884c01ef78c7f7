#pragma once

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "PresetFile.h"
#include "PresetLoad.h"
#include "plugin/ProcessorFixture.h"

// A processor and a fresh folder for preset files, removed afterwards.
namespace preset_test {

class PresetTest : public plugin_test::ProcessorTest {
protected:
    // ctest runs the cases as processes side by side: a name of this
    // process's own keeps two of them from taking the same folder at once.
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("preset_test_" + juce::String(getpid()), "", false);

    void SetUp() override { ASSERT_TRUE(dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File write(const juce::String& name, const std::string& bytes) {
        const juce::File f = dir.getChildFile(name);
        // The framework's replaceWithData deletes the file for no bytes.
        EXPECT_TRUE(bytes.empty() ? f.create().wasOk() : f.replaceWithData(bytes.data(), bytes.size()));
        EXPECT_EQ(f.getSize(), static_cast<juce::int64>(bytes.size()));
        return f;
    }

    // Loads one file as the preset box does with a single user file.
    bool loadFile(const juce::File& f) {
        return dravo::tp_presets::loadItem(*proc, dravo::tp_presets::kUserIdBase, {f});
    }

    float plain(const juce::String& id) {
        const auto* p = proc->apvts.getParameter(id);
        return p->convertFrom0to1(p->getValue());
    }
    juce::String preset() const { return proc->rootProperty("preset").toString(); }
};

// A preset document with the given PARAM children ("id", "value" text).
inline std::string document(const std::vector<std::pair<std::string, std::string>>& params,
                            const std::string& root = "TARVELEQ_PRESET") {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">\r\n";
    for (const auto& [id, value] : params) s += "  <PARAM id=\"" + id + "\" value=\"" + value + "\"/>\r\n";
    return s + "</" + root + ">\r\n";
}

}  // namespace preset_test
