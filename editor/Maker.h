#pragma once

#include <string_view>

namespace dravo::ui {

// The maker's web page, opened by a click on the logo. While it is empty
// the logo is no link: no pointing hand over it, no browser on a click.
inline constexpr std::string_view kMakerUrl{};

}  // namespace dravo::ui
