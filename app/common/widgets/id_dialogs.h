#pragma once

#include "validation_rule.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class WindowContext;

// The security page's dialogs for this computer's own ID and its two whitelists. Each validates in
// the dialog and hands the result to the core; the core stores and enforces it.

// The rules a new ID must meet, in the order their chips are listed.
std::vector<std::unique_ptr<ValidationRule>> changeIdRules();
// The error shown for a new ID that fails rules ("Prompt:  " and the failing rules' names), or none.
std::optional<QString> changeIdRulesError(const Translator& tr, const QString& newId);

// Asks for a new ID and changes it through the core; stays open with the core's complaint.
void changeIdDialog(WindowContext* context);
// Edit the IP whitelist ("whitelist") and the ID whitelist ("id-whitelist"); `callback` runs after
// every successful store.
QCoro::Task<> changeWhiteList(WindowContext* context, std::function<void()> callback = {});
QCoro::Task<> changeIdWhiteList(WindowContext* context, std::function<void()> callback = {});
