// upper, lower: case conversion of ASCII letters in place; nothing else changes.
#pragma once

#include <string>

namespace qvk {
void upper(std::string& text);
void lower(std::string& text);
}  // namespace qvk
