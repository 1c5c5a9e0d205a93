/*
 * Builds the install page and carries out what the user picks on it. The constructor reads the
 * default options and path from the core, stacks the path row, option boxes, agreement and action
 * buttons in one column, then connects the state to them. The option boxes write into one shared
 * options object, and the path field itself holds the chosen folder, so installing reads both at
 * the moment of the click. One enabled flag gates the buttons and boxes: starting an install
 * clears it and shows the progress bar. Closing the window also closes the session object once,
 * whichever window event arrives first.
 */
#include "desktop/pages/install_page.h"

#include "common/my_theme.h"
#include "common/widgets/button_icon.h"
#include "common/widgets/images.h"
#include "common/widgets/svg_icon.h"
#include "consts.h"
#include "detach.h"
#include "edition.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

// Sizes in logical pixels, shared by the helpers and the page. Some controls derive theirs from
// these: the option rows are 34 - 6 = 28 high and the link icon is 18 - 2 = 16 wide.
struct InstallStyle {
    static constexpr int kMargin = 30;
    static constexpr int kGap = 14;
    static constexpr int kTitlePx = 24;
    static constexpr int kTextPx = 14;
    static constexpr int kControlHeight = 34;
    static constexpr int kIcon = 18;
    static constexpr int kBoxPadding = 12;
    static constexpr int kBoxRadius = 8;
};

// The agreement box's background: the primary colour, faint, behind the text.
class AgreementBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The theme is looked up on every paint, so the box takes the colour of the current
        // brightness whenever it is repainted, with no connection to keep.
        QColor fill = MyTheme::theme(MyTheme::brightnessOf(this)).primary;
        fill.setAlphaF(0.1f);
        // Without a pen the fill has no outline; the default pen would draw a line around the
        // rounded box.
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), InstallStyle::kBoxRadius, InstallStyle::kBoxRadius);
    }
};

// The underlined licence link: opens `url` when clicked, shows it as its tooltip.
class LicenseLink : public QLabel {
public:
    // `url` is moved into the member first, so the body has to read `_url`; the parameter is empty
    // by then.
    LicenseLink(const QString& text, WindowUi* ui, QString url) : QLabel(text), _ui(ui), _url(std::move(url)) {
        setTextFormat(Qt::PlainText);
        setToolTip(_url);
        setCursor(Qt::PointingHandCursor);
        // Tab can reach the link so that the key handler below gets its keys, while a mouse click
        // leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        QFont underlined = font();
        underlined.setUnderline(true);
        underlined.setPixelSize(InstallStyle::kTextPx);
        setFont(underlined);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The link opens on release and only if the pointer is still inside, so a press can be
        // abandoned by dragging off the label.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Return, keypad Enter and Space act as a click; other keys go on to QLabel so that normal
        // handling such as focus movement still works.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            open();
        else
            QLabel::keyPressEvent(event);
    }

private:
    void open() {
        // The pointer is guarded because it does not own the window's UI object; once that is
        // gone, a click does nothing.
        if (_ui) _ui->openLink(_url);
    }
    QPointer<WindowUi> _ui;
    QString _url;
};

// Returns a label without a parent: the caller must add it to a layout, which gives it its owner.
// Plain text format keeps markup characters in a translation from being read as rich text.
QLabel* textLabel(const QString& text, int pixelSize, bool bold = false) {
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// An icon that follows the theme's text colour.
SvgIcon* themedIcon(WindowUi* ui, const QString& name, int size) {
    auto icon = new SvgIcon(u":/assets/icons/"_qs + name, size, MyTheme::theme(ui->brightness()).text);
    // The icon is the connection's context object, so the connection ends with the icon and the
    // lambda can't use a deleted pointer.
    QObject::connect(ui, &WindowUi::brightnessChanged, icon,
                     [icon](Brightness brightness) { icon->setColor(MyTheme::theme(brightness).text); });
    return icon;
}

} // namespace

InstallPage::InstallPage(WindowContext* context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(u"InstallPage"_qs);
    // The default picker is the dialog. selectInstallPath calls whatever is stored here and does
    // nothing if it is empty, so another picker can take its place.
    folderPicker = [this] { return pickWithDialog(); };
    auto& core = context->platformFFI().bind();
    // Must come before buildOptions, because optionRow sets each box's initial check mark from
    // these values.
    _options = InstallOptions::fromCoreJson(core.installInstallOptions());

    auto column = new QVBoxLayout(this);
    column->setContentsMargins(InstallStyle::kMargin, InstallStyle::kMargin, InstallStyle::kMargin,
                               InstallStyle::kMargin);
    column->setSpacing(InstallStyle::kGap);
    auto title = textLabel(context->ui()->tr(u"Installation"_qs), InstallStyle::kTitlePx, true);
    title->setObjectName(u"installTitle"_qs);
    column->addWidget(title);
    column->addSpacing(InstallStyle::kGap);
    column->addWidget(buildPathRow());
    column->addWidget(buildOptions());
    column->addWidget(buildAgreement());
    column->addStretch(1);
    column->addWidget(buildActions());

    // Connected after all rows are built: the handlers use `_inert` and `_progress`, which the
    // build methods fill in.
    connect(&_buttonsEnabled, &ObservableBase::changed, this, &InstallPage::updateEnabled);
    connect(&_showProgress, &ObservableBase::changed, this, [this] { _progress->setVisible(_showProgress.value()); });
    if (auto window = MainWindowManager::of(context->engine())) {
        connect(window, &TopLevelWindow::windowEvent, this, [this](WindowEvent event) {
            // Both events lead to the same handler, which ignores the second one.
            if (event == WindowEvent::closed || event == WindowEvent::closeRequested) onWindowClosed();
        });
    }
}

QString InstallPage::installPath() const {
    // The text field is the only store of the path, so there is no separate copy to keep in step.
    return _path->text();
}

QWidget* InstallPage::buildPathRow() {
    auto* ui = _context->ui();
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(textLabel(ui->tr(u"Installation Path"_qs) + u":"_qs, InstallStyle::kTextPx));
    _path = new QLineEdit(_context->platformFFI().bind().installInstallPath());
    _path->setObjectName(u"installPath"_qs);
    // Typing is blocked; the path changes through selectInstallPath, which puts the picked folder
    // through installPathIn.
    _path->setReadOnly(true);
    _path->setMinimumHeight(InstallStyle::kControlHeight);
    QFont font = _path->font();
    font.setPixelSize(InstallStyle::kTextPx);
    _path->setFont(font);
    // Shows the beginning of a path that is too long for the field instead of its end.
    _path->setCursorPosition(0);
    layout->addWidget(_path, 1);
    auto change = actionButton(u"changePath"_qs, u"Change Path"_qs, u"folder.svg"_qs, false);
    QPointer<InstallPage> self = this;
    connect(change, &QPushButton::clicked, this, [self] {
        if (self) detach(self->selectInstallPath(), u"selectInstallPath: "_qs);
    });
    layout->addWidget(change);
    return row;
}

// One row for any boolean option: `field` is a pointer to the member that the box reads at the
// start and writes on each toggle. `label` is expected already translated, unlike the one
// actionButton takes.
QCheckBox* InstallPage::optionRow(const QString& name, const QString& label, bool InstallOptions::*field) {
    auto box = new QCheckBox(label);
    box->setObjectName(name);
    box->setChecked(_options.*field);
    box->setMinimumHeight(InstallStyle::kControlHeight - 6);
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed); // a tap beside the label does nothing
    QFont font = box->font();
    font.setPixelSize(InstallStyle::kTextPx);
    box->setFont(font);
    // Connected after setChecked, so setting the initial state writes nothing back. Toggles made
    // while the buttons are disabled leave the options as they were handed to the installer.
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
        if (_buttonsEnabled.value()) _options.*field = on;
    });
    _inert << box;
    return box;
}

QWidget* InstallPage::buildOptions() {
    auto* ui = _context->ui();
    auto box = new QWidget;
    auto column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(optionRow(u"startMenu"_qs, ui->tr(u"Create start menu shortcuts"_qs), &InstallOptions::startMenu));
    column->addWidget(optionRow(u"desktopIcon"_qs, ui->tr(u"Create desktop icon"_qs), &InstallOptions::desktopIcon));
    // The application name goes between the braces before translation, so for a name "App" the
    // text looked up is "Install {App} Printer".
    const QString printer = ui->tr(u"Install {"_qs + _context->platformFFI().bind().mainGetAppNameSync() + u"} Printer"_qs);
    column->addWidget(optionRow(u"installPrinter"_qs, printer, &InstallOptions::installPrinter));
    return box;
}

QWidget* InstallPage::buildAgreement() {
    auto* ui = _context->ui();
    auto box = new AgreementBox;
    box->setObjectName(u"agreementBox"_qs);
    auto row = new QHBoxLayout(box);
    row->setContentsMargins(InstallStyle::kBoxPadding, InstallStyle::kBoxPadding, InstallStyle::kBoxPadding,
                            InstallStyle::kBoxPadding);
    row->setSpacing(10);
    row->addWidget(themedIcon(ui, u"info_outlined.svg"_qs, InstallStyle::kIcon), 0, Qt::AlignTop);
    auto column = new QVBoxLayout;
    column->setSpacing(8);
    auto tip = textLabel(ui->tr(u"agreement_tip"_qs), InstallStyle::kTextPx);
    tip->setObjectName(u"agreementTip"_qs);
    tip->setWordWrap(true);
    column->addWidget(tip);
    auto linkRow = new QHBoxLayout;
    linkRow->setSpacing(6);
    linkRow->addWidget(themedIcon(ui, u"link.svg"_qs, InstallStyle::kIcon - 2));
    auto link = new LicenseLink(ui->tr(u"End-user license agreement"_qs), ui, editionPrivacyUrl());
    link->setObjectName(u"licenseLink"_qs);
    linkRow->addWidget(link);
    linkRow->addStretch(1);
    column->addLayout(linkRow);
    row->addLayout(column, 1);
    return box;
}

// Makes a button and enrols it in `_inert`, so it is disabled together with the rest. `label` is
// the untranslated text and is translated here; `filled` picks both the style property and the
// matching icon colour.
QPushButton* InstallPage::actionButton(const QString& name, const QString& label, const QString& icon, bool filled) {
    auto* ui = _context->ui();
    auto button = new QPushButton(ui->tr(label));
    button->setObjectName(name);
    button->setProperty("kind", filled ? u"filled"_qs : u"outlined"_qs);
    button->setMinimumHeight(InstallStyle::kControlHeight);
    QFont font = button->font();
    font.setPixelSize(InstallStyle::kTextPx); // one text size for the page's controls
    button->setFont(font);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // The icon is a pixmap drawn in one fixed colour, so it is rendered anew for each brightness
    // change, at the button's pixel ratio to stay sharp. The lambda copies `icon` and `filled`
    // because it outlives this call.
    const auto tint = [button, icon, filled](Brightness brightness) {
        const auto& theme = MyTheme::theme(brightness);
        const QColor colour = filled ? theme.filledForeground : theme.outlinedForeground;
        setButtonIcon(button,
                      QIcon(svgPixmap(u":/assets/icons/"_qs + icon, QSize(InstallStyle::kIcon, InstallStyle::kIcon),
                                      colour, button->devicePixelRatioF())),
                      QSize(InstallStyle::kIcon, InstallStyle::kIcon));
    };
    tint(ui->brightness());
    connect(ui, &WindowUi::brightnessChanged, button, tint);
    _inert << button;
    return button;
}

QWidget* InstallPage::buildActions() {
    auto& core = _context->platformFFI().bind();
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    _progress = new QProgressBar;
    _progress->setObjectName(u"installProgress"_qs);
    _progress->setRange(0, 0); // indeterminate
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(6);
    _progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _progress->hide();
    layout->addWidget(_progress, 1);
    // While the bar is hidden this spacer takes the free width and keeps the buttons at the right.
    // Once the bar shows, its stretch factor of 1 wins over the 0 here and the bar fills that
    // width.
    layout->addStretch(0);
    auto cancel = actionButton(u"cancelInstall"_qs, u"Cancel"_qs, u"close.svg"_qs, false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (_buttonsEnabled.value()) closeWindow();
    });
    layout->addWidget(cancel);
    auto accept = actionButton(u"acceptAndInstall"_qs, u"Accept and Install"_qs, u"check_white.svg"_qs, true);
    connect(accept, &QPushButton::clicked, this, [this] {
        if (_buttonsEnabled.value()) install();
    });
    layout->addWidget(accept);
    if (!core.installShowRunWithoutInstall()) {
        auto run = actionButton(u"runWithoutInstall"_qs, u"Run without install"_qs, u"monitor.svg"_qs, false);
        // A guarded copy, so a click after the context is destroyed returns early instead of
        // reaching through a dangling pointer.
        QPointer<WindowContext> context = _context;
        connect(run, &QPushButton::clicked, this, [this, context] {
            if (!_buttonsEnabled.value() || !context) return;
            detach(context->platformFFI().bind().installRunWithoutInstall(), u"install_run_without_install: "_qs);
        });
        layout->addWidget(run);
    }
    return row;
}

// Covers the option boxes and action buttons, the widgets that enrolled themselves in `_inert`.
// The path field and licence link are not in it and stay usable during an install.
void InstallPage::updateEnabled() {
    for (auto widget : _inert)
        widget->setEnabled(_buttonsEnabled.value());
}

void InstallPage::install() {
    if (!_context || !_buttonsEnabled.value()) return;
    // Cleared before the core is called, so another click while the install runs stops at the
    // check above and can't start a second one.
    _buttonsEnabled.set(false);
    _showProgress.set(true);
    const QString options = _options.optionText();
    qvLog(u"install: options \""_qs + options + u"\" into "_qs + installPath());
    detach(_context->platformFFI().bind().installInstallMe(options, installPath()), u"install_install_me: "_qs);
}

// Asks for a folder, then for the application name, and shows the path made from both. A cancelled
// or empty choice leaves the current path unchanged.
QCoro::Task<> InstallPage::selectInstallPath() {
    // Taken before the first suspension: the page can be destroyed while the dialog is open or the
    // name is being fetched, so `self` is tested after each wait before a member is touched.
    QPointer<InstallPage> self = this;
    if (!_buttonsEnabled.value() || !folderPicker) co_return;
    const auto picked = co_await folderPicker();
    if (!self || !_context || !picked || picked->isEmpty()) co_return;
    const QString chosen = *picked;
    const QString appName = co_await _context->platformFFI().bind().mainGetAppName();
    if (!self) co_return;
    _path->setText(installPathIn(chosen, appName));
    _path->setCursorPosition(0);
}

// Gives the chosen folder, or nothing if the dialog was cancelled, was destroyed while waiting or
// has no selection.
QCoro::Task<std::optional<QString>> InstallPage::pickWithDialog() {
    // A window-modal dialog awaited through its signal: the page's event loop keeps running.
    QPointer<QFileDialog> dialog = new QFileDialog(window(), QString(), installPath());
    // The dialog deletes itself once closed, which is why it is held in a QPointer and checked
    // after the wait.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

void InstallPage::closeWindow() {
    if (!_context) return;
    if (auto window = MainWindowManager::of(_context->engine())) {
        // The close prevention has to be lifted first, or the window could refuse the close that
        // follows.
        window->setPreventClose(false);
        window->close();
    }
}

void InstallPage::onWindowClosed() {
    if (_closed || !_context) return;
    // Set before closeWindow, because closing the window can raise the same window events and come
    // back here; the flag ends that recursion and keeps the session from being closed twice.
    _closed = true;
    // The session object is looked up without creating one, so a page that never had one just
    // closes its window. Its close is started but not waited for.
    if (auto* ffi = _context->registry().findOrNull<FFI>()) detach(ffi->close(), u"install page close: "_qs);
    closeWindow();
}
