#pragma once
// Application-wide text tables. The model index is 0 KRV200X, 1 KRV400X,
// 2 KRV800X, 3 when no amplifier is known and 4 for an amplifier that gave a model index of
// none of them.
namespace kr
{
constexpr int modelCount = 3;
constexpr int noModel = 3;
constexpr int unknownModel = 4;

inline constexpr const char* deviceLabels[] = { "[Device: KRV200X]", "[Device: KRV400X]", "[Device: KRV800X]",
                                                "[not connected!]", "[Device: unknown model]" };
inline constexpr const char* modelNames[] = { "KRV200X", "KRV400X", "KRV800X", "-", "unknown" };
inline constexpr const char* slopeNames[] = { "6 dB", "12 dB", "18 dB", "24 dB", "48 dB" };

/** The highest limiter threshold of each model, in peak volts (its 0 dBfs); then for no model and
    for a model the program does not know (as for none). */
inline constexpr float maxThresholdVolts[] = { 50.0f, 85.0f, 160.0f, 100.0f, 100.0f };

/** The characters an amplifier's name may hold (the amplifier-name field takes no others). */
inline constexpr const char* ampNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz1234567890.:_-,!#$%&'()*+[]?";

/** A model index of the program's (above), with anything else mapped to "no amplifier". */
constexpr int validModelIndex (int i) { return (i >= 0 && i < modelCount) || i == unknownModel ? i : noModel; }

/** The model index an amplifier gave in "/info" as the program's: one of the three models, or
    unknownModel. */
constexpr int amplifierModel (int i) { return i >= 0 && i < modelCount ? i : unknownModel; }
} // namespace kr
