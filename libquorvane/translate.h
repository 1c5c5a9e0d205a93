#pragma once

#include <string>

namespace standin {

// The UI text for the chosen language: the local option "lang" when set, else `locale`. French has
// a small table; a key without a French text gives its English text, and any other text without an
// entry gives the text itself.
std::string translate(const std::string& name, const std::string& locale);
void registerTranslateOperations();

} // namespace standin
