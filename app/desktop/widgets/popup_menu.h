#pragma once

#include "observable.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PopupMenu;
class QLabel;
class QWidget;

// How the rows of one menu are built.
struct MenuConfig {
    double rowHeight = 20;
    double dividerHeight = 3;
    std::optional<double> entryWidth; // absent: each row's natural width
    QColor accentColor{0xFF0071FF};
};

// The text style of a menu entry's label.
struct MenuTextStyle {
    QColor color;
    int pixelSize = 14;
    QFont::Weight weight = QFont::Normal;
    bool operator==(const MenuTextStyle&) const = default;
    QFont apply(QFont font) const;
    // Sets the label's font and colour (a style sheet, which the window's own sheet cannot override).
    void applyTo(QLabel* label) const;
};

// One entry of a menu, turned into popup rows by `build` each time the menu opens. Entries are held
// by shared pointer; their rows keep them alive while the menu is shown.
class MenuEntryBase : public std::enable_shared_from_this<MenuEntryBase> {
public:
    struct Options {
        bool dismissOnClicked = false;
        std::function<void()> onDismissed;         // right after the entry closed the menu
        std::shared_ptr<Observable<bool>> enabled; // absent: enabled
    };
    explicit MenuEntryBase(Options options) : _options(std::move(options)) {}
    virtual ~MenuEntryBase() = default;

    virtual QList<QWidget*> build(QWidget* context, const MenuConfig& config) = 0;

    bool isEnabled() const { return !_options.enabled || _options.enabled->value(); }
    bool dismissOnClicked() const { return _options.dismissOnClicked; }
    // When the entry closes on a press: closes `menu` if it can, then runs onDismissed.
    void tryPop(PopupMenu* menu);

    static MenuTextStyle enabledStyle(const QWidget* context);
    static MenuTextStyle disabledStyle();

protected:
    Options _options;
};

// A plain entry: a label and an action.
class MenuEntryButton : public MenuEntryBase {
public:
    using LabelBuilder = std::function<QWidget*(const MenuTextStyle& style)>;
    MenuEntryButton(LabelBuilder labelBuilder, std::function<void()> action, Options options = {},
                    std::optional<QMargins> padding = std::nullopt);

    QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
    // A press on the active entry: closes the menu first when the entry says so, then the action.
    void press(PopupMenu* menu);
    // The observable `enabled`, created (true) at the first build when the caller gave none.
    const std::shared_ptr<Observable<bool>>& enabled() const { return _options.enabled; }

private:
    LabelBuilder _labelBuilder;
    std::function<void()> _action;
    std::optional<QMargins> _padding;
};

// A labelled checkbox entry. Subclasses hold the value and say how a new one is stored.
class MenuEntrySwitchBase : public MenuEntryBase {
public:
    using WriteValue = std::function<QCoro::Task<>(bool)>;
    MenuEntrySwitchBase(QString text, Options options, std::optional<QMargins> padding);

    QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
    virtual QCoro::Task<> setOption(std::optional<bool> value) = 0;
    virtual Observable<bool>& currentValue() = 0;
    const QString& text() const { return _text; }
    // The label's style, created at the first build with the enabled style; kept while disabled.
    Observable<MenuTextStyle>* textStyle() const { return _textStyle.get(); }
    // A press on the row or a change of the checkbox (`value` is the new value).
    void toggle(PopupMenu* menu, bool value);

private:
    QString _text;
    std::optional<QMargins> _padding;
    std::unique_ptr<Observable<MenuTextStyle>> _textStyle;
};

// A switch whose value lives in an asynchronous source: it shows what the source reports, also after
// a write (a refused write shows the value read back).
class MenuEntrySwitch : public MenuEntrySwitchBase {
public:
    using ReadValue = std::function<QCoro::Task<bool>()>;
    // Starts reading the current value at once.
    static std::shared_ptr<MenuEntrySwitch> create(QString text, ReadValue readValue, WriteValue writeValue,
                                                   Options options = {},
                                                   std::optional<QMargins> padding = std::nullopt);
    MenuEntrySwitch(QString text, ReadValue readValue, WriteValue writeValue, Options options,
                    std::optional<QMargins> padding);

    QCoro::Task<> setOption(std::optional<bool> value) override;
    Observable<bool>& currentValue() override { return _currentValue; }

private:
    static QCoro::Task<> readInto(std::weak_ptr<MenuEntrySwitch> entry);

    ReadValue _readValue;
    WriteValue _writeValue;
    Observable<bool> _currentValue{false};
};

// A switch whose value the caller keeps; it stores the asked value after the write.
class MenuEntrySwitchSync : public MenuEntrySwitchBase {
public:
    MenuEntrySwitchSync(QString text, std::shared_ptr<Observable<bool>> currentValue, WriteValue writeValue,
                        Options options = {}, std::optional<QMargins> padding = std::nullopt);

    QCoro::Task<> setOption(std::optional<bool> value) override;
    Observable<bool>& currentValue() override { return *_currentValue; }

private:
    std::shared_ptr<Observable<bool>> _currentValue;
    WriteValue _writeValue;
};

class MenuEntryDivider : public MenuEntryBase {
public:
    MenuEntryDivider() : MenuEntryBase(Options{}) {}
    QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
};

// Every entry's rows, in order, in one list.
QList<QWidget*> buildMenuRows(const QList<std::shared_ptr<MenuEntryBase>>& entries, QWidget* context,
                              const MenuConfig& config);
