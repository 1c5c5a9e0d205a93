#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;
class WindowContext;
class WindowUi;

// The controls every settings page is built from. Texts handed to them are translation keys; the
// controls translate them. Controls keep no copy of an option: they read the core when built and
// write through at once; each carries an OptionWatch so that a change made elsewhere shows.

struct SettingsStyle {
    static constexpr int kCardWidth = 540; // at most
    static constexpr int kCardTitlePx = 20;
    static constexpr int kRowIndent = 10;
    static constexpr int kRowHeight = 32;
    static constexpr int kRowSpacing = 8; // between a row's control and its label
    static constexpr int kCardRowGap = 2;  // between the rows of a card
    static constexpr int kRadioTextPx = 15;
    static constexpr int kCardPadding = 16;
    static constexpr int kCardRadius = 12;
    static constexpr int kCardGap = 16;
    static constexpr double kDisabledOpacity = 0.6;
};

// What the page knows about the build when it builds: the edition flags and the installed state.
struct SettingFacts {
    bool incomingOnly = false;
    bool outgoingOnly = false;
    bool customClient = false;
    bool installed = false;
    bool disableSettings = false;
    bool disableAccount = false;

    // Read from the window's core; a failing read leaves the default.
    static SettingFacts read(WindowContext* context);
};

enum class OptionStore { main, local };

// Greys a row's label when its control is disabled: the theme's large-title colour at 60 %.
void greySettingLabel(const WindowUi* ui, QLabel* label, bool enabled);

// The lines between a page's rows and beside its column: the text colour at 12 %.
QColor settingDividerColor(const QWidget* widget);

// An icon of the icon set ("shield.svg"), tinted with the text colour of `widget`'s theme, or with
// the greyed label colour when its row is disabled (the platform's greying leaves white icons white).
QPixmap settingIcon(const QWidget* widget, const QString& name, int size, bool enabled = true);

// What a control shows of the core, read again by its page's periodic check (SettingPage::
// reloadOptions). A control whose option changed elsewhere (the core, another window) is refreshed in
// place when the watch has a `refresh`, otherwise its page builds again. A control announces its own
// write with `expect`, so that the value on its way is not taken for a change made elsewhere.
class OptionWatch : public QObject {
    Q_OBJECT
public:
    // The watch lives as long as `control`. `shown` is the value the control was built from; without
    // it the option is read now, and a write landing between the control's read and this one (from
    // the core's thread or another process) would never show.
    OptionWatch(QWidget* control, std::function<QString()> read, std::function<void()> refresh = {},
                std::optional<QString> shown = std::nullopt);
    void expect(const QString& value) { _expected = value; }
    // Whether the option changed elsewhere since the last check; records the value read.
    bool changedElsewhere();
    // Refreshes the control in place; false when it cannot and the page must build again.
    bool refresh();

private:
    QString readNow() const;

    std::function<QString()> _read;
    std::function<void()> _refresh;
    QString _seen;
    std::optional<QString> _expected;
};

// Watches `control` (see OptionWatch); returns the watch.
OptionWatch* watchOption(QWidget* control, std::function<QString()> read, std::function<void()> refresh = {},
                         std::optional<QString> shown = std::nullopt);

// A card: the translated title over its rows, in the card width (narrower on a narrow page).
class SettingCard : public QFrame {
    Q_OBJECT
public:
    SettingCard(const WindowUi* ui, const QString& title, QWidget* parent = nullptr);
    void addRow(QWidget* row);
    void addRows(const QList<QWidget*>& rows);
    int rowCount() const;

private:
    QVBoxLayout* _rows;
};

// A check box bound to a boolean option (read and written by the boolean option rules).
class OptionCheckBox : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool enabled = true;
        std::optional<bool> fakeValue; // shown instead of the option; the control is disabled
        bool isServer = true;          // main store; false: local store
        std::function<bool()> optGetter;
        std::function<QCoro::Task<>(QString key, bool value)> optSetter;
        bool reverse = false;
        std::function<void(bool stored)> update; // after a write, with the value read back
        QString tip;                             // translation key of a tooltip over the row
    };

    OptionCheckBox(WindowContext* context, const QString& label, const QString& key, Options options,
                   QWidget* parent = nullptr);

    const QString& key() const { return _key; }
    bool isChecked() const;
    // Whether a click changes the option (enabled, not fixed, no forced value).
    bool isEditable() const { return _editable; }
    QCheckBox* box() const { return _box; }
    QLabel* label() const { return _label; }
    // Reads the option again (a change made by the core or another window). A box with an `update`
    // has rows that follow it: a change made elsewhere builds its page again instead.
    void reload();
    // What a click does: toggles the shown value when editable.
    void toggle();

signals:
    void stored(bool value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool read() const;
    QCoro::Task<> write(bool shown);

    QPointer<WindowContext> _context;
    QString _key;
    Options _options;
    bool _editable = false;
    OptionWatch* _watch = nullptr;
    QCheckBox* _box;
    QLabel* _label;
};

// One radio row: selected when `value` equals `groupValue`; without `onChanged` it is disabled.
class SettingRadio : public QWidget {
    Q_OBJECT
public:
    SettingRadio(const WindowUi* ui, const QString& value, const QString& groupValue, const QString& label,
                 std::function<void(const QString& value)> onChanged, QWidget* parent = nullptr);
    const QString& value() const { return _value; }
    QRadioButton* radio() const { return _radio; }
    bool isSelected() const;
    void choose();
    // Where the group's value is read again, so that a change made elsewhere shows.
    void setReader(std::function<QString()> reader);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _value;
    std::function<void(const QString&)> _onChanged;
    QRadioButton* _radio;
};

struct SettingButtonOptions {
    bool enabled = true;
    QString style; // extra style sheet of the button
    QString tip;   // translation key of a tooltip
    QString name;  // object name
};

// Where the label of a check-box row starts in `where`'s style: the row indent, the check box's own
// width and the row spacing.
int checkBoxLabelStart(QWidget* where);
// Keeps the left margin of `row`'s layout at checkBoxLabelStart, so that a row indented under a check
// box starts where that box's label starts, also after a style change.
void indentUnderCheckBox(QWidget* row);

// A raised button row, indented like the card's other rows.
QWidget* settingButton(const WindowUi* ui, const QString& label, std::function<void()> action,
                       const SettingButtonOptions& options = {});

// An indented row: the translated label, ": " and the control (which carries its own enabling).
QWidget* subLabeledWidget(const WindowUi* ui, const QString& label, QWidget* control, bool enabled);

// The "Set permanent password" button under the password settings; opens the password dialog.
QWidget* subButton(WindowContext* context, bool enabled);

// The lock card of a locked page ("Unlock Security Settings", "Unlock Network Settings"). The
// unlock asks for the unlock PIN when one is set (and PINs are not disabled by the build),
// otherwise for the administrator's permission; `unlock` runs when either passes.
QWidget* lockCard(WindowContext* context, const QString& label, std::function<void()> unlock);
QCoro::Task<> unlockSettings(QPointer<WindowContext> context, std::function<void()> unlock);

// A button that runs its action and then stays disabled, counting "N s" down, for `seconds`.
class SettingCountDownButton : public QPushButton {
    Q_OBJECT
public:
    SettingCountDownButton(const WindowUi* ui, const QString& label, std::function<void()> action, int seconds,
                           std::chrono::milliseconds tick = std::chrono::seconds(1), QWidget* parent = nullptr);
    bool isCounting() const { return _counting; }

private:
    void press();
    void onTick();

    QString _label;
    std::function<void()> _action;
    int _seconds;
    int _countdownSeconds = 0;
    bool _counting = false;
    QTimer _timer;
};

// A rule of a table-driven card: one check box over one boolean option.
struct OptionRow {
    QString label;
    QString key;
    OptionStore store = OptionStore::main;
    std::function<bool(const SettingFacts&)> shown; // empty: always
    QString tip;
    std::function<void(bool stored)> update;
    std::function<bool()> getter;
    std::function<QCoro::Task<>(QString key, bool value)> setter;
    bool reverse = false;
};

// The check boxes of `rows` that the facts show, in order; each enabled by `enabled`.
QList<QWidget*> optionRows(WindowContext* context, const QList<OptionRow>& rows, const SettingFacts& facts,
                           bool enabled = true);

// The input filter of the number fields: a whole number 0..65535 without leading zeros.
bool isPortText(const QString& text);
