// presets: the two experiences, named bundles of picture settings. Modern is widescreen with a
// higher internal resolution and stronger filtering; Original is the console's picture with
// texture mods off. Which one the settings amount to is recomputed each time it is asked.
#pragma once

namespace app {

inline constexpr int kExperienceCustom = -1;
inline constexpr int kExperienceOriginal = 0;
inline constexpr int kExperienceModern = 1;

// kExperienceOriginal, kExperienceModern, or kExperienceCustom when the settings are neither.
int detect_experience();

// Applies Modern (1) or Original (0) and saves. -1: refused, nothing changed (unknown experience,
// a key missing or overridden by the environment); 0: applied and saved (or no settings file);
// 1: applied but the file could not be written (already logged).
int apply_experience(int which);

}  // namespace app
