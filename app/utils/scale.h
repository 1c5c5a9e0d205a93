#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

class QuorvaneImpl;

// The custom scale of a session: a percent kept in the peer's UI option "custom_scale_percent".
int clampCustomScalePercent(int percent);
// A missing or unparsable text gives 100; the result is clamped.
int parseCustomScalePercent(const QString& text);
double percentToScale(int percent);
QCoro::Task<int> getSessionCustomScalePercent(QuorvaneImpl& bind, QUuid sessionId);
