// A/B slots and undo steps. Everything here runs on the message thread;
// only the inactive slot and the active slot index are shared with a host
// thread that saves the state, under abLock.
#include <algorithm>
#include <cmath>

#include "Parameters.h"
#include "PluginProcessor.h"
#include "StateNames.h"

namespace {

using dravo::tp::xml::kPreset;

// Steps whose values all agree this closely count as one.
constexpr float kSameTolerance = 1e-5f;
// Applying a step leaves parameters this close to their target untouched.
constexpr float kApplyTolerance = 1e-6f;

// Both vectors have the same length. A NaN value never agrees.
bool sameValues(const std::vector<float>& a, const std::vector<float>& b) {
    // Runs over a's length only; sameSound compares the sizes first, so b is never read past its
    // end.
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::abs(a[i] - b[i]) <= kSameTolerance)) return false;
    return true;
}

bool sameSound(const TarvelProcessor::Sound& a, const TarvelProcessor::Sound& b) {
    return a.values.size() == b.values.size() && a.preset == b.preset && sameValues(a.values, b.values);
}

}  // namespace

// Cancels any queued mark and empties fn, so handleAsyncUpdate does nothing if it still runs.
TarvelProcessor::Later::~Later() {
    cancelPendingUpdate();
    fn = nullptr;
}

void TarvelProcessor::Later::handleAsyncUpdate() {
    if (fn) fn();
}

// soundParams holds channel 0's keys, then channel 1's, then the leading sound globals, and every
// Sound's values use that order. The other slot starts as a copy of the live sound. The deferred
// mark clears markPending first, so the next gesture begin may mark again.
void TarvelProcessor::initSlots() {
    namespace tp = dravo::tp;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < tp::kKeyCount; ++k) soundParams.push_back(apvts.getParameter(tp::channelId(c, k)));
    for (int g = 0; g < tp::kSoundGlobals; ++g) soundParams.push_back(apvts.getParameter(tp::kGlobalRows[g].id));
    other = sound();
    later.fn = [this] {
        markPending = false;
        abMark();
    };
}

// index is the host's parameter index; an out-of-range index is never a sound parameter.
bool TarvelProcessor::isSound(int index) const {
    const auto& params = getParameters();
    if (index < 0 || index >= params.size()) return false;
    return std::find(soundParams.begin(), soundParams.end(), params[index]) != soundParams.end();
}

void TarvelProcessor::setRootProperty(const juce::Identifier& name, const juce::var& value) {
    const juce::ScopedLock lock(abLock);
    apvts.state.setProperty(name, value, nullptr);
}

juce::var TarvelProcessor::rootProperty(const juce::Identifier& name) const {
    const juce::ScopedLock lock(abLock);
    return apvts.state.getProperty(name);
}

TarvelProcessor::Sound TarvelProcessor::sound() const {
    Sound s;
    s.values.reserve(soundParams.size());
    for (const auto* p : soundParams) s.values.push_back(p->getValue());
    s.preset = rootProperty(kPreset).toString();
    return s;
}

// other and slot are read under one lock, so they form the same pair the host thread saves.
TarvelProcessor::Step TarvelProcessor::step() const {
    Step s;
    s.sound = sound();
    const juce::ScopedLock lock(abLock);
    s.other = other;
    s.slot = slot.load();
    return s;
}

bool TarvelProcessor::sameStep(const Step& a, const Step& b) {
    return a.slot == b.slot && sameSound(a.sound, b.sound) && sameSound(a.other, b.other);
}

// Consumes the flag once and empties the whole history, so neither undo nor redo reaches steps
// from before. Returns whether it cleared.
bool TarvelProcessor::clearHistoryIfAsked() {
    if (!clearHistory.exchange(false, std::memory_order_acquire)) return false;
    history.clear();
    historyIndex = -1;
    markPending = false;
    return true;
}

// Runs a mark that a gesture end has queued, so that edit is recorded as its own step before the
// caller marks or applies.
void TarvelProcessor::flushMark() {
    if (!later.isUpdatePending()) return;
    later.cancelPendingUpdate();
    markPending = false;
    abMark();
}

// Skips a copy of the current step, drops any redo tail, appends, then drops the oldest step
// beyond kMaxSteps. E.g. with 5 steps at index 2, entries 3 and 4 go and the new step lands at
// index 3.
void TarvelProcessor::abMark() {
    clearHistoryIfAsked();
    Step s = step();
    if (historyIndex >= 0 && sameStep(history[static_cast<size_t>(historyIndex)], s)) return;
    history.erase(history.begin() + (historyIndex + 1), history.end());
    history.push_back(std::move(s));
    if (history.size() > kMaxSteps) history.erase(history.begin());
    historyIndex = static_cast<int>(history.size()) - 1;
}

// While applying is set, the gesture callbacks ignore these changes, so applying never records
// steps; the earlier value is restored rather than cleared. Parameters already within
// kApplyTolerance get no gesture.
void TarvelProcessor::abApply(const Step& s) {
    const bool wasApplying = applying;
    applying = true;
    const size_t n = std::min(s.sound.values.size(), soundParams.size());
    for (size_t i = 0; i < n; ++i) {
        auto* p = soundParams[i];
        const float target = s.sound.values[i];
        if (!(std::abs(p->getValue() - target) > kApplyTolerance)) continue;
        p->beginChangeGesture();
        p->setValueNotifyingHost(target);
        p->endChangeGesture();
    }
    setRootProperty(kPreset, s.sound.preset);
    applying = wasApplying;
    {
        const juce::ScopedLock lock(abLock);
        other = s.other;
        slot = s.slot;
    }
    ++applyCount;
}

// Swaps the slots: the stored sound goes live and the live sound is stored. The marks before and
// after make the switch one undo step.
void TarvelProcessor::abSelect(int target) {
    flushMark();
    if (target == slot.load()) return;
    abMark();
    Step t;
    {
        const juce::ScopedLock lock(abLock);
        t.sound = other;
    }
    t.other = sound();
    t.slot = target;
    abApply(t);
    abMark();
}

// Records the state before a gesture's first change so undo can return to it; markPending stops
// further begins from marking until the deferred mark has run.
void TarvelProcessor::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) {
    if (markPending || applying || !juce::MessageManager::existsAndIsCurrentThread() || !isSound(index)) return;
    flushMark();
    markPending = true;
    abMark();
}

// triggerAsyncUpdate coalesces, so gestures that end before the message loop runs leave a single
// step.
void TarvelProcessor::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) {
    if (applying || !juce::MessageManager::existsAndIsCurrentThread() || !isSound(index)) return;
    later.triggerAsyncUpdate();
}

// Marking first records any live change not yet stored, so redo can return to it.
void TarvelProcessor::undo() {
    flushMark();
    abMark();
    if (historyIndex <= 0) return;
    --historyIndex;
    abApply(history[static_cast<size_t>(historyIndex)]);
}

void TarvelProcessor::redo() {
    flushMark();
    if (clearHistoryIfAsked()) return;
    if (historyIndex < 0 || historyIndex + 1 >= static_cast<int>(history.size())) return;
    ++historyIndex;
    abApply(history[static_cast<size_t>(historyIndex)]);
}

void TarvelProcessor::copyToOther() {
    flushMark();
    abMark();
    Sound live = sound();
    {
        const juce::ScopedLock lock(abLock);
        other = std::move(live);
    }
    abMark();
    stateEdited();
}

// At index 0, undo still has an effect when the live state differs from the only step, because
// undo marks that state first.
bool TarvelProcessor::canUndo() {
    flushMark();
    if (clearHistoryIfAsked()) return false;
    if (historyIndex > 0) return true;
    return historyIndex == 0 && !sameStep(step(), history.front());
}

bool TarvelProcessor::canRedo() {
    flushMark();
    if (clearHistoryIfAsked()) return false;
    return historyIndex >= 0 && historyIndex + 1 < static_cast<int>(history.size());
}
