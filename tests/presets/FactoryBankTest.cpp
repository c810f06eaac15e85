/*
 * Checks the factory bank against a second, hand-kept copy of it, first as static data and then
 * through a running plugin. The tests share kTable as the expected side: one compares it with
 * z808::kFactoryPresets field by field, and the others load programs or ask for their names
 * through a Host and compare what comes back. Values are compared exactly, so a number changed in
 * the bank must be changed in kTable too. Each test builds the Host it needs, so no test depends
 * on another having run. The later tests cover program numbers past the end and a load during a
 * held note.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include "plugin/Plugin808.hpp"
#include "presets/FactoryBank.hpp"
#include "support/Host.hpp"

using namespace z808test;

namespace {

// One expected preset. A row's position in kTable is its program number, so rows can't be
// reordered or inserted without moving the genre boundaries in kGenreFirstProgram as well.
struct Row {
    // Expected twice over: as the program's name and as the "preset" state after the program is
    // loaded.
    const char* name;
    // Indexed by parameter number, because expectParameters() reads element i against
    // getParameterValue(i). A row with too few numbers still compiles and its tail becomes 0,
    // while one too many is a compile error. Glide has no column here and is checked on its own.
    float values[22];
};

// The bank as published, in program order: tune decay pitch pitch_decay click sub drive
// cutoff boost output distortion crush fold fuzz width punch side_depth side_rate
// side_rec side_mode resonance lfo_amt.
const Row kTable[63] = {
    {"MIDNIGHT TRAP", {0.3766f, 0.6772f, 0.3f, 0.616f, 0.35f, 0.4f, 0.4f, 0.7f, 0.45f, 0.85f, 0.45f, 0.0f, 0.15f, 0.1f, 0.25f, 0.18f, 0.3f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"SLIDE OR DIE", {0.29f, 0.86f, 0.55f, 0.75f, 0.12f, 0.85f, 0.3f, 0.42f, 0.5f, 0.82f, 0.35f, 0.0f, 0.0f, 0.05f, 0.1f, 0.22f, 0.25f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"SUB ZERO", {0.24f, 0.95f, 0.12f, 0.85f, 0.05f, 0.95f, 0.15f, 0.22f, 0.4f, 0.86f, 0.2f, 0.0f, 0.0f, 0.0f, 0.95f, 0.2f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"GHOST 808", {0.36f, 0.9f, 0.18f, 0.6f, 0.08f, 0.5f, 0.2f, 0.55f, 0.35f, 0.84f, 0.12f, 0.1f, 0.0f, 0.08f, 0.8f, 0.12f, 0.2f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"HARD TRAP", {0.34f, 0.55f, 0.65f, 0.35f, 0.5f, 0.3f, 0.9f, 0.62f, 0.7f, 0.78f, 0.95f, 0.3f, 0.55f, 0.85f, 0.2f, 0.3f, 0.35f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLEAN TRAP", {0.3766f, 0.6772f, 0.3f, 0.616f, 0.35f, 0.4f, 0.0f, 0.78f, 0.45f, 0.85f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"DRILL SLIDE", {0.31f, 0.82f, 0.72f, 0.82f, 0.18f, 0.7f, 0.35f, 0.48f, 0.55f, 0.84f, 0.4f, 0.05f, 0.1f, 0.12f, 0.45f, 0.2f, 0.18f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"UK DRILL", {0.33f, 0.74f, 0.48f, 0.68f, 0.22f, 0.6f, 0.45f, 0.52f, 0.5f, 0.84f, 0.5f, 0.1f, 0.18f, 0.2f, 0.55f, 0.18f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"DARK DRILL", {0.28f, 0.88f, 0.62f, 0.78f, 0.1f, 0.8f, 0.28f, 0.38f, 0.45f, 0.82f, 0.32f, 0.15f, 0.08f, 0.1f, 0.7f, 0.16f, 0.2f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"PITCH DRILL", {0.4f, 0.76f, 0.85f, 0.7f, 0.15f, 0.55f, 0.4f, 0.55f, 0.52f, 0.84f, 0.45f, 0.08f, 0.2f, 0.15f, 0.4f, 0.25f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"MELODY DRILL", {0.48f, 0.68f, 0.55f, 0.64f, 0.2f, 0.45f, 0.38f, 0.58f, 0.5f, 0.82f, 0.38f, 0.05f, 0.12f, 0.1f, 0.6f, 0.18f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLEAN DRILL", {0.31f, 0.82f, 0.72f, 0.82f, 0.18f, 0.7f, 0.0f, 0.8f, 0.55f, 0.84f, 0.0f, 0.0f, 0.0f, 0.0f, 0.45f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"BOOM BAP", {0.42f, 0.52f, 0.28f, 0.58f, 0.35f, 0.6f, 0.25f, 0.62f, 0.45f, 0.8f, 0.3f, 0.0f, 0.0f, 0.05f, 0.1f, 0.15f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"GOLDEN HOUR", {0.39f, 0.6f, 0.35f, 0.6f, 0.4f, 0.55f, 0.3f, 0.65f, 0.48f, 0.82f, 0.35f, 0.05f, 0.08f, 0.08f, 0.15f, 0.18f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"EAST COAST", {0.45f, 0.48f, 0.22f, 0.52f, 0.45f, 0.7f, 0.22f, 0.6f, 0.42f, 0.8f, 0.28f, 0.0f, 0.05f, 0.05f, 0.08f, 0.12f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"PUNCHY 90S", {0.44f, 0.44f, 0.25f, 0.56f, 0.5f, 0.75f, 0.35f, 0.58f, 0.45f, 0.82f, 0.45f, 0.15f, 0.1f, 0.15f, 0.12f, 0.3f, 0.15f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"HEADPHONES", {0.41f, 0.56f, 0.32f, 0.56f, 0.3f, 0.5f, 0.18f, 0.68f, 0.45f, 0.78f, 0.22f, 0.0f, 0.05f, 0.05f, 0.35f, 0.14f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLEAN BOOM", {0.42f, 0.52f, 0.28f, 0.58f, 0.35f, 0.6f, 0.0f, 0.75f, 0.45f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLASSIC TECHNO", {0.38f, 0.58f, 0.3f, 0.62f, 0.42f, 0.55f, 0.3f, 0.66f, 0.48f, 0.82f, 0.24f, 0.0f, 0.0f, 0.05f, 0.2f, 0.12f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"PEAK TIME", {0.36f, 0.64f, 0.38f, 0.64f, 0.48f, 0.6f, 0.26f, 0.64f, 0.5f, 0.84f, 0.28f, 0.0f, 0.05f, 0.05f, 0.25f, 0.14f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"DUB TECHNO", {0.35f, 0.72f, 0.45f, 0.68f, 0.3f, 0.75f, 0.24f, 0.6f, 0.52f, 0.84f, 0.22f, 0.0f, 0.08f, 0.05f, 0.45f, 0.12f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"MINIMAL", {0.4f, 0.5f, 0.2f, 0.56f, 0.38f, 0.45f, 0.18f, 0.7f, 0.44f, 0.8f, 0.18f, 0.0f, 0.0f, 0.02f, 0.1f, 0.1f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"BERLIN", {0.33f, 0.78f, 0.52f, 0.7f, 0.28f, 0.7f, 0.35f, 0.58f, 0.54f, 0.86f, 0.35f, 0.1f, 0.12f, 0.1f, 0.35f, 0.18f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLEAN TECHNO", {0.38f, 0.58f, 0.3f, 0.62f, 0.42f, 0.55f, 0.0f, 0.78f, 0.48f, 0.82f, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"HARD TECHNO", {0.32f, 0.54f, 0.55f, 0.56f, 0.52f, 0.65f, 0.62f, 0.58f, 0.56f, 0.88f, 0.72f, 0.2f, 0.3f, 0.4f, 0.2f, 0.3f, 0.28f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"INDUSTRIAL", {0.3f, 0.5f, 0.6f, 0.52f, 0.58f, 0.6f, 0.7f, 0.54f, 0.58f, 0.88f, 0.78f, 0.3f, 0.45f, 0.55f, 0.25f, 0.35f, 0.22f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"ACID RAIN", {0.46f, 0.46f, 0.7f, 0.62f, 0.4f, 0.55f, 0.48f, 0.62f, 0.52f, 0.84f, 0.62f, 0.1f, 0.35f, 0.45f, 0.3f, 0.25f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"RUST", {0.34f, 0.48f, 0.42f, 0.48f, 0.62f, 0.55f, 0.66f, 0.52f, 0.58f, 0.86f, 0.75f, 0.35f, 0.5f, 0.6f, 0.18f, 0.28f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CONCRETE", {0.31f, 0.42f, 0.35f, 0.44f, 0.68f, 0.5f, 0.75f, 0.5f, 0.6f, 0.9f, 0.85f, 0.45f, 0.6f, 0.7f, 0.3f, 0.32f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLEAN IRON", {0.32f, 0.54f, 0.55f, 0.56f, 0.52f, 0.65f, 0.0f, 0.72f, 0.56f, 0.88f, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"UK GARAGE", {0.37f, 0.62f, 0.42f, 0.58f, 0.45f, 0.65f, 0.34f, 0.6f, 0.5f, 0.82f, 0.35f, 0.05f, 0.1f, 0.08f, 0.35f, 0.2f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"TWO STEP", {0.36f, 0.66f, 0.48f, 0.6f, 0.42f, 0.7f, 0.36f, 0.58f, 0.52f, 0.84f, 0.4f, 0.08f, 0.12f, 0.1f, 0.4f, 0.22f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"SWING", {0.38f, 0.6f, 0.35f, 0.56f, 0.48f, 0.62f, 0.32f, 0.62f, 0.5f, 0.82f, 0.3f, 0.05f, 0.08f, 0.06f, 0.3f, 0.18f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"SHUFFLE", {0.39f, 0.64f, 0.44f, 0.58f, 0.4f, 0.66f, 0.34f, 0.6f, 0.5f, 0.84f, 0.34f, 0.08f, 0.1f, 0.08f, 0.42f, 0.2f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"GHOST STEP", {0.4f, 0.56f, 0.28f, 0.52f, 0.52f, 0.58f, 0.28f, 0.64f, 0.48f, 0.8f, 0.26f, 0.05f, 0.08f, 0.06f, 0.25f, 0.16f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLEAN GARAGE", {0.37f, 0.62f, 0.42f, 0.58f, 0.45f, 0.65f, 0.0f, 0.74f, 0.5f, 0.82f, 0.0f, 0.0f, 0.0f, 0.0f, 0.35f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"HOUSE CLASSIC", {0.41f, 0.66f, 0.38f, 0.58f, 0.4f, 0.6f, 0.28f, 0.64f, 0.48f, 0.84f, 0.28f, 0.0f, 0.06f, 0.06f, 0.25f, 0.14f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"DEEP HOUSE", {0.34f, 0.74f, 0.45f, 0.64f, 0.35f, 0.75f, 0.26f, 0.58f, 0.52f, 0.84f, 0.24f, 0.0f, 0.08f, 0.05f, 0.4f, 0.12f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"AFRO HOUSE", {0.36f, 0.7f, 0.5f, 0.62f, 0.45f, 0.68f, 0.3f, 0.6f, 0.5f, 0.86f, 0.3f, 0.05f, 0.1f, 0.08f, 0.35f, 0.18f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"TOOL HOUSE", {0.35f, 0.68f, 0.42f, 0.6f, 0.5f, 0.7f, 0.32f, 0.56f, 0.52f, 0.84f, 0.35f, 0.05f, 0.12f, 0.1f, 0.3f, 0.2f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"NYC HOUSE", {0.39f, 0.64f, 0.36f, 0.56f, 0.42f, 0.62f, 0.26f, 0.62f, 0.48f, 0.82f, 0.26f, 0.0f, 0.06f, 0.06f, 0.28f, 0.14f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLEAN HOUSE", {0.41f, 0.66f, 0.38f, 0.58f, 0.4f, 0.6f, 0.0f, 0.76f, 0.48f, 0.84f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"DUBTECH", {0.32f, 0.78f, 0.35f, 0.52f, 0.3f, 0.8f, 0.22f, 0.54f, 0.56f, 0.86f, 0.2f, 0.0f, 0.1f, 0.05f, 0.55f, 0.12f, 0.18f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CHORD STAB", {0.4f, 0.62f, 0.3f, 0.5f, 0.38f, 0.7f, 0.24f, 0.56f, 0.54f, 0.86f, 0.24f, 0.05f, 0.12f, 0.06f, 0.6f, 0.14f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CAV DEEP", {0.3f, 0.85f, 0.28f, 0.48f, 0.22f, 0.9f, 0.18f, 0.5f, 0.58f, 0.88f, 0.14f, 0.0f, 0.08f, 0.04f, 0.5f, 0.1f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"SMOKE", {0.31f, 0.8f, 0.32f, 0.5f, 0.26f, 0.85f, 0.2f, 0.52f, 0.56f, 0.86f, 0.16f, 0.0f, 0.08f, 0.04f, 0.65f, 0.12f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"SPACE DUB", {0.29f, 0.9f, 0.25f, 0.46f, 0.2f, 0.95f, 0.16f, 0.48f, 0.6f, 0.88f, 0.12f, 0.0f, 0.06f, 0.03f, 0.7f, 0.1f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLEAN DUB", {0.32f, 0.78f, 0.35f, 0.52f, 0.3f, 0.8f, 0.0f, 0.66f, 0.56f, 0.86f, 0.0f, 0.0f, 0.0f, 0.0f, 0.55f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"RAW KICK", {0.29f, 0.42f, 0.3f, 0.52f, 0.82f, 0.72f, 0.15f, 0.72f, 0.35f, 0.86f, 0.52f, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.35f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"RAW KICK 909", {0.34f, 0.46f, 0.35f, 0.56f, 0.78f, 0.62f, 0.2f, 0.68f, 0.38f, 0.84f, 0.48f, 0.0f, 0.0f, 0.0f, 0.0f, 0.22f, 0.3f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"RAW SUB KICK", {0.25f, 0.56f, 0.22f, 0.48f, 0.7f, 0.9f, 0.12f, 0.62f, 0.34f, 0.88f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 0.16f, 0.25f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"RAW ACID KICK", {0.36f, 0.38f, 0.55f, 0.6f, 0.65f, 0.55f, 0.25f, 0.66f, 0.4f, 0.82f, 0.45f, 0.0f, 0.05f, 0.0f, 0.0f, 0.28f, 0.2f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"RAW DRUM", {0.38f, 0.34f, 0.25f, 0.46f, 0.88f, 0.45f, 0.18f, 0.74f, 0.36f, 0.84f, 0.4f, 0.0f, 0.0f, 0.02f, 0.05f, 0.35f, 0.3f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CONGA", {0.58f, 0.26f, 0.22f, 0.16f, 0.72f, 0.18f, 0.24f, 0.78f, 0.4f, 0.86f, 0.14f, 0.0f, 0.02f, 0.02f, 0.22f, 0.62f, 0.2f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"BONGO", {0.6f, 0.24f, 0.24f, 0.15f, 0.75f, 0.16f, 0.22f, 0.8f, 0.4f, 0.88f, 0.12f, 0.0f, 0.02f, 0.02f, 0.2f, 0.66f, 0.2f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"TIMBALE", {0.62f, 0.32f, 0.34f, 0.18f, 0.66f, 0.3f, 0.38f, 0.8f, 0.5f, 0.9f, 0.2f, 0.0f, 0.08f, 0.1f, 0.32f, 0.68f, 0.25f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CAJA", {0.54f, 0.2f, 0.2f, 0.11f, 0.9f, 0.12f, 0.24f, 0.9f, 0.4f, 0.86f, 0.1f, 0.04f, 0.04f, 0.06f, 0.24f, 0.82f, 0.15f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"CLAVE", {0.74f, 0.18f, 0.16f, 0.1f, 0.95f, 0.08f, 0.2f, 0.95f, 0.38f, 0.84f, 0.08f, 0.06f, 0.02f, 0.04f, 0.22f, 0.86f, 0.1f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f}},
    {"ACID SQUELCH", {0.3f, 0.4f, 0.6f, 0.4f, 0.3f, 0.55f, 0.55f, 0.55f, 0.5f, 0.82f, 0.55f, 0.1f, 0.25f, 0.35f, 0.3f, 0.25f, 0.2f, 0.7308f, 0.7055f, 0.0f, 0.65f, 0.7f}},
    {"ACID WOBBLE", {0.32f, 0.55f, 0.5f, 0.55f, 0.25f, 0.6f, 0.45f, 0.6f, 0.48f, 0.84f, 0.48f, 0.08f, 0.2f, 0.25f, 0.4f, 0.22f, 0.15f, 0.7308f, 0.7055f, 0.0f, 0.7f, 0.85f}},
    {"ACID SCREAM", {0.28f, 0.35f, 0.75f, 0.3f, 0.45f, 0.5f, 0.7f, 0.45f, 0.55f, 0.86f, 0.72f, 0.2f, 0.4f, 0.5f, 0.35f, 0.3f, 0.25f, 0.7308f, 0.7055f, 0.0f, 0.85f, 0.6f}},
    {"ACID CLEAN", {0.3f, 0.4f, 0.6f, 0.4f, 0.3f, 0.55f, 0.0f, 0.65f, 0.5f, 0.82f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.5f, 0.0f}},
    {"ACID SUB", {0.24f, 0.6f, 0.3f, 0.6f, 0.2f, 0.85f, 0.4f, 0.35f, 0.45f, 0.84f, 0.35f, 0.05f, 0.15f, 0.1f, 0.6f, 0.18f, 0.1f, 0.7308f, 0.7055f, 0.0f, 0.3f, 0.4f}},
};

// Program numbers of each genre: TRAP 0-5, DRILL 6-11, ... ACID 58-62.
constexpr int kGenreFirstProgram[12] = {0, 6, 12, 18, 24, 30, 36, 42, 48, 53, 58, 63};

// Finds the genre whose half-open range holds the program. Program 26 fails 18 <= p < 24 and
// passes 24 <= p < 30, so it gives 4, HARD TECHNO.
int genreOfProgram(int program)
{
    // Eleven genres need twelve boundaries: the last entry, 63, only closes ACID, and g + 1
    // reaches index 11 at most.
    for (int g = 0; g < 11; ++g)
        if (program >= kGenreFirstProgram[g] && program < kGenreFirstProgram[g + 1])
            return g;
    // Reached for a negative program or one from 63 up. The tests pass 0 to 62, so here it would
    // mean a gap in the boundaries.
    return -1;
}

// Compares the first `count` parameters of the plugin with `values`, which must hold at least that
// many. Parameters from `count` up are not looked at, so a caller passing 22 has to check Glide
// itself.
void expectParameters(Host& h, const float* values, uint32_t count)
{
    // EXPECT rather than ASSERT, so one run lists all the parameters that differ and not just the
    // first.
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(h.plugin().getParameterValue(i), values[i]) << "parameter " << i;
}

} // namespace

// Reads the bank as plain data, without a Host. A failure here points at the table itself, while a
// failure only in the tests below points at the loading.
TEST(FactoryBank, TableMatchesThePublishedBank)
{
    // Order matters: the index is the genre number stored in a preset and returned by
    // genreOfProgram().
    const char* genres[11] = {"TRAP", "DRILL", "BOOM BAP", "TECHNO", "HARD TECHNO", "GARAGE",
                              "HOUSE", "DUBTECH", "RAW", "LATIN CORE", "ACID"};
    for (int g = 0; g < 11; ++g)
        EXPECT_STREQ(z808::genreName(g), genres[g]);
    // A genre number outside the list still has a printable name.
    EXPECT_STREQ(z808::genreName(-1), "UNSORTED");

    // ASSERT, because the loop below indexes 63 entries: with a shorter bank it would read past
    // the end.
    ASSERT_EQ(z808::kFactoryPresetCount, 63);
    for (int p = 0; p < 63; ++p) {
        // Adds the program number to failure messages from this pass of the loop, which otherwise
        // would not say which preset failed.
        SCOPED_TRACE(p);
        const z808::FactoryPreset& preset = z808::kFactoryPresets[p];
        EXPECT_STREQ(preset.name, kTable[p].name);
        // Ties the stored genre to the position in the bank, so presets of one genre must stay
        // next to each other.
        EXPECT_EQ(preset.genre, genreOfProgram(p));
        // The longest name now, CLASSIC TECHNO, has exactly 14 characters, so the limit leaves no
        // slack.
        EXPECT_LE(std::strlen(preset.name), 14u);
        // Digits and spaces pass, as in RAW KICK 909, since only lower-case letters are refused.
        // The cast is needed because islower() is undefined for negative values, which a plain
        // char can hold.
        for (const char* c = preset.name; *c != '\0'; ++c)
            EXPECT_FALSE(std::islower(static_cast<unsigned char>(*c))) << preset.name;
        for (int i = 0; i < 22; ++i) {
            // Exact comparison of floats works because both sides come from the same decimal
            // literal, with no arithmetic in between.
            EXPECT_EQ(preset.values[i], kTable[p].values[i]) << "parameter " << i;
            // The range is checked on the bank's own value, so it holds even if the same bad
            // number were entered in both tables.
            EXPECT_GE(preset.values[i], 0.0f);
            EXPECT_LE(preset.values[i], 1.0f);
        }
        // The ducker's rate, recovery and profile are the same in every factory preset,
        // and every one plays polyphonically, without Glide.
        EXPECT_EQ(preset.values[z808::kSideRate], 0.7308f);
        EXPECT_EQ(preset.values[z808::kSideRec], 0.7055f);
        EXPECT_EQ(preset.values[z808::kSideMode], 0.0f);
        // The loop above stops at the 22 columns of kTable, so this is the only check of the
        // bank's Glide value.
        EXPECT_EQ(preset.values[z808::kGlide], 0.0f);
    }
}

// Asks the plugin for names without loading anything, so a name must depend on the number passed
// and not on the current program.
TEST(FactoryBank, ProgramNames)
{
    Host h;
    for (uint32_t p = 0; p < 63; ++p)
        EXPECT_STREQ(h.plugin().getProgramName(p).buffer(), kTable[p].name) << p;
    // The first and last names are spelled out, which pins both ends of the bank apart from
    // kTable.
    EXPECT_STREQ(h.plugin().getProgramName(0).buffer(), "MIDNIGHT TRAP");
    EXPECT_STREQ(h.plugin().getProgramName(62).buffer(), "ACID SUB");
    // 63 is the first number past the end, and 0xFFFFFFFF becomes -1 if converted to a signed int,
    // which would slip past a check of the upper bound alone. These numbers go to the function
    // that takes the engine, not through the plugin object.
    for (uint32_t p : {63u, 64u, 1000u, 0xFFFFFFFFu})
        EXPECT_STREQ(programName(h.engine(), p).buffer(), "Preset") << p;
}

// One program checked against literals by parameter name. The table comparisons go by position, so
// they would not notice kDistortion naming the wrong column.
TEST(FactoryBank, AcidRain)
{
    Host h;
    // Row 26 of kTable, the third program of HARD TECHNO, which starts at 24.
    h.plugin().loadProgram(26);
    EXPECT_EQ(h.plugin().getParameterValue(z808::kDistortion), 0.62f);
    EXPECT_EQ(h.plugin().getParameterValue(z808::kSideRate), 0.7308f);
    EXPECT_STREQ(h.plugin().getStateValue("preset").buffer(), "ACID RAIN");
}

// Nothing of the previous sound may survive a program load, whichever came before.
TEST(FactoryBank, EveryProgramSetsEveryParameter)
{
    Host h;
    for (uint32_t p = 0; p < 63; ++p) {
        SCOPED_TRACE(p);
        // 0.4321 occurs nowhere in kTable, so a parameter that a load skips shows up as a mismatch
        // instead of matching by chance.
        for (uint32_t i = 0; i < z808::kParamCount; ++i)
            h.plugin().setParameterValue(i, 0.4321f);
        // A different program goes first, so leftovers of a real preset would show too. The step
        // of 31 wraps round, 0 after 31 and 40 after 8, and never lands on p itself.
        h.plugin().loadProgram((p + 31) % 63);
        h.plugin().loadProgram(p);
        // Covers the table's columns; Glide, which was also set to 0.4321, must be back at 0 by
        // the next check.
        expectParameters(h, kTable[p].values, 22);
        EXPECT_EQ(h.plugin().getParameterValue(z808::kGlide), 0.0f);
        EXPECT_STREQ(h.plugin().getStateValue("preset").buffer(), kTable[p].name);
    }
}

// An invalid number must leave both the parameters and the preset name alone, not fall back to
// some default program.
TEST(FactoryBank, ProgramBeyondTheBankChangesNothing)
{
    Host h;
    float values[z808::kParamCount];
    for (uint32_t i = 0; i < z808::kParamCount; ++i) {
        // Gives each parameter its own value, 0 for the first, 0.04 for the second and 0.84 for
        // index 21, so overwritten or swapped parameters are noticed. The array keeps them for the
        // comparison after each load.
        values[i] = 0.04f * static_cast<float>(i);
        h.plugin().setParameterValue(i, values[i]);
    }
    // A name that is not in the bank, so any factory name written by a load would be seen.
    h.plugin().setState("preset", "MY BASS");
    for (uint32_t p : {63u, 64u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(p);
        // The state is not set up again between the numbers, so damage done by one would also be
        // reported for those after it.
        loadProgram(h.engine(), p);
        // All kParamCount parameters this time, Glide included, since the expected values come
        // from the array and not from a table row.
        expectParameters(h, values, z808::kParamCount);
        EXPECT_STREQ(h.plugin().getStateValue("preset").buffer(), "MY BASS");
    }
}

// A program load changes parameters only: a held note rings on and glides to the new sound.
TEST(FactoryBank, HeldNoteSurvivesAProgramLoad)
{
    Host h;
    h.run(512, {noteOn(0, 36)});
    // Must be read before the load: it is the starting point that the glide is measured against
    // below.
    const double tuneBefore = h.engine().core().smoothed(z808::sBaseFrequency);
    h.plugin().loadProgram(4); // HARD TRAP, Tune 0.34
    // Gives the smoother time to move. Without this run the value could not have left its starting
    // point.
    h.run(512);
    const z808::Voice& v = h.engine().core().voice(0);
    EXPECT_TRUE(v.active);
    EXPECT_FALSE(v.released);
    EXPECT_EQ(v.note, 36);
    // Shows that the note was not restarted: the two runs of 512 add up to 1024, and the voice
    // counts two for each. A voice restarted by the load would have counted only the second run,
    // 1024.
    EXPECT_EQ(v.sampleCount, 2048u);
    // The voice's flags alone don't prove that it can be heard, so the output is searched for at
    // least one sample that isn't zero.
    bool sounding = false;
    for (float x : h.left)
        sounding = sounding || x != 0.0f;
    EXPECT_TRUE(sounding);

    // Tune maps exponentially from 30 at 0 to 150 at 1, the constant being ln 5; 0.34 gives 30 *
    // 5^0.34, about 51.85. The float is widened on purpose: 0.34f differs from 0.34 by about 4e-9,
    // which moves the result by about 3e-7, far more than the tolerance of 1e-9.
    const double target = 30.0 * std::exp(static_cast<double>(0.34f) * 1.6094379124341003);
    EXPECT_NEAR(h.engine().core().smoothedTarget(z808::sBaseFrequency), target, 1e-9);
    const double now = h.engine().core().smoothed(z808::sBaseFrequency);
    // Together with the next check this places the value strictly between start and target: it has
    // moved but not jumped. It relies on the Tune before the load being above 0.34, so that the
    // glide goes down, and on the second run being too short to finish it.
    EXPECT_LT(now, tuneBefore);
    EXPECT_GT(now, target);
}
