// The page documents as joined from web/ at build time (cmake/JoinPage.cmake),
// carried inside the executable byte for byte.
#pragma once

#include <string_view>

namespace lanvela::web {

std::string_view mainPage();  // served at "/"
std::string_view pingPage();  // served at "/pingpage"
std::string_view livePage();  // served at "/livepage"
std::string_view helpPage();  // served at "/help"

}  // namespace lanvela::web
