#pragma once

#include "models/install_options.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class WindowContext;

// The body of the installation window: the target folder, the three install options, the licence
// link and Cancel / Accept and Install / Run without install. The core installs; the page only
// collects the choices. Once installing, nothing in the page enables its controls again.
class InstallPage : public QWidget {
    Q_OBJECT
public:
    explicit InstallPage(WindowContext* context, QWidget* parent = nullptr);

    // Lets the user choose a folder; nullopt when the user cancels. Tests replace it.
    std::function<QCoro::Task<std::optional<QString>>()> folderPicker;

    QString installPath() const;
    const InstallOptions& options() const { return _options; }
    bool buttonsEnabled() const { return _buttonsEnabled.value(); }

    // Starts the installation with the current choices.
    void install();
    QCoro::Task<> selectInstallPath();

private:
    QWidget* buildPathRow();
    QWidget* buildOptions();
    QWidget* buildAgreement();
    QWidget* buildActions();
    QCheckBox* optionRow(const QString& name, const QString& label, bool InstallOptions::*field);
    QPushButton* actionButton(const QString& name, const QString& label, const QString& icon, bool filled);
    void closeWindow();
    void onWindowClosed();
    void updateEnabled();
    QCoro::Task<std::optional<QString>> pickWithDialog();

    QPointer<WindowContext> _context;
    InstallOptions _options;
    Observable<bool> _showProgress{false};
    Observable<bool> _buttonsEnabled{true};
    QLineEdit* _path = nullptr;
    QProgressBar* _progress = nullptr;
    QList<QWidget*> _inert; // every control that stops taking input once installing
    bool _closed = false;
};
