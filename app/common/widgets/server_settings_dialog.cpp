/*
 * Shows a form of four text rows for the server settings and stores them on OK. showServerSettings
 * reads the options from the core, turns them into a ServerConfig and hands it to
 * showServerSettingsWithValue, whose builder calls buildDialog. OK starts submit, a detached
 * coroutine that closes the box after a successful store and otherwise leaves it open. The rows,
 * the import button and submit share one ServerSettingsState: its error texts are written during a
 * check and observed by the rows. Window and state are held through QPointer, because either can
 * go while a coroutine waits.
 */
#include "server_settings_dialog.h"

#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "images.h"
#include "models/platform_model.h"
#include "overlay_dialog_manager.h"
#include "qv_log.h"
#include "toast.h"
#include "window_context.h"
#include "window_ui.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The body's 500 px less the label's 120 and the gap of 8 leave 372 px for each edit.
constexpr int kBodyWidth = 500;
constexpr int kLabelWidth = 120;
constexpr int kLabelGap = 8;
constexpr int kRowGap = 8;
constexpr int kErrorFontPx = 12;
constexpr int kTitleFontPx = 21;
constexpr int kIconSize = 20;

// What the dialog keeps while it is open.
class ServerSettingsState : public QObject {
public:
    // The rows observe these texts by address, so the state has to outlive them.
    ServerConfigErrors errors;
    ServerConfigFields fields;
    // Owned by the dialog's layout, hence a guarded pointer.
    QPointer<QProgressBar> progress;
    int running = 0; // checks under way; OK stays pressable while one runs
};

// `tooltip` is a translation key; its translation also becomes the accessible name, as the button
// has no text. The icon is drawn once, in the theme's text colour at the time of creation.
QToolButton* iconButton(WindowUi* ui, const QString& icon, const QString& tooltip, std::function<void()> onPressed) {
    auto button = new QToolButton;
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(ui->tr(tooltip));
    button->setAccessibleName(button->toolTip());
    button->setIcon(QIcon(svgPixmap(u":/assets/icons/%1.svg"_qs.arg(icon), QSize(kIconSize, kIconSize),
                                    MyTheme::theme(ui->brightness()).text, button->devicePixelRatioF())));
    button->setIconSize(QSize(kIconSize, kIconSize));
    QObject::connect(button, &QToolButton::clicked, button, [onPressed] { onPressed(); });
    return button;
}

// The arguments are taken by value so that the coroutine's frame keeps them across the wait.
// `state` must be alive on entry; the OK handler checks that.
QCoro::Task<> submit(QPointer<WindowContext> window, QPointer<ServerSettingsState> state, ServerConfig config,
                     std::function<void()> refresh, DialogClose close) {
    ++state->running;
    if (state->progress) state->progress->setVisible(true);
    bool stored = false;
    try {
        stored = co_await setServerConfig(window, {}, &state->errors, config);
    } catch (...) {
        // `stored` stays false here, so an exception ends in the same "Failed" toast as a refused
        // store.
        qvLog(u"setServerConfig: "_qs + currentExceptionLogText());
    }
    if (!window) co_return;
    // The bar goes with the last check: after two presses of OK `running` is 2, the first to
    // finish makes it 1 and leaves the bar, the second makes it 0 and hides it. `state` is null if
    // the dialog was destroyed meanwhile.
    if (state && --state->running == 0 && state->progress) state->progress->setVisible(false);
    WindowUi* ui = window->ui();
    if (!stored) {
        showToast(ui, ui->tr(u"Failed"_qs));
        co_return;
    }
    close({});
    showToast(ui, ui->tr(u"Successful"_qs));
    if (refresh) refresh();
}

QWidget* buildDialog(QPointer<WindowContext> window, ServerConfig config, std::function<void()> refresh,
                     DialogClose close) {
    WindowUi* ui = window->ui();
    // Has no parent; the connection to the dialog's `destroyed` signal at the end frees it.
    auto state = new ServerSettingsState;
    QPointer<ServerSettingsState> holder = state;

    auto body = new QWidget;
    body->setFixedWidth(kBodyWidth);
    auto column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowGap);
    struct Row {
        QString label;
        QString text;
        Observable<QString>* error;
    };
    // The order ID, relay, API, key is a contract: the object names, the OK handler and the export
    // all pick fields by index. The key row gets no error text, so its error line stays hidden.
    const Row rows[] = {{ui->tr(u"ID Server"_qs), config.idServer, &state->errors.idServer},
                        {ui->tr(u"Relay Server"_qs), config.relayServer, &state->errors.relayServer},
                        {ui->tr(u"API Server"_qs), config.apiServer, &state->errors.apiServer},
                        {u"Key"_qs, config.key, nullptr}};
    for (const auto& row : rows) {
        auto field = new ServerSettingsField(row.label, row.text, row.error);
        column->addWidget(field);
        state->fields << field->lineEdit();
    }
    state->fields[0]->setObjectName(u"idServerField"_qs);
    state->fields[1]->setObjectName(u"relayServerField"_qs);
    state->fields[2]->setObjectName(u"apiServerField"_qs);
    state->fields[3]->setObjectName(u"keyField"_qs);
    QPointer<QLineEdit> first = state->fields[0];
    // The field is not in a window yet, so focus waits for a later turn of the event loop. With
    // the field as context, the call is dropped if the field goes first.
    QTimer::singleShot(0, first, [first] {
        if (first) first->setFocus();
    });
    auto progress = dialogProgressBar();
    column->addWidget(progress);
    state->progress = progress;

    auto title = new QWidget;
    auto titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto titleText = new QLabel(ui->tr(u"ID/Relay Server"_qs));
    titleText->setObjectName(u"dialogTitle"_qs);
    titleText->setTextFormat(Qt::PlainText);
    QFont font = titleText->font();
    font.setPixelSize(kTitleFontPx);
    titleText->setFont(font);
    titleRow->addWidget(titleText, 1);
    titleRow->addWidget(ServerConfigImportExportWidgets(window, state->fields, &state->errors));

    // The texts are read at the press, so typing during a check does not change what that check
    // stores.
    auto ok = [holder, window, refresh, close] {
        if (!holder || !window) return;
        const auto& f = holder->fields;
        const ServerConfig typed(f[0]->text(), f[1]->text(), f[2]->text(), f[3]->text());
        detach(submit(window, holder, typed, refresh, close), u"serverSettings: "_qs);
    };
    auto cancel = [close] { close({}); };
    CustomAlertDialog::Params params;
    params.title = title;
    params.content = body;
    params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}), dialogButton(ui, u"OK"_qs, ok)};
    // Submitting and cancelling the dialog itself run the same handlers as the buttons.
    params.onSubmit = ok;
    params.onCancel = cancel;
    auto dialog = new CustomAlertDialog(std::move(params));
    dialog->setProperty(kDialogNameProperty, u"serverSettingsDialog"_qs);
    // deleteLater postpones the deletion until the dialog and its rows, which still point at the
    // error texts, are gone.
    QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
    return dialog;
}

} // namespace

ServerSettingsField::ServerSettingsField(const QString& label, const QString& text, Observable<QString>* errorText,
                                         QWidget* parent)
    : QWidget(parent), _edit(new QLineEdit(text)), _error(new QLabel) {
    auto grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kLabelGap);
    grid->setVerticalSpacing(2);
    grid->setColumnMinimumWidth(0, kLabelWidth);
    grid->setColumnStretch(1, 1);
    auto title = new QLabel(label);
    title->setTextFormat(Qt::PlainText);
    // Each row has a grid of its own, so the edits line up from row to row only because this width
    // is fixed.
    title->setFixedWidth(kLabelWidth);
    title->setBuddy(_edit);
    grid->addWidget(title, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Servers and keys must be taken literally, so prediction and automatic capitals are off; the
    // last hint asks the input method not to keep what is typed.
    _edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    grid->addWidget(_edit, 0, 1);
    _error->setObjectName(u"serverFieldError"_qs);
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = _error->font();
    font.setPixelSize(kErrorFontPx);
    _error->setFont(font);
    _error->setVisible(false);
    grid->addWidget(_error, 1, 1);
    if (!errorText) return;
    // The colour is looked up anew for every error, so a new message follows the theme of that
    // moment. An empty text hides the line again.
    observe(*errorText, this, [this](const QString& error) {
        _error->setStyleSheet(
            u"color: %1;"_qs.arg(cssColor(MyTheme::theme(MyTheme::brightnessOf(this)).error)));
        _error->setText(error);
        _error->setVisible(!error.isEmpty());
    });
}

// `context` must not be null, as it is used at once; the button handlers run later and check their
// guarded pointers instead.
QWidget* ServerConfigImportExportWidgets(WindowContext* context, ServerConfigFields fields,
                                         ServerConfigErrors* errors) {
    WindowUi* ui = context->ui();
    QPointer<WindowContext> window = context;
    QPointer<ServerConfigErrors> errorTexts = errors;
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto import = iconButton(ui, u"content_paste"_qs, u"Import server config"_qs, [window, fields, errorTexts] {
        if (!window) return;
        const QString text = QGuiApplication::clipboard()->text();
        // A null clipboard text is passed on as "no text", while an empty but non-null one still
        // counts as text.
        importConfig(window, fields, errorTexts, text.isNull() ? std::nullopt : std::optional<QString>(text));
    });
    import->setObjectName(u"importServerConfig"_qs);
    auto exportButton = iconButton(ui, u"content_copy"_qs, u"Export Server Config"_qs, [window, fields] {
        // Exports what is in the form now, stored or not; a null field counts as an empty string.
        if (!window || fields.size() != 4) return;
        const ServerConfig config(fields[0] ? fields[0]->text() : QString(), fields[1] ? fields[1]->text() : QString(),
                                  fields[2] ? fields[2]->text() : QString(), fields[3] ? fields[3]->text() : QString());
        QGuiApplication::clipboard()->setText(config.encode());
        // The text carries the key: it stays out of the log.
        qvLog(u"ServerConfig export: (text copied to the clipboard)"_qs);
        showToast(window->ui(), window->ui()->tr(u"Export server configuration successfully"_qs));
    });
    exportButton->setObjectName(u"exportServerConfig"_qs);
    layout->addWidget(import);
    layout->addWidget(exportButton);
    return row;
}

// A failed read does not keep the dialog from opening: it falls back to an empty options object,
// and if fromOptions throws, to a default ServerConfig.
QCoro::Task<> showServerSettings(WindowContext* context, std::function<void()> refresh) {
    QPointer<WindowContext> window = context;
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    try {
        const QString text = co_await context->core().mainGetOptions();
        options = nlohmann::ordered_json::parse(text.toStdString());
        // Valid JSON such as `[]` parses without an error, so it is sent to the same fallback by
        // hand.
        if (!options.is_object()) throw std::runtime_error("the options are not a JSON object");
    } catch (...) {
        qvLog(u"Invalid server config: "_qs + currentExceptionLogText());
        options = nlohmann::ordered_json::object();
    }
    if (!window) co_return;
    ServerConfig config;
    try {
        config = ServerConfig::fromOptions(options);
    } catch (...) {
        qvLog(u"Invalid server config: "_qs + currentExceptionLogText());
    }
    showServerSettingsWithValue(window, config, std::move(refresh));
}

void showServerSettingsWithValue(WindowContext* context, ServerConfig config, std::function<void()> refresh) {
    QPointer<WindowContext> window = context;
    context->ui()->dialogManager()->showDetached(
        [window, config, refresh](DialogClose close, QWidget*) -> QWidget* {
            // The window is checked again because the builder runs at the manager's call, not
            // here.
            return window ? buildDialog(window, config, refresh, close) : nullptr;
        });
}
