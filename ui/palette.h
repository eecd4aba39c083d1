// palette: the launcher's named colours, for text and accents drawn outside the theme's own table.
#pragma once

#include "imgui.h"

namespace pcui {

// The accent gold (RGB 214, 173, 82): PLAY and the pages' call to action, amber notes and banners.
inline constexpr ImVec4 kGold(0.839f, 0.678f, 0.322f, 1.0f);
inline constexpr ImVec4 kGoldHovered(0.93f, 0.77f, 0.42f, 1.0f);
inline constexpr ImVec4 kGoldActive(0.78f, 0.60f, 0.26f, 1.0f);
inline constexpr ImVec4 kGoldLabel(0.086f, 0.075f, 0.05f, 1.0f);  // text on a gold button

// Warnings about lasting consequences (RGB 255, 191, 51).
inline constexpr ImVec4 kWarning(1.0f, 191 / 255.0f, 51 / 255.0f, 1.0f);

// A full-window page's error line (setup, uninstall, install pages).
inline constexpr ImVec4 kError(1.0f, 0.45f, 0.4f, 1.0f);

// Something that failed earlier: the game's last error, a failed helper or import run.
inline constexpr ImVec4 kFailure(1.0f, 0.5f, 0.45f, 1.0f);

// A run that went well.
inline constexpr ImVec4 kSuccess(0.55f, 0.88f, 0.55f, 1.0f);

}  // namespace pcui
