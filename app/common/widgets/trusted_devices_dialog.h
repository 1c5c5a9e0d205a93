#pragma once

#include "models/trusted_device.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QCheckBox;
class QGridLayout;
class WindowContext;

// The trusted devices shown in the dialog and the hwids the user ticked. The header's flag is on
// exactly while every listed device is selected.
class TrustedDevicesState : public QObject {
    Q_OBJECT
public:
    explicit TrustedDevicesState(QList<TrustedDevice> devices, QObject* parent = nullptr);

    ObservableList<TrustedDevice> devices;
    ObservableList<QByteArray> selection; // never holds a hwid twice
    Observable<bool> allSelected;

    void setSelected(const QByteArray& hwid, bool selected);
    void setAllSelected(bool selected);
    // Removes the selected devices from the core (all at once when all are selected), then here.
    QCoro::Task<> deleteSelected(WindowContext* context);

private:
    void updateAllSelected();
};

// The table of devices with a check box per row and one in the header.
class TrustedDevicesTable : public QWidget {
    Q_OBJECT
public:
    explicit TrustedDevicesTable(WindowContext* context, TrustedDevicesState* state, QWidget* parent = nullptr);

    QCheckBox* headerCheckBox() const { return _header; }
    QList<QCheckBox*> rowCheckBoxes() const { return _rows; }

private:
    void rebuildRows();
    void syncChecks();

    WindowContext* _context;
    TrustedDevicesState* _state;
    QGridLayout* _grid;
    QCheckBox* _header;
    QList<QCheckBox*> _rows;
    QList<QWidget*> _rowWidgets;
    bool _syncing = false;
};

// Loads the list and shows "Manage trusted devices".
QCoro::Task<> manageTrustedDeviceDialog(WindowContext* context);
// Asks, then deletes the selected devices.
void confrimDeleteTrustedDevicesDialog(WindowContext* context, TrustedDevicesState* state);
