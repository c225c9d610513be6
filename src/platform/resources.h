#pragma once
// Files built into the program: templates, aliases, icons and the jQuery file served for
// "mode=jquery". They come from resources/ (and jQuery from the system's package) at build time,
// so the program needs nothing beside its executable.

#include <string_view>

namespace kiv {

// The bytes of the built-in file `name` (its path under resources/, such as "default.tpl"), or
// an empty view when there is none. The bytes live as long as the program.
std::string_view resource(std::string_view name);

} // namespace kiv
