#pragma once

#include "observable.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;

struct ComboBoxStyle {
    static constexpr int kHeight = 42;
    static constexpr int kRadius = 8;
    static constexpr int kBottomMargin = 5;
    static constexpr int kTextPx = 15;
    static constexpr int kTextLeft = 15;
    static constexpr int kChevronSize = 20;
    static constexpr int kChevronRight = 15;
    static constexpr int kPopupElevation = 16;
    static const QColor disabledBorder;
};

// A bordered drop-down that shows `values` for `keys` and reports the key of a new choice. Equal
// display texts report the key of the first of them.
class ComboBox : public QWidget {
    Q_OBJECT
public:
    ComboBox(QStringList keys, QStringList values, const QString& initialKey,
             std::function<void(const QString& key)> onChanged, bool enabled = true,
             QWidget* parent = nullptr);

    // The display text shown now.
    const Observable<QString>& shownText() const { return _shown; }
    // A choice of the user: nothing when it is empty or what is shown already.
    void choose(const std::optional<QString>& value);
    QColor borderColor() const;
    QColor textColor() const;
    // Where the chevron is drawn, in the colour of the text.
    QRect chevronRect() const;
    QComboBox* dropDown() const { return _dropDown; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateLook();

    QStringList _keys;
    QStringList _values;
    std::function<void(const QString&)> _onChanged;
    Observable<QString> _shown;
    QComboBox* _dropDown;
};
