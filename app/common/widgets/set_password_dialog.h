#pragma once

#include "common/translate.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class WindowContext;

// What "OK" of the permanent-password dialog decides for the typed texts (both trimmed): a field
// error to show, or that the password may be stored.
struct PermanentPasswordCheck {
    QString passwordError;
    QString confirmationError;
    bool store = false;
};
// A non-empty password must have a digit, an upper-case and a lower-case letter and 8 characters;
// the confirmation must equal it.
PermanentPasswordCheck checkPermanentPassword(const Translator& tr, const QString& password,
                                              const QString& confirmation);

// Sets, changes or removes this computer's permanent password. Returns once the dialog is shown.
// `notEmptyCallback` runs after a non-empty password was stored, just before the dialog closes.
QCoro::Task<> setPasswordDialog(WindowContext* context, std::function<void()> notEmptyCallback = {});
