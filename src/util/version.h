#pragma once

// The program's version and build, shown in window titles and sent in the server's name.

namespace kiv {

inline constexpr const char* kivVersion = "2.3 beta";
inline constexpr const char* kivBuild = "259";

} // namespace kiv
