#pragma once

#include <span>

#include "tf/Tables.h"
#include "tm/Tables.h"
#include "tq/PassiveEQ.h"

// The stepped controls as the engine knows them, position by position:
// what the processor's choice texts say and how many positions each has.
namespace dravo::tc::switches {

// Nominal frequency in Hz of each switch position of the passive sections.
// 0 marks the position that switches a stage off (low cut 0, high cut 10).
inline constexpr std::span<const double> kLowCutHz{tf_tables::LC_HZ};
inline constexpr std::span<const double> kHighCutHz{tf_tables::HC_HZ};
inline constexpr std::span<const double> kLowShelfHz{tq::PassiveEQ::FLF};
inline constexpr std::span<const double> kHighShelfHz{tq::PassiveEQ::FHF};
inline constexpr std::span<const double> kHighAttenHz{tq::PassiveEQ::FCUT};
inline constexpr std::span<const double> kLowPeakHz{tm_tables::LM_HZ};
inline constexpr std::span<const double> kDipHz{tm_tables::MID_HZ};
inline constexpr std::span<const double> kHighPeakHz{tm_tables::HM_HZ};

// Compressor ratio by position (fet76::Params::ratio); 0 marks the last
// position, every ratio button in at once.
inline constexpr int kRatios[] = {4, 8, 12, 20, 0};

// Slopes of the side-chain key equaliser's high-pass and low-pass filters
// by position, dB per octave (fet76::KeyEqParams).
inline constexpr int kKeySlopes[] = {6, 12, 24};

}  // namespace dravo::tc::switches
