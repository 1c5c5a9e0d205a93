#pragma once

#include "observable.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class WindowUi;

// A password's strength from 0 (weakest) to 1 (strongest), from the entropy zxcvbn estimates.
double passwordStrength(const QString& password);
using StrengthEstimator = std::function<double(const QString&)>;

// What the strength bar shows for one password: three bar colours and a translation key for the
// word ("" for none).
struct PasswordStrengthLevel {
    std::array<QColor, 3> bars;
    QString word;
    bool operator==(const PasswordStrengthLevel&) const = default;
};

struct PasswordStrengthStyle {
    static constexpr double kMediumFrom = 0.33;
    static constexpr double kStrongFrom = 0.67;
    static constexpr int kBarHeight = 8;
    static constexpr int kBarGap = 4;
    static constexpr int kWordGap = 8;
    static constexpr int kMinBarWidth = 24;
    static const QColor empty;
    static const QColor weak;
    static const QColor medium;
    static const QColor strong;
};

// An empty password is all grey with no word, whatever the estimator says.
PasswordStrengthLevel passwordStrengthLevel(const QString& password, const StrengthEstimator& estimator);

// Three bars and a word for the strength of the password being typed into `password`.
class PasswordStrengthIndicator : public QWidget {
    Q_OBJECT
public:
    PasswordStrengthIndicator(WindowUi* ui, const Observable<QString>& password,
                              StrengthEstimator estimator = passwordStrength, QWidget* parent = nullptr);

    const PasswordStrengthLevel& level() const { return _level; }
    // The word as shown (translated), "" for none.
    QString shownWord() const { return _word; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowUi* _ui;
    StrengthEstimator _estimator;
    PasswordStrengthLevel _level;
    QString _word;
};
