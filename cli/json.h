// The JSON library of the command: nlohmann/json, header-only, from Debian's
// nlohmann-json3-dev. A missing header gets a message that names it.
#pragma once

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#else
#error \
    "the varnhold command needs the JSON library nlohmann/json: install Debian's nlohmann-json3-dev, or name the folder that holds nlohmann/json.hpp in VARNHOLD_JSON_INCLUDE"
#endif
