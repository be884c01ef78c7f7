/*
 * Drives the processor's undo history and A/B slots as the editor and a host would, and checks the
 * entries, the position and the live sound after each step. A drag opens with a mark taken before
 * the change; its closing mark waits for the message loop or flushMark. Entries are skipped when
 * nothing moved beyond kSame, the redo tail is dropped when a new step follows an undo, and the
 * history is capped at 64. Slot switches and copies are marked before and after, and the five
 * global parameters stay outside it all. A seeded random session then checks everything against
 * Model, a reference written from the same rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "ProcessorFixture.h"
#include "StateBlock.h"

namespace {

using plugin_test::ProcessorTest;

// The tolerance within which two states count as the same: a move of 0.5 kSame records no step,
// while one of 3 kSame does.
constexpr float kSame = 1e-5f;
// The order matters: the random session picks one of these with r - 50 and keeps its expected
// value at the same position in globals.
const char* const kNotSound[] = {"bypass", "match", "delta", "listen", "solo"};

class Steps : public ProcessorTest {
protected:
    juce::RangedAudioParameter& parameter(const juce::String& id) { return *proc->apvts.getParameter(id); }

    // One knob movement as the editor makes it: begin, the value, end; the
    // closing mark runs at the next flush, as at the next editor frame.
    void gesture(juce::RangedAudioParameter& p, float normalised) {
        // The begin makes the mark before the change, and the end only queues the closing mark, as
        // TheClosingMarkWaitsForTheMessageLoop shows.
        p.beginChangeGesture();
        p.setValueNotifyingHost(normalised);
        p.endChangeGesture();
    }
    void drag(const juce::String& id, float plain) {
        auto& p = parameter(id);
        gesture(p, p.convertTo0to1(plain));
        // Runs the queued closing mark now, so each drag leaves its entry without a message loop.
        proc->flushMark();
    }
    float plain(const juce::String& id) { return proc->apvts.getRawParameterValue(id)->load(); }
};

TEST_F(Steps, FirstDragUndoAndRedo) {
    // The history starts empty; the first drag leaves the defaults as entry 0 and the dragged
    // state as entry 1.
    const auto defaults = proc->sound();
    drag("l_lf_boost", 6.0f);
    ASSERT_EQ(proc->history.size(), 2u);
    EXPECT_EQ(in().historyIndex, 1);
    EXPECT_TRUE(proc->canUndo());
    EXPECT_FALSE(proc->canRedo());

    proc->undo();
    EXPECT_EQ(in().historyIndex, 0);
    EXPECT_EQ(proc->sound().values, defaults.values);
    EXPECT_FALSE(proc->canUndo());
    EXPECT_TRUE(proc->canRedo());
    // Undo applied one step; selecting the slot already active leaves applyCount at 0.
    EXPECT_EQ(proc->applyCount, 1);

    proc->redo();
    EXPECT_EQ(in().historyIndex, 1);
    EXPECT_FLOAT_EQ(plain("l_lf_boost"), 6.0f);
    EXPECT_FALSE(proc->canRedo());
}

TEST_F(Steps, TheClosingMarkWaitsForTheMessageLoop) {
    auto& p = parameter("r_dip");
    gesture(p, 0.3f);
    ASSERT_EQ(proc->history.size(), 1u);  // the mark before the change
    EXPECT_TRUE(in().markPending);
    in().runLater();
    EXPECT_FALSE(in().markPending);
    EXPECT_EQ(proc->history.size(), 2u);
}

TEST_F(Steps, ANewGestureAfterUndoDropsTheRedoTail) {
    drag("l_dip", 2.0f);
    drag("l_dip", 4.0f);
    proc->undo();
    drag("l_hm_peak", 5.0f);
    // The undo leaves index 1 (the value 2), so the new drag drops the entry for 4: the defaults,
    // 2, then the l_hm_peak change.
    ASSERT_EQ(proc->history.size(), 3u);
    EXPECT_EQ(in().historyIndex, 2);
    EXPECT_FALSE(proc->canRedo());
    EXPECT_FLOAT_EQ(proc->history[1].sound.values[static_cast<size_t>(parameter("l_dip").getParameterIndex())],
                    parameter("l_dip").convertTo0to1(2.0f));
}

TEST_F(Steps, TheHistoryKeepsTheLatest64Steps) {
    for (int i = 1; i <= 70; ++i) drag("l_fet_mix", static_cast<float>(i));
    ASSERT_EQ(proc->history.size(), 64u);
    EXPECT_EQ(in().historyIndex, 63);
    const size_t mix = static_cast<size_t>(parameter("l_fet_mix").getParameterIndex());
    // 71 states (the defaults, then 1..70): the oldest seven are gone.
    EXPECT_NEAR(proc->history.front().sound.values[mix], parameter("l_fet_mix").convertTo0to1(7.0f), 1e-6);
    // More undos than entries: undo stops at index 0 rather than going below it.
    for (int i = 0; i < 70; ++i) proc->undo();
    EXPECT_EQ(in().historyIndex, 0);
    EXPECT_FLOAT_EQ(plain("l_fet_mix"), 7.0f);
}

TEST_F(Steps, GesturesThatChangeNothingRecordNothing) {
    drag("l_dip", 3.0f);
    const auto& p = parameter("l_dip");
    // Half of kSame above the stored value is within tolerance, so no entry is added; the drag at
    // 3 kSame then adds one.
    drag("l_dip", p.convertFrom0to1(p.getValue() + 0.5f * kSame));
    EXPECT_EQ(proc->history.size(), 2u);
    drag("l_dip", p.convertFrom0to1(p.getValue() + 3.0f * kSame));
    EXPECT_EQ(proc->history.size(), 3u);
}

TEST_F(Steps, SwitchingSlotsSwapsTheSoundsAndUndoes) {
    drag("l_lm_peak", 8.0f);
    proc->setRootProperty("preset", "Live");
    const auto a = proc->sound();
    // Selecting the slot that is already active makes no mark and applies nothing.
    proc->abSelect(0);  // already active
    EXPECT_EQ(proc->history.size(), 2u);
    EXPECT_EQ(proc->applyCount, 0);

    proc->abSelect(1);
    EXPECT_EQ(proc->slot, 1);
    EXPECT_EQ(proc->history.size(), 4u);  // before (preset changed) and after
    EXPECT_FLOAT_EQ(plain("l_lm_peak"), 0.0f);
    // Slot 1 still holds the default sound with its empty preset.
    EXPECT_EQ(proc->sound().preset, "");
    EXPECT_EQ(proc->step().other.values, a.values);
    EXPECT_EQ(proc->step().other.preset, "Live");

    proc->undo();
    EXPECT_EQ(proc->slot, 0);
    EXPECT_FLOAT_EQ(plain("l_lm_peak"), 8.0f);
    EXPECT_EQ(proc->sound().preset, "Live");
    // After the undo, the other slot again holds the defaults it held before the switch.
    EXPECT_EQ(proc->step().other.values, proc->history[0].sound.values);
}

TEST_F(Steps, CopyMakesTheInactiveSlotTheLiveSound) {
    drag("r_hf_boost", 3.0f);
    proc->copyToOther();
    // The copy is followed by a mark, so the last entry equals the current step.
    EXPECT_TRUE(TarvelProcessor::sameStep(proc->history.back(), proc->step()));
    EXPECT_EQ(proc->step().other.values, proc->sound().values);
    proc->undo();
    EXPECT_NE(proc->step().other.values, proc->sound().values);
}

TEST_F(Steps, TheFiveGlobalsNeverMakeOrTakeSteps) {
    drag("l_dip", 2.0f);
    for (const char* id : kNotSound) drag(id, 1.0f);
    EXPECT_EQ(proc->history.size(), 2u);
    drag("l_dip", 5.0f);
    proc->undo();
    proc->abSelect(1);
    proc->undo();
    proc->redo();
    // Through undo, slot switching and redo, each global keeps the 1 it was dragged to.
    for (const char* id : kNotSound) EXPECT_NE(parameter(id).getValue(), 0.0f) << id;
    // The 106 rows of the parameter table less the five globals.
    EXPECT_EQ(proc->soundParams.size(), 101u);
    for (const auto* p : proc->soundParams)
        for (const char* id : kNotSound) EXPECT_NE(p->getParameterID(), id);
}

TEST_F(Steps, GesturesOffTheMessageThreadAreIgnored) {
    // A gesture from another thread neither marks nor queues a closing mark.
    std::thread([&] { gesture(parameter("l_dip"), 0.5f); }).join();
    EXPECT_TRUE(proc->history.empty());
    EXPECT_FALSE(in().laterPending());
}

TEST_F(Steps, ApplyingTouchesOnlyParametersThatDiffer) {
    struct Counter final : juce::AudioProcessorListener {
        std::vector<int> changed;
        int gestures = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override {
            changed.push_back(index);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    } counter;
    TarvelProcessor::Step target = proc->step();
    const int dip = parameter("l_dip").getParameterIndex();
    const int near = parameter("r_dip").getParameterIndex();
    target.sound.values[static_cast<size_t>(dip)] = 0.25f;
    // Half of 1e-6, below the threshold abApply uses, so r_dip is left alone and no listener hears
    // of it.
    target.sound.values[static_cast<size_t>(near)] += 0.5e-6f;
    target.sound.preset = "Applied";
    target.slot = 1;

    proc->addListener(&counter);
    in().abApply(target);
    proc->removeListener(&counter);
    EXPECT_EQ(counter.changed, std::vector<int>{dip});
    // With a single parameter differing, a single gesture begins.
    EXPECT_EQ(counter.gestures, 1);
    EXPECT_TRUE(proc->history.empty());  // its own gestures record nothing
    EXPECT_EQ(proc->slot, 1);
    EXPECT_EQ(proc->sound().preset, "Applied");
    EXPECT_EQ(proc->applyCount, 1);
}

// The history against a reference model written from the rules: marks
// before and after gestures, slot switches and copies, undo and redo, a
// load that drops the history, the 64-step cap and both tolerances.
class Model {
public:
    // One state: both slots' values and presets, and which slot is live.
    struct Snap {
        std::vector<float> live, other;
        juce::String preset, otherPreset;
        int slot = 0;
    };
    Snap now;
    std::vector<Snap> history;
    // -1 means the history is empty; otherwise it is the position of the current entry.
    int index = -1;
    // clearAsked stands for a load: the history is dropped lazily at the next mark, redo or query,
    // not at the load itself.
    bool markPending = false, laterPending = false, clearAsked = false;

    // Element by element within kSame; written as !(x <= kSame) so that a NaN counts as a
    // difference. Both vectors must be the same size.
    static bool near(const std::vector<float>& a, const std::vector<float>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!(std::abs(a[i] - b[i]) <= kSame)) return false;
        return true;
    }
    static bool same(const Snap& a, const Snap& b) {
        return a.slot == b.slot && a.preset == b.preset && a.otherPreset == b.otherPreset && near(a.live, b.live) &&
               near(a.other, b.other);
    }
    bool clearIfAsked() {
        if (!clearAsked) return false;
        clearAsked = markPending = false;
        history.clear();
        index = -1;
        return true;
    }
    // Skips the mark if the state matches the current entry; otherwise cuts the redo tail and
    // appends. For example, at index 2 of 5 entries the history keeps 3 and grows to 4. Past 64
    // entries the oldest one goes.
    void mark() {
        clearIfAsked();
        if (index >= 0 && same(history[static_cast<size_t>(index)], now)) return;
        history.resize(static_cast<size_t>(index + 1));
        history.push_back(now);
        if (history.size() > 64) history.erase(history.begin());
        index = static_cast<int>(history.size()) - 1;
    }
    // Runs a queued closing mark, if there is one.
    void flush() {
        if (!laterPending) return;
        laterPending = markPending = false;
        mark();
    }
    void begin() {
        // A gesture begun while the previous one's closing mark is still queued takes no new mark
        // before it, so the two merge into one step.
        if (markPending) return;
        flush();
        markPending = true;
        mark();
    }
    // What abApply leaves: values more than 1e-6 away take the target.
    void apply(const Snap& s) {
        // Values within 1e-6 keep their own value, so the tiny drift the processor leaves is
        // matched.
        for (size_t i = 0; i < now.live.size(); ++i)
            if (std::abs(now.live[i] - s.live[i]) > 1e-6f) now.live[i] = s.live[i];
        now.preset = s.preset;
        now.other = s.other;
        now.otherPreset = s.otherPreset;
        now.slot = s.slot;
    }
    // Marks before and after, and the live and other sounds and presets trade places.
    void select(int slot) {
        flush();
        if (slot == now.slot) return;
        mark();
        Snap t;
        t.live = now.other;
        t.preset = now.otherPreset;
        t.other = now.live;
        t.otherPreset = now.preset;
        t.slot = slot;
        apply(t);
        mark();
    }
    void copy() {
        flush();
        mark();
        now.other = now.live;
        now.otherPreset = now.preset;
        mark();
    }
    void undo() {
        flush();
        // Marks first, so a change no mark has caught yet, such as host automation, can be reached
        // again by redo.
        mark();
        if (index <= 0) return;
        apply(history[static_cast<size_t>(--index)]);
    }
    void redo() {
        flush();
        // Redo takes no mark first, and after a pending load there is nothing to redo.
        if (clearIfAsked() || index < 0 || index + 1 >= static_cast<int>(history.size())) return;
        apply(history[static_cast<size_t>(++index)]);
    }
    bool canUndo() {
        flush();
        if (clearIfAsked()) return false;
        // At index 0, undo is possible only when the live state differs from the first entry,
        // since undo's own mark would then add a step to return from.
        return index > 0 || (index == 0 && !same(history[0], now));
    }
    bool canRedo() {
        flush();
        if (clearIfAsked()) return false;
        return index >= 0 && index + 1 < static_cast<int>(history.size());
    }
};

TEST_F(Steps, RandomSessionsFollowTheReferenceModel) {
    // A fixed seed, so a failure at a given op number repeats.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pickOp(0, 99);
    std::uniform_int_distribution<size_t> pickSound(0, proc->soundParams.size() - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);

    Model m;
    m.now.live = m.now.other = proc->sound().values;
    float globals[5] = {};
    const auto sync = [&](size_t i) { m.now.live[i] = proc->soundParams[i]->getValue(); };

    size_t longest = 0;
    for (int op = 0; op < 3000; ++op) {
        // Every 600th op (599, 1199 and so on) is a reload, five in the 3000.
        const int r = op % 600 == 599 ? -1 : pickOp(rng);
        if (r < 0) {
            // A reload snaps switches and choices to their positions: the
            // model takes the loaded values as they are.
            plugin_test::load(*proc, plugin_test::save(*proc));
            m.clearAsked = true;
            m.now.live = proc->sound().values;
            // The loaded values are taken as they come back, since switches and choices snap on
            // load.
            m.now.other = proc->step().other.values;
        } else if (r < 45) {  // a knob gesture, sometimes tiny, sometimes overlapping the last
            const size_t i = pickSound(rng);
            const float v = proc->soundParams[i]->getValue();
            // With r below 10, the move is within 2 kSame either side, clamped to 0 to 1, so it
            // often falls inside the tolerance.
            const float target = r < 10 ? std::clamp(v + (unit(rng) - 0.5f) * 4.0f * kSame, 0.0f, 1.0f) : unit(rng);
            m.begin();
            gesture(*proc->soundParams[i], target);
            sync(i);
            // The gesture's end queues the closing mark; the model runs it at its next flush.
            m.laterPending = true;
        } else if (r < 50) {  // host automation: no gesture
            const size_t i = pickSound(rng);
            // Automation changes the live sound without any mark.
            proc->soundParams[i]->setValueNotifyingHost(unit(rng));
            sync(i);
        } else if (r < 55) {
            const int g = r - 50;
            // Flips the global between 0 and 1 so every gesture on it changes it.
            globals[g] = globals[g] > 0.5f ? 0.0f : 1.0f;
            gesture(parameter(kNotSound[g]), globals[g]);
        } else if (r < 62) {
            proc->flushMark();
            m.flush();
        } else if (r < 68) {
            // Even r selects slot 0 and odd r selects slot 1.
            const int slot = r % 2;
            proc->abSelect(slot);
            m.select(slot);
        } else if (r < 71) {
            proc->copyToOther();
            m.copy();
        } else if (r < 81) {
            proc->undo();
            m.undo();
        } else if (r < 89) {
            proc->redo();
            m.redo();
        } else if (r < 92) {
            const juce::String name = "P" + juce::String(r);
            proc->setRootProperty("preset", name);
            m.now.preset = name;
        } else if (r < 96) {
            // The queries go through the model's flush as well, so they can add entries just as
            // the processor's can.
            ASSERT_EQ(proc->canUndo(), m.canUndo()) << "op " << op;
        } else {
            ASSERT_EQ(proc->canRedo(), m.canRedo()) << "op " << op;
        }

        ASSERT_EQ(proc->history.size(), m.history.size()) << "op " << op;
        ASSERT_EQ(in().historyIndex, m.index) << "op " << op;
        const auto live = proc->sound();
        ASSERT_TRUE(Model::near(live.values, m.now.live)) << "op " << op;
        ASSERT_EQ(live.preset, m.now.preset) << "op " << op;
        ASSERT_EQ(proc->slot, m.now.slot) << "op " << op;
        for (size_t h = 0; h < m.history.size(); ++h) {
            const auto& e = proc->history[h];
            const Model::Snap s{e.sound.values, e.other.values, e.sound.preset, e.other.preset, e.slot};
            ASSERT_TRUE(Model::same(s, m.history[h])) << "op " << op << " entry " << h;
        }
        // The globals must hold exactly the values they were given, whatever undo, redo or slot
        // switching happened.
        for (int g = 0; g < 5; ++g) ASSERT_EQ(parameter(kNotSound[g]).getValue(), globals[g]) << kNotSound[g];
        // Drift-free: the model continues from what the parameters hold.
        m.now.live = live.values;
        longest = std::max(longest, m.history.size());
    }
    // The session runs long enough to reach the 64-entry cap at least once.
    EXPECT_EQ(longest, 64u);
}

}  // namespace
