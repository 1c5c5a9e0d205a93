/*
 * Lets the user view, tick and remove trusted devices. manageTrustedDeviceDialog loads the list,
 * then builds a TrustedDevicesState for the data and a TrustedDevicesTable that displays it. Check
 * boxes write to the state, the state's observables notify the table, and the table sets its ticks
 * from them, with _syncing breaking the loop. Delete asks first; deleteSelected then changes the
 * core before the local lists, and the table and the button follow those.
 */
#include "trusted_devices_dialog.h"

#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "models/platform_model.h"
#include "overlay_dialog_manager.h"
#include "security_dialogs.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
constexpr int kTableWidth = 460;
constexpr int kColumnGap = 16;
constexpr int kRowGap = 6;

QLabel* cell(const QString& text, bool header = false) {
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (header) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}
} // namespace

TrustedDevicesState::TrustedDevicesState(QList<TrustedDevice> list, QObject* parent)
    : QObject(parent), devices(std::move(list)) {
    connect(&devices, &ObservableBase::changed, this, &TrustedDevicesState::updateAllSelected);
    connect(&selection, &ObservableBase::changed, this, &TrustedDevicesState::updateAllSelected);
}

void TrustedDevicesState::updateAllSelected() {
    // Comparing sizes is enough because the selection has no duplicates and its hwids come from
    // listed devices. An empty list does not count as all selected.
    allSelected.set(!selection.isEmpty() && selection.size() == devices.size());
}

void TrustedDevicesState::setSelected(const QByteArray& hwid, bool selected) {
    QList<QByteArray> next = selection.value();
    // Removing first keeps the hwid unique even if it was already selected.
    next.removeAll(hwid);
    if (selected) next.append(hwid);
    selection.set(std::move(next));
}

void TrustedDevicesState::setAllSelected(bool selected) {
    QList<QByteArray> next;
    if (selected)
        for (const auto& device : devices.value())
            next.append(device.hwid);
    selection.set(std::move(next));
}

QCoro::Task<> TrustedDevicesState::deleteSelected(WindowContext* context) {
    // The dialog may close and take this state with it during a wait, so members are touched
    // afterwards only if self is still set.
    QPointer<TrustedDevicesState> self = this;
    // A snapshot: ticks changed during the wait do not alter which devices are removed.
    const QList<QByteArray> selected = selection.value();
    if (selected.isEmpty()) co_return;
    if (selected.size() == devices.size()) {
        // With everything ticked, one clearing call replaces the list of hwids. If a core call
        // throws, the local lists stay as they were.
        co_await context->core().mainClearTrustedDevices();
        if (!self) co_return;
        devices.clear();
    } else {
        co_await context->core().mainRemoveTrustedDevices(trustedDeviceHwidsJson(selected));
        if (!self) co_return;
        QList<TrustedDevice> kept;
        for (const auto& device : devices.value())
            if (!selected.contains(device.hwid)) kept.append(device);
        devices.set(std::move(kept));
    }
    // This also drops ticks that were made during the wait.
    selection.clear();
}

TrustedDevicesTable::TrustedDevicesTable(WindowContext* context, TrustedDevicesState* state, QWidget* parent)
    : QWidget(parent), _context(context), _state(state), _grid(new QGridLayout(this)), _header(new QCheckBox) {
    setObjectName(u"trustedDevicesTable"_qs);
    setMinimumWidth(kTableWidth);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(kColumnGap);
    _grid->setVerticalSpacing(kRowGap);
    _header->setObjectName(u"selectAllDevices"_qs);
    _grid->addWidget(_header, 0, 0);
    const QStringList titles{u"Platform"_qs, u"ID"_qs, u"Username"_qs, u"Days remaining"_qs};
    // Column 0 holds the check boxes, so title i goes to column i + 1.
    for (int i = 0; i < titles.size(); ++i)
        _grid->addWidget(cell(context->ui()->tr(titles[i]), true), 0, i + 1);
    // Index 4 is the column of the last title; it takes the spare width.
    _grid->setColumnStretch(titles.size(), 1);
    connect(_header, &QCheckBox::toggled, this, [this](bool on) {
        if (!_syncing) _state->setAllSelected(on);
    });
    connect(&state->devices, &ObservableBase::changed, this, &TrustedDevicesTable::rebuildRows);
    connect(&state->selection, &ObservableBase::changed, this, &TrustedDevicesTable::syncChecks);
    connect(&state->allSelected, &ObservableBase::changed, this, &TrustedDevicesTable::syncChecks);
    rebuildRows();
}

// Replaces the device rows from row 1 on; the header in row 0 stays.
void TrustedDevicesTable::rebuildRows() {
    for (auto widget : std::exchange(_rowWidgets, {}))
        widget->deleteLater();
    // These point to check boxes just marked for deletion, so they must go before syncChecks runs.
    _rows.clear();
    int row = 1;
    for (const auto& device : _state->devices.value()) {
        auto check = new QCheckBox;
        // Copied for the lambda, which outlives the loop's reference to the device.
        const QByteArray hwid = device.hwid;
        connect(check, &QCheckBox::toggled, this, [this, hwid](bool on) {
            if (!_syncing) _state->setSelected(hwid, on);
        });
        _rows << check;
        const QList<QWidget*> cells{check, cell(device.platform), cell(device.id), cell(device.name),
                                    cell(device.daysRemaining())};
        for (int column = 0; column < cells.size(); ++column)
            _grid->addWidget(cells[column], row, column);
        _rowWidgets << cells;
        ++row;
    }
    syncChecks();
}

void TrustedDevicesTable::syncChecks() {
    // setChecked emits toggled, which must not be taken for a click. Restoring the old value, not
    // plain false, keeps an outer sync protected when calls nest.
    const bool wasSyncing = std::exchange(_syncing, true);
    _header->setChecked(_state->allSelected.value());
    const auto& devices = _state->devices.value();
    // Row i belongs to device i. Both bounds matter: a change of the devices updates allSelected
    // first, which can lead here while the old rows still stand, for example 3 rows with 0
    // devices.
    for (int i = 0; i < _rows.size() && i < devices.size(); ++i)
        _rows[i]->setChecked(_state->selection.value().contains(devices[i].hwid));
    _syncing = wasSyncing;
}

void confrimDeleteTrustedDevicesDialog(WindowContext* context, TrustedDevicesState* state) {
    // The window and the device dialog can both close while the question is open, so the answer
    // acts only if both still exist.
    QPointer<WindowContext> window = context;
    QPointer<TrustedDevicesState> holder = state;
    CommonConfirmDialog(context->ui()->dialogManager(), context->ui()->tr(u"Confirm Delete"_qs) + u"?"_qs,
                        [window, holder] {
                            if (window && holder)
                                detach(holder->deleteSelected(window), u"deleteTrustedDevices: "_qs);
                        });
}

QCoro::Task<> manageTrustedDeviceDialog(WindowContext* context) {
    QPointer<WindowContext> window = context;
    QList<TrustedDevice> devices = co_await TrustedDevice::get(context);
    // The window may have closed while the list was loading.
    if (!window) co_return;
    WindowUi* ui = window->ui();
    ui->dialogManager()->showDetached([window, ui, devices](DialogClose close, QWidget*) -> QWidget* {
        if (!window) return nullptr;
        // The state gets no parent here; its life is tied to the dialog below.
        auto state = new TrustedDevicesState(devices);
        auto table = new TrustedDevicesTable(window, state);
        auto remove = dialogButton(ui, u"Delete"_qs, [window, state] {
            if (window) confrimDeleteTrustedDevicesDialog(window, state);
        });
        remove->setObjectName(u"deleteTrustedDevices"_qs);
        QPointer<QPushButton> removeGuard = remove;
        observe(state->selection, remove, [removeGuard](const QList<QByteArray>& selected) {
            if (removeGuard) removeGuard->setEnabled(!selected.isEmpty());
        });
        auto cancel = [close] { close({}); };
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, u"Manage trusted devices"_qs);
        params.content = table;
        params.actions = {remove, dialogButton(ui, u"Close"_qs, cancel, {.isOutline = true})};
        params.onCancel = cancel; // no Enter action
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"trustedDevicesDialog"_qs);
        // Deferred deletion keeps the state alive while the dialog that uses it is still being
        // torn down.
        QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
        return dialog;
    });
}
