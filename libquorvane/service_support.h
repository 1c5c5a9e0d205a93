#pragma once

// What every service file of the stand-in shares: registration that records each call and honours
// a failure planned by test control, typed access to arguments, and the stand-in's stores.

#include "operation_registry.h"
#include "option_store.h"

#include <memory>
#include <string>
#include <vector>

namespace standin {

// Register through these, not registerCall/registerStream directly, so that test control sees
// every call (with secrets masked) and can make the next call of an operation fail.
void serveCall(std::string_view operation, CallHandler handler);
void serveStream(std::string_view operation, StreamHandler handler);
// A handler that answers `answer` whatever the arguments (neutral or fixed answers).
void serveConstant(std::string_view operation, Json answer);

std::string argText(const Args& args, std::size_t index);
bool argBool(const Args& args, std::size_t index);
std::int64_t argInt(const Args& args, std::size_t index);
std::vector<std::string> argTextList(const Args& args, std::size_t index);

// The option stores of this process, opened on first use in the stand-in's home folder.
struct Stores {
    std::shared_ptr<SecretBox> secrets;
    OptionStore main;
    OptionStore local;
    OptionStore localUi;
    OptionStore userDefault;
};
Stores& stores();
// A user default as new sessions take it: the stored text, else the core's own default for the
// keys that have one ("" for the rest).
std::string userDefaultOption(const std::string& key);

// "a,b,c" from a list of texts.
std::string joinIds(const std::vector<std::string>& ids);

} // namespace standin
