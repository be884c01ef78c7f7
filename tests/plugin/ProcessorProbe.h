#pragma once

#include "PluginProcessor.h"

// What the tests watch inside a processor: its engines, the state of the
// first-block handover, the reset rule, the tap buffers and the undo
// history's position. Host-visible behaviour is tested through the
// processor's own interface.
struct TarvelProcessorProbe {
    explicit TarvelProcessorProbe(TarvelProcessor& p)
        : proc(p),
          cores(p.cores),
          activeCore(p.activeCore),
          engineLock(p.engineLock),
          spareReady(p.spareReady),
          loading(p.loading),
          audioRan(p.audioRan),
          listenBand(p.listenBand),
          resetRequested(p.resetRequested),
          lastBypassOnMs(p.lastBypassOnMs),
          resumeArmed(p.resumeArmed),
          resumeFill(p.resumeFill),
          tapBuf(p.tapBuf),
          historyIndex(p.historyIndex),
          markPending(p.markPending) {}

    dravo::tc::TarvelCore& engine() { return cores[activeCore]; }
    // The settings the next block would give the engine.
    void read(dravo::tc::TarvelCore& core) const { proc.read(core); }
    void prestart() { proc.prestart(); }
    float knobSnapshot(int i) const { return proc.knobSnapshot.v[i]; }
    void abApply(const TarvelProcessor::Step& s) { proc.abApply(s); }
    // Runs a gesture's queued closing mark, if any.
    void runLater() { proc.later.handleUpdateNowIfNeeded(); }
    bool laterPending() const { return proc.later.isUpdatePending(); }

    TarvelProcessor& proc;
    dravo::tc::TarvelCore (&cores)[2];
    int& activeCore;
    std::atomic<bool>& engineLock;
    std::atomic<bool>& spareReady;
    std::atomic<bool>& loading;
    std::atomic<bool>& audioRan;
    dravo::tl::ListenBand& listenBand;
    std::atomic<bool>& resetRequested;
    std::atomic<double>& lastBypassOnMs;
    std::atomic<bool>& resumeArmed;
    dravo::tl::ResumeFill& resumeFill;
    std::vector<float> (&tapBuf)[2];
    int& historyIndex;
    bool& markPending;
};
