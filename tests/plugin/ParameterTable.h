/*
 * Lists every parameter the plug-in publishes, one Row each in host order, for tests to compare
 * the built layout against. parameterTable builds the rows once and hands back the same vector on
 * every call. The rows fall into three runs: 49 with the l_ prefix, the same 49 with r_ in the
 * same order, then eight without a prefix, 106 in all. A Row's kind decides which of its fields
 * matter: toggles and choices leave lo, hi and log unset and keep their default in value, while
 * continuous rows carry a range, a mapping and a plain default.
 */
#pragma once

#include <vector>

// The published parameter table, row by row in host order: what hosts see
// and store. Kept apart from the code that builds the layout so that the
// tests compare against it.
// Tables laid out by hand, a row per line.
// clang-format off
namespace plugin_test {

// A toggle's default is 0 or 1, a choice's default is an index into its choices, and only
// continuous rows use lo, hi and log.
enum class Kind { toggle, choice, continuous };

// Rows are brace-initialised by position, so adding, removing or reordering a field shifts the
// meaning of every row in the table below.
struct Row {
    // The parameter ID the tests look parameters up by; the l_ and r_ prefixes split the two
    // sides.
    const char* id;
    // The display name, whose L/M and R/S prefixes follow the l_ and r_ of the ids.
    const char* name;
    Kind kind;
    // lo is below hi on every continuous row, for example -18 to 18 for the key gains, and both
    // are 0 on toggle and choice rows.
    double lo, hi;  // continuous range
    // True only on continuous rows whose lo is above zero, such as l_fet_scf_hz over 20 to 2000
    // with a default of 200 and the bell Q over 0.3 to 10 with a default of 1.
    bool log;       // logarithmic mapping
    // For a choice this is an index into choices: l_high_cut's 10 is the eleventh entry, "Off",
    // and l_lf_freq's 1 is "30 Hz". For a continuous row it is a plain value inside lo and hi,
    // such as l_fet_mix at 100, the top of its 0 to 100 range.
    double value;   // default: plain value, choice index or 0/1
    // Empty on every row.
    const char* label;
    // Empty on every row that is not a choice; on a choice row its length n bounds the default
    // index to 0 through n-1.
    std::vector<const char*> choices;
    // 1 on every row except l_in_high and r_in_high, which carry 2 and sit last in their side's
    // run rather than next to the other in_ switches; since the table is in host order, moving
    // them would change that order.
    int version;
};

// Returns a reference to a function-local static that is built on the first call, with
// initialisation guarded by the language; the reference stays valid for the rest of the program
// and every caller sees the same vector.
inline const std::vector<Row>& parameterTable() {
    static const std::vector<Row> rows = {
        {"l_in_filter", "L/M Filters In", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"l_in_shelf", "L/M Low In", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"l_in_mid", "L/M Mids In", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"l_in_fet", "L/M FET In", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"l_low_cut", "L/M Low Cut", Kind::choice, 0, 0, false, 0, "", {"Off", "50 Hz", "80 Hz", "100 Hz", "150 Hz", "250 Hz", "500 Hz", "750 Hz", "1 kHz", "1.5 kHz", "2 kHz"}, 1},
        {"l_high_cut", "L/M High Cut", Kind::choice, 0, 0, false, 10, "", {"1.5 kHz", "2 kHz", "3 kHz", "4 kHz", "5 kHz", "6 kHz", "8 kHz", "10 kHz", "12 kHz", "15 kHz", "Off"}, 1},
        {"l_filter_eq", "L/M Filters EQ", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"l_lf_freq", "L/M Low Frequency", Kind::choice, 0, 0, false, 1, "", {"20 Hz", "30 Hz", "60 Hz", "100 Hz"}, 1},
        {"l_lf_boost", "L/M Low Boost", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"l_lf_atten", "L/M Low Atten", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"l_hf_freq", "L/M High Frequency", Kind::choice, 0, 0, false, 3, "", {"3 kHz", "4 kHz", "5 kHz", "8 kHz", "10 kHz", "12 kHz", "16 kHz"}, 1},
        {"l_hf_boost", "L/M High Boost", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"l_hf_bw", "L/M Bandwidth", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"l_hf_atten_freq", "L/M High Atten Frequency", Kind::choice, 0, 0, false, 1, "", {"5 kHz", "10 kHz", "20 kHz"}, 1},
        {"l_hf_atten", "L/M High Atten", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"l_shelf_eq", "L/M Shelves EQ", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"l_lm_freq", "L/M Low Peak Frequency", Kind::choice, 0, 0, false, 0, "", {"200 Hz", "300 Hz", "500 Hz", "700 Hz", "1 kHz"}, 1},
        {"l_lm_peak", "L/M Low Peak", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"l_dip_freq", "L/M Dip Frequency", Kind::choice, 0, 0, false, 3, "", {"200 Hz", "300 Hz", "500 Hz", "700 Hz", "1 kHz", "1.5 kHz", "2 kHz", "3 kHz", "4 kHz", "5 kHz", "7 kHz"}, 1},
        {"l_dip", "L/M Dip", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"l_hm_freq", "L/M High Peak Frequency", Kind::choice, 0, 0, false, 0, "", {"1.5 kHz", "2 kHz", "3 kHz", "4 kHz", "5 kHz"}, 1},
        {"l_hm_peak", "L/M High Peak", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"l_mid_eq", "L/M Mids EQ", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"l_fet_input", "L/M FET Input", Kind::continuous, 0, 1, false, 0.199982, "", {}, 1},
        {"l_fet_output", "L/M FET Output", Kind::continuous, 0, 1, false, 0.625916, "", {}, 1},
        {"l_fet_attack", "L/M FET Attack", Kind::continuous, 0, 1, false, 0.5, "", {}, 1},
        {"l_fet_release", "L/M FET Release", Kind::continuous, 0, 1, false, 0.665955, "", {}, 1},
        {"l_fet_ratio", "L/M FET Ratio", Kind::choice, 0, 0, false, 0, "", {"4:1", "8:1", "12:1", "20:1", "ALL"}, 1},
        {"l_fet_link", "L/M FET Link", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"l_fet_mix", "L/M FET Dry/Wet", Kind::continuous, 0, 100, false, 100, "", {}, 1},
        {"l_fet_scf", "L/M FET Sidechain Filter", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"l_fet_scf_hz", "L/M FET Sidechain Freq", Kind::continuous, 20, 2000, true, 200, "", {}, 1},
        {"l_fet_punch", "L/M FET Punch", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"l_fet_hf", "L/M FET HF Make-Up", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"l_fet_key_hp_slope", "L/M FET Key HP Slope", Kind::choice, 0, 0, false, 0, "", {"6 dB/oct", "12 dB/oct", "24 dB/oct"}, 1},
        {"l_fet_key_ls", "L/M FET Key Low Shelf", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"l_fet_key_ls_hz", "L/M FET Key Low Shelf Freq", Kind::continuous, 20, 20000, true, 100, "", {}, 1},
        {"l_fet_key_ls_db", "L/M FET Key Low Shelf Gain", Kind::continuous, -18, 18, false, 0, "", {}, 1},
        {"l_fet_key_bl", "L/M FET Key Bell", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"l_fet_key_bl_hz", "L/M FET Key Bell Freq", Kind::continuous, 20, 20000, true, 1000, "", {}, 1},
        {"l_fet_key_bl_db", "L/M FET Key Bell Gain", Kind::continuous, -18, 18, false, 0, "", {}, 1},
        {"l_fet_key_bl_q", "L/M FET Key Bell Q", Kind::continuous, 0.3, 10, true, 1, "", {}, 1},
        {"l_fet_key_hs", "L/M FET Key High Shelf", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"l_fet_key_hs_hz", "L/M FET Key High Shelf Freq", Kind::continuous, 20, 20000, true, 5000, "", {}, 1},
        {"l_fet_key_hs_db", "L/M FET Key High Shelf Gain", Kind::continuous, -18, 18, false, 0, "", {}, 1},
        {"l_fet_key_lp", "L/M FET Key Low-Pass", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"l_fet_key_lp_hz", "L/M FET Key Low-Pass Freq", Kind::continuous, 20, 20000, true, 10000, "", {}, 1},
        {"l_fet_key_lp_slope", "L/M FET Key Low-Pass Slope", Kind::choice, 0, 0, false, 1, "", {"6 dB/oct", "12 dB/oct", "24 dB/oct"}, 1},
        {"l_in_high", "L/M High In", Kind::toggle, 0, 0, false, 1, "", {}, 2},
        {"r_in_filter", "R/S Filters In", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"r_in_shelf", "R/S Low In", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"r_in_mid", "R/S Mids In", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"r_in_fet", "R/S FET In", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"r_low_cut", "R/S Low Cut", Kind::choice, 0, 0, false, 0, "", {"Off", "50 Hz", "80 Hz", "100 Hz", "150 Hz", "250 Hz", "500 Hz", "750 Hz", "1 kHz", "1.5 kHz", "2 kHz"}, 1},
        {"r_high_cut", "R/S High Cut", Kind::choice, 0, 0, false, 10, "", {"1.5 kHz", "2 kHz", "3 kHz", "4 kHz", "5 kHz", "6 kHz", "8 kHz", "10 kHz", "12 kHz", "15 kHz", "Off"}, 1},
        {"r_filter_eq", "R/S Filters EQ", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"r_lf_freq", "R/S Low Frequency", Kind::choice, 0, 0, false, 1, "", {"20 Hz", "30 Hz", "60 Hz", "100 Hz"}, 1},
        {"r_lf_boost", "R/S Low Boost", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"r_lf_atten", "R/S Low Atten", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"r_hf_freq", "R/S High Frequency", Kind::choice, 0, 0, false, 3, "", {"3 kHz", "4 kHz", "5 kHz", "8 kHz", "10 kHz", "12 kHz", "16 kHz"}, 1},
        {"r_hf_boost", "R/S High Boost", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"r_hf_bw", "R/S Bandwidth", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"r_hf_atten_freq", "R/S High Atten Frequency", Kind::choice, 0, 0, false, 1, "", {"5 kHz", "10 kHz", "20 kHz"}, 1},
        {"r_hf_atten", "R/S High Atten", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"r_shelf_eq", "R/S Shelves EQ", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"r_lm_freq", "R/S Low Peak Frequency", Kind::choice, 0, 0, false, 0, "", {"200 Hz", "300 Hz", "500 Hz", "700 Hz", "1 kHz"}, 1},
        {"r_lm_peak", "R/S Low Peak", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"r_dip_freq", "R/S Dip Frequency", Kind::choice, 0, 0, false, 3, "", {"200 Hz", "300 Hz", "500 Hz", "700 Hz", "1 kHz", "1.5 kHz", "2 kHz", "3 kHz", "4 kHz", "5 kHz", "7 kHz"}, 1},
        {"r_dip", "R/S Dip", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"r_hm_freq", "R/S High Peak Frequency", Kind::choice, 0, 0, false, 0, "", {"1.5 kHz", "2 kHz", "3 kHz", "4 kHz", "5 kHz"}, 1},
        {"r_hm_peak", "R/S High Peak", Kind::continuous, 0, 10, false, 0, "", {}, 1},
        {"r_mid_eq", "R/S Mids EQ", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"r_fet_input", "R/S FET Input", Kind::continuous, 0, 1, false, 0.199982, "", {}, 1},
        {"r_fet_output", "R/S FET Output", Kind::continuous, 0, 1, false, 0.625916, "", {}, 1},
        {"r_fet_attack", "R/S FET Attack", Kind::continuous, 0, 1, false, 0.5, "", {}, 1},
        {"r_fet_release", "R/S FET Release", Kind::continuous, 0, 1, false, 0.665955, "", {}, 1},
        {"r_fet_ratio", "R/S FET Ratio", Kind::choice, 0, 0, false, 0, "", {"4:1", "8:1", "12:1", "20:1", "ALL"}, 1},
        {"r_fet_link", "R/S FET Link", Kind::toggle, 0, 0, false, 1, "", {}, 1},
        {"r_fet_mix", "R/S FET Dry/Wet", Kind::continuous, 0, 100, false, 100, "", {}, 1},
        {"r_fet_scf", "R/S FET Sidechain Filter", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"r_fet_scf_hz", "R/S FET Sidechain Freq", Kind::continuous, 20, 2000, true, 200, "", {}, 1},
        {"r_fet_punch", "R/S FET Punch", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"r_fet_hf", "R/S FET HF Make-Up", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"r_fet_key_hp_slope", "R/S FET Key HP Slope", Kind::choice, 0, 0, false, 0, "", {"6 dB/oct", "12 dB/oct", "24 dB/oct"}, 1},
        {"r_fet_key_ls", "R/S FET Key Low Shelf", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"r_fet_key_ls_hz", "R/S FET Key Low Shelf Freq", Kind::continuous, 20, 20000, true, 100, "", {}, 1},
        {"r_fet_key_ls_db", "R/S FET Key Low Shelf Gain", Kind::continuous, -18, 18, false, 0, "", {}, 1},
        {"r_fet_key_bl", "R/S FET Key Bell", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"r_fet_key_bl_hz", "R/S FET Key Bell Freq", Kind::continuous, 20, 20000, true, 1000, "", {}, 1},
        {"r_fet_key_bl_db", "R/S FET Key Bell Gain", Kind::continuous, -18, 18, false, 0, "", {}, 1},
        {"r_fet_key_bl_q", "R/S FET Key Bell Q", Kind::continuous, 0.3, 10, true, 1, "", {}, 1},
        {"r_fet_key_hs", "R/S FET Key High Shelf", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"r_fet_key_hs_hz", "R/S FET Key High Shelf Freq", Kind::continuous, 20, 20000, true, 5000, "", {}, 1},
        {"r_fet_key_hs_db", "R/S FET Key High Shelf Gain", Kind::continuous, -18, 18, false, 0, "", {}, 1},
        {"r_fet_key_lp", "R/S FET Key Low-Pass", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"r_fet_key_lp_hz", "R/S FET Key Low-Pass Freq", Kind::continuous, 20, 20000, true, 10000, "", {}, 1},
        {"r_fet_key_lp_slope", "R/S FET Key Low-Pass Slope", Kind::choice, 0, 0, false, 1, "", {"6 dB/oct", "12 dB/oct", "24 dB/oct"}, 1},
        {"r_in_high", "R/S High In", Kind::toggle, 0, 0, false, 1, "", {}, 2},
        {"mode", "Mode", Kind::choice, 0, 0, false, 0, "", {"Stereo", "Dual L/R", "Mid/Side"}, 1},
        {"fet_pre", "FET First", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"out_db", "Output", Kind::continuous, -24, 24, false, 0, "", {}, 1},
        {"bypass", "Bypass", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"match", "Match", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"delta", "Delta", Kind::toggle, 0, 0, false, 0, "", {}, 1},
        {"listen", "Listen", Kind::choice, 0, 0, false, 0, "", {"Stereo", "Mid", "Side"}, 1},
        {"solo", "Solo", Kind::choice, 0, 0, false, 0, "", {"Off", "Filters", "Shelves", "Mids", "FET", "Low", "High"}, 1},
    };
    return rows;
}

}  // namespace plugin_test
// clang-format on
