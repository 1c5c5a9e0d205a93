/*
 * Turns menu entries into row widgets and carries presses on those rows back to the entries.
 * Button and switch entries wrap their content in a press area inside a menu row. The menu is not
 * known while rows are built, so click handlers look it up through the row at press time. Handlers
 * also hold a shared pointer to their entry, so an entry must be owned by std::shared_ptr before
 * it is built. A press closes the menu first if the entry asks for that, then acts or writes;
 * observables bring changed values back to the widgets.
 */
#include "popup_menu.h"

#include "common/my_theme.h"
#include "detach.h"
#include "material_mod_popup_menu.h"
#include "qv_log.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

namespace {

// A press area around an entry's content. While inactive, presses fall through to the row, which
// closes the menu and runs nothing else.
class EntryContent : public QAbstractButton {
public:
    // The height is fixed to the configured row height, cut to whole pixels. The width is fixed
    // only when the config gives one; otherwise it follows the content, and build may switch the
    // policy to Expanding.
    EntryContent(const MenuConfig& config, std::optional<QMargins> padding) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(int(config.rowHeight));
        if (config.entryWidth) setFixedWidth(int(*config.entryWidth));
        _layout = new QHBoxLayout(this);
        _layout->setContentsMargins(padding.value_or(QMargins()));
        _layout->setSpacing(0);
    }
    QHBoxLayout* contentLayout() const { return _layout; }
    // An inactive entry lets presses through to its row.
    void setActive(bool active) { _active = active; }
    QSize sizeHint() const override { return _layout->sizeHint(); }

protected:
    // QAbstractButton leaves painting pure virtual; the label and check box inside draw
    // themselves, so nothing is drawn here.
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent* event) override {
        // Ignoring the event makes Qt offer it to the parent widget, here the menu row. Press and
        // release must take the same path, or one of the two widgets would see half a click.
        if (_active)
            QAbstractButton::mousePressEvent(event);
        else
            event->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (_active)
            QAbstractButton::mouseReleaseEvent(event);
        else
            event->ignore();
    }

private:
    QHBoxLayout* _layout;
    bool _active = true;
};

// The menu a row widget is in, once the menu has taken the row.
PopupMenu* menuOf(const QPointer<PopupMenuItem>& row) {
    // Null when the row is already destroyed or no menu has taken it; the callers below accept a
    // null menu.
    return row ? row->menu() : nullptr;
}

} // namespace

QFont MenuTextStyle::apply(QFont font) const {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void MenuTextStyle::applyTo(QLabel* label) const {
    label->setFont(apply(label->font()));
    label->setStyleSheet(u"color: %1;"_qs.arg(cssColor(color)));
}

// Does nothing when the menu is null or cannot pop, and then onDismissed is not run either: it
// reports a real close, not just a press.
void MenuEntryBase::tryPop(PopupMenu* menu) {
    if (!_options.dismissOnClicked) return;
    if (menu && menu->canPop()) {
        menu->pop();
        if (_options.onDismissed) _options.onDismissed();
    }
}

MenuTextStyle MenuEntryBase::enabledStyle(const QWidget* context) {
    return {MyTheme::theme(MyTheme::brightnessOf(context)).largeTitle, 14, QFont::Normal};
}

MenuTextStyle MenuEntryBase::disabledStyle() {
    return {QColor(Qt::gray), 14, QFont::Normal};
}

MenuEntryButton::MenuEntryButton(LabelBuilder labelBuilder, std::function<void()> action, Options options,
                                 std::optional<QMargins> padding)
    : MenuEntryBase(std::move(options)), _labelBuilder(std::move(labelBuilder)), _action(std::move(action)),
      _padding(padding) {}

// The action runs after the close and whether or not a close took place, so it must not rely on
// the menu still being open.
void MenuEntryButton::press(PopupMenu* menu) {
    if (_options.dismissOnClicked && menu && menu->canPop()) {
        menu->pop();
        if (_options.onDismissed) _options.onDismissed();
    }
    if (_action) _action();
}

QList<QWidget*> MenuEntryButton::build(QWidget* context, const MenuConfig& config) {
    // Gives the observer below something to watch. It is stored in the entry, so later builds and
    // callers of enabled() share the same flag.
    if (!_options.enabled) _options.enabled = std::make_shared<Observable<bool>>(true);
    auto content = new EntryContent(config, _padding);
    auto self = std::static_pointer_cast<MenuEntryButton>(shared_from_this());
    const MenuTextStyle enabled = enabledStyle(context);
    QPointer<QWidget> label;
    const bool fixedWidth = config.entryWidth.has_value();
    // Each change of the flag replaces the label, as the builder takes the style only at creation.
    // The lambda is mutable because it keeps the current label in its own QPointer between calls;
    // on the first call that pointer is null and the delete does nothing.
    observe(*_options.enabled, content, [self, content, label, enabled, fixedWidth](bool isEnabled) mutable {
        delete label;
        label = self->_labelBuilder(isEnabled ? enabled : disabledStyle());
        // A label that expands (text with an icon at its end) spans the row, as switches do.
        if (label && !fixedWidth && (label->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)) {
            content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            content->contentLayout()->insertWidget(0, label, 1, Qt::AlignVCenter);
        } else if (label) {
            // Without the stretch factor of the branch above, the label keeps its natural width at
            // the leading edge.
            content->contentLayout()->insertWidget(0, label, 0, Qt::AlignLeading | Qt::AlignVCenter);
        }
        content->setActive(isEnabled);
        content->updateGeometry();
    });
    // Made once the label is in: the row takes an expanding entry across its width.
    auto row = new PopupMenuItem(content, {}, int(config.rowHeight), QMargins());
    // The click handler lives on the content, so it reaches the row through a guarded pointer and
    // passes a null menu if the row is gone.
    QPointer<PopupMenuItem> rowPointer = row;
    QObject::connect(content, &QAbstractButton::clicked, content,
                     [self, rowPointer] { self->press(menuOf(rowPointer)); });
    return {row};
}

MenuEntrySwitchBase::MenuEntrySwitchBase(QString text, Options options, std::optional<QMargins> padding)
    : MenuEntryBase(std::move(options)), _text(std::move(text)), _padding(padding) {}

// The menu closes before the write starts, so the write may still be running when the rows are
// gone. setOption therefore has to keep the entry alive by itself.
void MenuEntrySwitchBase::toggle(PopupMenu* menu, bool value) {
    tryPop(menu);
    detach(setOption(value), u"Failed to set the menu option: "_qs);
}

QList<QWidget*> MenuEntrySwitchBase::build(QWidget* context, const MenuConfig& config) {
    if (!_textStyle) _textStyle = std::make_unique<Observable<MenuTextStyle>>(enabledStyle(context));
    auto content = new EntryContent(config, _padding);
    // As wide as the menu: the check boxes of all rows line up at its end.
    if (!config.entryWidth) content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto row = new PopupMenuItem(content, {}, int(config.rowHeight), QMargins());
    QPointer<PopupMenuItem> rowPointer = row;
    auto self = std::static_pointer_cast<MenuEntrySwitchBase>(shared_from_this());

    auto label = new QLabel(_text);
    label->setTextFormat(Qt::PlainText);
    observe(*_textStyle, label, [label](const MenuTextStyle& style) { style.applyTo(label); });
    auto checkbox = new QCheckBox;
    checkbox->setObjectName(u"menuSwitchCheckbox"_qs);
    checkbox->setFixedSize(QSize(16, 16)); // 0.8 of the usual 20
    content->contentLayout()->addWidget(label, 0, Qt::AlignLeading | Qt::AlignVCenter);
    // Keeps the box apart from the label also in a menu as narrow as its longest row.
    content->contentLayout()->addSpacing(16);
    content->contentLayout()->addStretch(1);
    content->contentLayout()->addWidget(checkbox, 0, Qt::AlignRight | Qt::AlignVCenter);

    // Setting the box from code emits toggled but not clicked, so showing a new value here does
    // not start another write through the clicked handler below.
    observe(currentValue(), checkbox, [checkbox](bool value) { checkbox->setChecked(value); });
    const auto refreshEnabled = [self, checkbox] { checkbox->setEnabled(self->isEnabled()); };
    refreshEnabled();
    if (_options.enabled)
        QObject::connect(_options.enabled.get(), &ObservableBase::changed, checkbox, refreshEnabled);
    // Qt has already flipped the box when clicked arrives. With false stored, a click brings
    // checked = true; the box is put back to false, and true goes to toggle. A write that fails
    // thus leaves the box on the stored value.
    QObject::connect(checkbox, &QCheckBox::clicked, checkbox, [self, checkbox, rowPointer](bool checked) {
        checkbox->setChecked(self->currentValue().value()); // shows the stored value until it changes
        self->toggle(menuOf(rowPointer), checked);
    });
    // The row's press counts only if the entry was enabled when the menu opened.
    content->setActive(isEnabled());
    // A press beside the box asks for the opposite of the stored value, read at press time and not
    // when the row was built.
    QObject::connect(content, &QAbstractButton::clicked, content,
                     [self, rowPointer] { self->toggle(menuOf(rowPointer), !self->currentValue().value()); });
    return {row};
}

std::shared_ptr<MenuEntrySwitch> MenuEntrySwitch::create(QString text, ReadValue readValue,
                                                         WriteValue writeValue, Options options,
                                                         std::optional<QMargins> padding) {
    auto entry = std::make_shared<MenuEntrySwitch>(std::move(text), std::move(readValue),
                                                   std::move(writeValue), std::move(options), padding);
    // The entry is returned before the read has to be finished; until then it shows the initial
    // false, and rows already built follow when the value arrives.
    detach(readInto(entry), u"Failed to read the menu option: "_qs);
    return entry;
}

MenuEntrySwitch::MenuEntrySwitch(QString text, ReadValue readValue, WriteValue writeValue, Options options,
                                 std::optional<QMargins> padding)
    : MenuEntrySwitchBase(std::move(text), std::move(options), padding), _readValue(std::move(readValue)),
      _writeValue(std::move(writeValue)) {}

QCoro::Task<> MenuEntrySwitch::readInto(std::weak_ptr<MenuEntrySwitch> entry) {
    auto locked = entry.lock();
    if (!locked) co_return;
    // The function is copied into the coroutine because it must outlive the read, including
    // whatever it captured, even if the entry is destroyed meanwhile. Only a weak pointer to the
    // entry remains across the await.
    auto read = locked->_readValue;
    locked.reset(); // a closed menu may drop the entry while the read runs
    const bool value = co_await read();
    if (auto alive = entry.lock()) alive->_currentValue.set(value);
}

QCoro::Task<> MenuEntrySwitch::setOption(std::optional<bool> value) {
    if (!value) co_return;
    // Holds the entry through both awaits, since the menu and its rows may be gone before the
    // write ends.
    auto self = std::static_pointer_cast<MenuEntrySwitch>(shared_from_this());
    try {
        co_await self->_writeValue(*value);
    } catch (...) {
        // What the source holds is shown either way.
        qvLogWarning(u"Failed to write the menu option: "_qs + currentExceptionLogText());
    }
    // The read back stands after the handler because C++ allows no co_await inside a catch block.
    // A write of true that fails while the source holds false ends with false shown; if this read
    // throws, the shown value stays as it was.
    const bool stored = co_await self->_readValue();
    self->_currentValue.set(stored);
}

MenuEntrySwitchSync::MenuEntrySwitchSync(QString text, std::shared_ptr<Observable<bool>> currentValue,
                                         WriteValue writeValue, Options options,
                                         std::optional<QMargins> padding)
    : MenuEntrySwitchBase(std::move(text), std::move(options), padding),
      _currentValue(std::move(currentValue)), _writeValue(std::move(writeValue)) {}

QCoro::Task<> MenuEntrySwitchSync::setOption(std::optional<bool> value) {
    if (!value) co_return;
    auto self = std::static_pointer_cast<MenuEntrySwitchSync>(shared_from_this());
    // An exception from the write leaves the coroutine here, so the caller's value changes only
    // after a write that succeeded.
    co_await self->_writeValue(*value);
    self->_currentValue->set(*value);
}

QList<QWidget*> MenuEntryDivider::build(QWidget*, const MenuConfig& config) {
    return {new PopupMenuDivider(int(config.dividerHeight))};
}

QList<QWidget*> buildMenuRows(const QList<std::shared_ptr<MenuEntryBase>>& entries, QWidget* context,
                              const MenuConfig& config) {
    QList<QWidget*> rows;
    for (const auto& entry : entries)
        rows << entry->build(context, config);
    return rows;
}
