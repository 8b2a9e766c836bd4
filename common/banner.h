// The notice of rights that follows every tool's name and version.
#pragma once

namespace m2 {

inline constexpr const char* kRightsNotice = "(c) 2026 the Tarvik toolchain authors, free software";

}  // namespace m2
