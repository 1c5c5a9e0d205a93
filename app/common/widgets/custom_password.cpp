/*
 * Rates a password's strength and paints the rating as three bars and a word. Each change of the
 * observed text passes through the estimator and the level thresholds; the widget stores the
 * resulting colours and translated word, which sizing and painting then read. The default
 * estimator calls zxcvbn through a library loaded on demand.
 */
#include "custom_password.h"

#include "utils/on_demand_library.h"
#include "window_ui.h"

#include <QPainter>

#include <zxcvbn.h>

#include <algorithm>

// Entropy in bits at which a password counts as fully strong (about 10^12 guesses short of it).
static constexpr double kFullStrengthBits = 60.0;

const QColor PasswordStrengthStyle::empty{0xFF9E9E9E};
const QColor PasswordStrengthStyle::weak{0xFFFFEB3B};
const QColor PasswordStrengthStyle::medium{0xFF2196F3};
const QColor PasswordStrengthStyle::strong{0xFF4CAF50};

double passwordStrength(const QString& password) {
    // Only the pages that set a password need the estimator; without it every password reads as weak.
    static OnDemandLibrary library(u"zxcvbn"_qs, 0);
    // Looked up once, on the first call; if that fails, later calls return 0 as well.
    static const auto match = library.function<decltype(ZxcvbnMatch)>("ZxcvbnMatch");
    if (!match) return 0.0;
    const QByteArray utf8 = password.toUtf8();
    const double bits = match(utf8.constData(), nullptr, nullptr);
    // 30 bits give 0.5, and 60 bits or more give 1.
    return std::clamp(bits / kFullStrengthBits, 0.0, 1.0);
}

PasswordStrengthLevel passwordStrengthLevel(const QString& password, const StrengthEstimator& estimator) {
    using S = PasswordStrengthStyle;
    if (password.isEmpty()) return {{S::empty, S::empty, S::empty}, QString()};
    const double strength = estimator(password);
    if (strength < S::kMediumFrom) return {{S::weak, S::empty, S::empty}, u"Weak"_qs};
    if (strength < S::kStrongFrom) return {{S::medium, S::medium, S::empty}, u"Medium"_qs};
    return {{S::strong, S::strong, S::strong}, u"Strong"_qs};
}

PasswordStrengthIndicator::PasswordStrengthIndicator(WindowUi* ui, const Observable<QString>& password,
                                                     StrengthEstimator estimator, QWidget* parent)
    : QWidget(parent), _ui(ui), _estimator(std::move(estimator)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    observe(password, this, [this](const QString& text) {
        _level = passwordStrengthLevel(text, _estimator);
        _word = _level.word.isEmpty() ? QString() : _ui->tr(_level.word);
        // The word's width is part of the size hint, so the layout must be told as well as the
        // painting.
        updateGeometry();
        update();
    });
}

QSize PasswordStrengthIndicator::sizeHint() const {
    const int word =
        _word.isEmpty() ? 0 : PasswordStrengthStyle::kWordGap + fontMetrics().horizontalAdvance(_word);
    const int bars = 3 * PasswordStrengthStyle::kMinBarWidth + 2 * PasswordStrengthStyle::kBarGap;
    return {bars + word, std::max(PasswordStrengthStyle::kBarHeight, fontMetrics().height())};
}

void PasswordStrengthIndicator::paintEvent(QPaintEvent*) {
    using S = PasswordStrengthStyle;
    QPainter painter(this);
    const int wordWidth = _word.isEmpty() ? 0 : S::kWordGap + fontMetrics().horizontalAdvance(_word);
    // At width 208 with a word 42 wide, the bars share 208 - 50 - 8 = 150 and get 50 each, and the
    // word starts at 166. The lower limit of 1 keeps the bars from vanishing or turning negative
    // in a narrow widget.
    const int barWidth = std::max(1, (width() - wordWidth - 2 * S::kBarGap) / 3);
    const int barTop = (height() - S::kBarHeight) / 2;
    for (int i = 0; i < 3; ++i)
        painter.fillRect(QRect(i * (barWidth + S::kBarGap), barTop, barWidth, S::kBarHeight),
                         _level.bars[size_t(i)]);
    if (_word.isEmpty()) return;
    painter.setPen(palette().color(QPalette::WindowText));
    const int wordLeft = 3 * barWidth + 2 * S::kBarGap + S::kWordGap;
    painter.drawText(QRect(wordLeft, 0, width() - wordLeft, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     _word);
}
