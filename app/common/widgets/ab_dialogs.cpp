/*
 * Builds the dialogs through which address-book data is changed: tags, peers, notes, names and
 * shared passwords, along with a delete confirmation and a plain list of names. The dialog
 * functions read what they need, then pass the dialog manager a builder that makes the widgets and
 * the OK handler. Most of them share abDialog for the frame and keep a small state object beside
 * the widgets for the progress flag and the user's choices. An OK handler checks its input, then
 * usually detaches a coroutine that awaits the model and closes the dialog through the DialogClose
 * it was given. Handlers and coroutines hold the state, model and window by QPointer, because any
 * of these may be gone once a wait ends.
 */
#include "ab_dialogs.h"

#include "common/formatter/id_formatter.h"
#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "field_focus.h"
#include "flow_layout.h"
#include "images.h"
#include "models/ab_model.h"
#include "models/model.h"
#include "models/peer_tab_model.h"
#include "observable.h"
#include "overlay_dialog_manager.h"
#include "password_widget.h"
#include "qv_log.h"
#include "toast.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QRegularExpression>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Besides sizing the dialog column, this is the limit at which tag chips, the delete title and its
// detail lines are elided, so a long name is cut instead of widening the dialog.
constexpr int kContentWidth = 400;
constexpr int kPartGap = 8;
// Counted as QString::size counts, in UTF-16 units, so an emoji outside the basic plane uses two
// of the 300.
constexpr int kMaxNoteLength = 300;
constexpr int kNoteLines = 3;
constexpr int kTipFontPx = 12;
// The same red as kRed below: this form is for painting icons, the text form for style sheets and
// rich text. Change both together.
constexpr QRgb kDeleteRed = 0xFFE04F5F;
const QString kRed = u"#E04F5F"_qs;
constexpr QRgb kAmber = 0xFFFFC107;

// The line under a shared book's password: an amber information icon and "share_warning_tip".
QHBoxLayout* shareWarning(WindowUi* ui) {
    auto row = new QHBoxLayout;
    row->setSpacing(6);
    auto icon = new QLabel;
    icon->setPixmap(svgPixmap(u":/assets/icons/info.svg"_qs, QSize(16, 16), QColor(kAmber)));
    // Aligned to the top so the icon stays beside the first line when the tip takes several.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto tip = dialogTip(ui, u"share_warning_tip"_qs, kTipFontPx);
    tip->setObjectName(u"shareWarningTip"_qs);
    row->addWidget(tip, 1);
    return row;
}

// Hides the field's text and adds the eye at its end: open while the text shows, crossed out while hidden.
void addVisibilityToggle(WindowUi* ui, QLineEdit* field) {
    field->setEchoMode(QLineEdit::Password);
    const QColor colour = MyTheme::theme(ui->brightness()).text;
    auto eye = field->addAction(QIcon(svgPixmap(u":/assets/icons/visibility_off.svg"_qs, QSize(18, 18), colour)),
                                QLineEdit::TrailingPosition);
    eye->setObjectName(u"passwordVisibility"_qs);
    // The echo mode itself records whether the text shows, so there is no separate flag to keep in
    // step. The first click finds Password, switches to Normal and puts in the open eye; the next
    // one reverses both.
    QObject::connect(eye, &QAction::triggered, field, [field, eye, colour] {
        const bool show = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
        eye->setIcon(QIcon(svgPixmap(show ? u":/assets/icons/visibility.svg"_qs : u":/assets/icons/visibility_off.svg"_qs,
                                     QSize(18, 18), colour)));
    });
}

// A dialog of these kinds: title, body, Cancel and OK; Enter submits, Escape cancels.
CustomAlertDialog* abDialog(WindowUi* ui, QWidget* title, QWidget* body, QList<QWidget*> extraActions,
                            std::function<void()> submit, std::function<void()> cancel, const QString& name,
                            QObject* state, QPushButton** okButton = nullptr) {
    CustomAlertDialog::Params params;
    params.title = title;
    params.content = body;
    // The row reads Cancel, then the extra buttons, then OK.
    params.actions << dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}) << extraActions;
    auto ok = dialogButton(ui, u"OK"_qs, submit);
    // Handed out for callers that must enable or disable OK later, as the shared-password dialog
    // does.
    if (okButton) *okButton = ok;
    params.actions << ok;
    // Moved from only after both buttons have been given the functions; moving earlier would leave
    // the buttons with empty ones.
    params.onSubmit = std::move(submit);
    params.onCancel = std::move(cancel);
    auto dialog = new CustomAlertDialog(std::move(params));
    dialog->setProperty(kDialogNameProperty, name);
    // The state has no parent, so this link is what frees it. deleteLater puts the release off to
    // the event loop, so a handler still running while the dialog goes away does not lose the
    // state under its feet.
    if (state) QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
    return dialog;
}

// The progress flag of a dialog and the bar that shows it.
class ProgressState : public QObject {
public:
    // Null until addProgressTo runs, and again once the bar is deleted, so a dialog without a bar
    // can still use the flag.
    QPointer<QProgressBar> progress;
    // The OK handlers that wait for a coroutine test this first, so a second Enter or click during
    // the wait does not submit twice.
    bool inProgress = false;
    void setInProgress(bool on) {
        inProgress = on;
        if (progress) progress->setVisible(on);
    }
    // The dialog's progress bar, added to `layout`, shown while a submit runs.
    void addProgressTo(QBoxLayout* layout) {
        progress = dialogProgressBar();
        layout->addWidget(progress);
    }
};

// A tag of the current book as a chip that is marked while selected.
QIcon dotIcon(QColor color) {
    // The pixmap is 16 by 16 pixels while styleAbTagChip shows it at 8 by 8, which leaves enough
    // pixels for a sharp dot on a screen with a scale of two.
    constexpr int kDot = 8;
    QPixmap pixmap(kDot * 2, kDot * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, pixmap.width(), pixmap.height()));
    return QIcon(pixmap);
}

QPushButton* tagChip(const WindowUi* ui, const QString& tag, QColor color) {
    auto chip = new QPushButton;
    setAbTagChipText(chip, tag, kContentWidth);
    chip->setObjectName(u"abTagChip"_qs);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    styleAbTagChip(chip, ui, tag, color, false);
    // Linked to toggled rather than clicked, so a chip is restyled both when the user clicks it
    // and when code calls setChecked.
    QObject::connect(chip, &QPushButton::toggled, chip,
                     [chip, ui, tag, color](bool on) { styleAbTagChip(chip, ui, tag, color, on); });
    return chip;
}

// Gives one colour per tag in the order of `tags`; tagChipsBox pairs the two lists by index, so
// they must not be sorted or filtered separately. fromRgba keeps the alpha, which the plain QColor
// constructor would drop.
QList<QColor> tagColors(const AbModel& ab, const QStringList& tags) {
    QList<QColor> colors;
    for (const auto& tag : tags)
        colors << QColor::fromRgba(ab.getCurrentAbTagColor(tag));
    return colors;
}

// The selection lives here and not in the chips: chips write to it and follow it, and the submit
// reads it.
class TagState : public ProgressState {
public:
    ObservableList<QString> selected;
};

// The chips of `tags`, each marked while its tag is in `state->selected` and toggling it there.
QWidget* tagChipsBox(const WindowUi* ui, const QStringList& tags, const QList<QColor>& colors, TagState* state) {
    auto chipsBox = new QWidget;
    auto chips = new FlowLayout(chipsBox);
    QPointer<TagState> holder = state;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const QString& tag = tags[i];
        // value(i) yields an invalid colour when the list is shorter than the tags, where
        // operator[] would go out of range.
        auto chip = tagChip(ui, tag, colors.value(i));
        chips->addWidget(chip);
        QPointer<QPushButton> chipGuard = chip;
        // Brings the chip's mark in line with the selection. After a click the chip has already
        // flipped itself, so setChecked finds the same value and emits nothing, and no loop
        // arises.
        observe(state->selected, chip, [chipGuard, tag](const QList<QString>& selected) {
            if (chipGuard) chipGuard->setChecked(selected.contains(tag));
        });
        QObject::connect(chip, &QPushButton::clicked, chip, [holder, tag] {
            if (!holder) return;
            QList<QString> next = holder->selected.value();
            // Removes the tag if present, else appends it: with [a, b] selected, a click on b
            // gives [a] and another gives [a, b] again. Tags therefore stand in the order they
            // were picked, not in the book's order.
            if (!next.removeOne(tag)) next.append(tag);
            holder->selected.set(next);
        });
    }
    return chipsBox;
}

// Everything is taken by value because the coroutine outlives the click handler. The copy of
// `submit` matters most: if it is a lambda coroutine, its captures live in that function object,
// which must exist until the wait ends.
QCoro::Task<> runTagSubmit(std::function<QCoro::Task<>(QStringList)> submit, QStringList selection,
                           DialogClose close) {
    try {
        co_await submit(selection);
    } catch (...) {
        // An exception is logged and goes no further, so the dialog closes after a failure as
        // well.
        qvLog(u"editAbTag: "_qs + currentExceptionLogText());
    }
    close({});
}

// Adds the peers to `name`; toasts the outcome and answers whether it worked.
QCoro::Task<bool> addPeers(QPointer<WindowContext> window, QPointer<AbModel> ab, PeerList peers, QString name) {
    QList<zelqs::Json> maps;
    // Null entries are skipped; the rest go through abPeerJson, which leaves out the password and
    // hash.
    for (const auto& peer : peers)
        if (peer) maps << abPeerJson(*peer);
    // An empty optional means success. A thrown exception is turned into the same kind of text, so
    // both sorts of failure end in one toast.
    std::optional<QString> error;
    try {
        error = co_await ab->addPeersTo(maps, name);
    } catch (...) {
        error = currentExceptionText();
    }
    // The window may have closed during the wait. Without it there is nowhere to toast, and the
    // answer is false even if the peers were added.
    if (!window) co_return false;
    if (error) {
        showErrorToast(window->ui(), *error);
        co_return false;
    }
    showToast(window->ui(), window->ui()->tr(u"Successful"_qs));
    co_return true;
}

class AddState : public ProgressState {
public:
    // The book's own name as the model knows it, not the translated one on show; this is what gets
    // submitted.
    QString chosen;
    QPointer<QComboBox> books;
};

QCoro::Task<> runAdd(QPointer<WindowContext> window, QPointer<AbModel> ab, QPointer<AddState> state,
                     PeerList peers, QString name, DialogClose close) {
    // On failure the dialog stays open with its progress bar hidden again, so the user can pick
    // another book or retry. On success it closes first, and the state is tested because it may be
    // gone by then.
    const bool added = co_await addPeers(window, ab, peers, name);
    if (added) close({});
    if (state) state->setInProgress(false);
}

class SharedPasswordState : public ProgressState {
public:
    // Shared by the password field, which is built on it, and the OK button, which is enabled
    // while it is not empty.
    Observable<QString> password;
};

QCoro::Task<> runSharedPassword(QPointer<WindowContext> window, QPointer<AbModel> ab,
                                QPointer<SharedPasswordState> state, QString abName, QString id, QString password,
                                DialogClose close) {
    // Stays false when the call throws. A false result closes the dialog without a toast; only a
    // true one is announced as successful.
    bool changed = false;
    try {
        changed = co_await ab->changeSharedPassword(abName, id, password);
    } catch (...) {
        qvLog(u"changeSharedPassword: "_qs + currentExceptionLogText());
    }
    if (state) state->setInProgress(false);
    if (window && changed) showToast(window->ui(), window->ui()->tr(u"Successful"_qs));
    close({});
}

} // namespace

void styleAbBookChoice(QComboBox* combo, const WindowUi* ui, bool onCard) {
    const auto& theme = MyTheme::theme(ui->brightness());
    const QColor fill = onCard ? theme.windowBackground : theme.inputFill;
    // The transparent one-pixel border holds the place of the focus border, so the box does not
    // shift when it gains focus. The arrow comes as two image files because a style sheet cannot
    // recolour an image.
    combo->setStyleSheet(u"QComboBox { background: %1; color: %2; border: 1px solid transparent; border-radius: 8px;"
                         " padding: 4px 8px; } QComboBox:focus { border: 1px solid %3; }"
                         " QComboBox::drop-down { border: none; width: 20px; }"
                         " QComboBox::down-arrow { image: url(%4); width: 18px; height: 18px; }"_qs
                             .arg(cssColor(fill), cssColor(theme.text), cssColor(theme.primary),
                                  ui->isDark() ? u":/assets/icons/expand_more_light.svg"_qs
                                               : u":/assets/icons/expand_more.svg"_qs));
}

void styleAbTagChip(QPushButton* chip, const WindowUi* ui, const QString& tag, QColor color, bool selected) {
    const auto& theme = MyTheme::theme(ui->brightness());
    // White on the tag's colour, unless the colour is too light for white to read (lime, yellow).
    const QColor onColor = textColorOn(color);
    // On a selected chip the background takes the tag's colour, so the dot switches to the text
    // colour; otherwise it would vanish into the background. The "Untagged" chip gets no dot.
    if (tag != ab::kUntagged) chip->setIcon(dotIcon(selected ? onColor : color));
    chip->setIconSize(QSize(8, 8));
    chip->setStyleSheet(u"QPushButton { background: %1; color: %2; border: none; border-radius: 4px; padding: 3px 8px; }"_qs
                            .arg(cssColor(selected ? color : theme.windowBackground),
                                 cssColor(selected ? onColor : theme.text)));
}

void setAbTagChipText(QPushButton* chip, const QString& text, int maxWidth) {
    // The chip's padding (8 a side), its dot and the gap after it, and the frame.
    constexpr int kChrome = 2 * 8 + 8 + 6 + 4;
    const QString shown = chip->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, maxWidth - kChrome));
    // A button takes a single & as the mark of a shortcut key, so "R&D" must be set as "R&&D" to
    // read "R&D". Doubling comes after eliding, so the measured width is that of the visible text.
    chip->setText(QString(shown).replace(u'&', u"&&"_qs));
    // The tooltip appears only where the text was cut, while the accessible name below carries the
    // full text in either case.
    chip->setToolTip(shown == text ? QString() : plainToolTip(text));
    chip->setAccessibleName(text);
    chip->setMaximumWidth(maxWidth);
}

// Starts from the peer's full JSON and takes out two keys, so a new field in toJson travels along
// unless it is erased here as well.
zelqs::Json abPeerJson(const Peer& peer) {
    zelqs::Json json = peer.toJson();
    json.erase("password");
    json.erase("hash");
    return json;
}

void editAbTagDialog(WindowContext* context, AbModel& ab, QStringList selectedTags,
                     std::function<QCoro::Task<>(QStringList)> submit) {
    WindowUi* ui = context->ui();
    // Tags and colours are read once, before the dialog opens; later changes to the book do not
    // alter the chips on show.
    const QStringList tags = ab.currentSnapshot().tagNames;
    const QList<QColor> colors = tagColors(ab, tags);
    ui->dialogManager()->showDetached([ui, tags, colors, selectedTags, submit](DialogClose close, QWidget*) -> QWidget* {
        auto state = new TagState;
        // A selected tag that the book does not list has no chip to turn it off, so it remains in
        // the selection and is submitted with the rest.
        state->selected.set(selectedTags);
        QVBoxLayout* layout = nullptr;
        auto body = dialogColumn(layout, kContentWidth, kPartGap);
        QPointer<TagState> holder = state;
        layout->addWidget(tagChipsBox(ui, tags, colors, state));
        state->addProgressTo(layout);
        auto ok = [holder, submit, close] {
            // The flag is not cleared afterwards: runTagSubmit closes the dialog whatever the
            // outcome, and the state goes with it.
            if (!holder || holder->inProgress) return;
            holder->setInProgress(true);
            detach(runTagSubmit(submit, holder->selected.value(), close), u"editAbTag: "_qs);
        };
        return abDialog(ui, dialogTitle(ui, u"Edit Tag"_qs), body, {}, ok, [close] { close({}); },
                        u"editAbTagDialog"_qs, state);
    });
}

QCoro::Task<> addPeersToAbDialog(WindowContext* context, AbModel& ab, int shownPeerTab, PeerList peers) {
    QPointer<WindowContext> window = context;
    QPointer<AbModel> model = &ab;
    const AbSnapshot current = ab.currentSnapshot();
    // With a single, personal book there is nothing to choose, so the peers are added at once,
    // without a dialog.
    if (ab.addressBookCount() == 1 && current.isPersonal()) {
        co_await addPeers(window, model, peers, current.name);
        co_return;
    }
    QStringList books = ab.addressBooksCanWrite();
    QString chosen = ab.currentName.value();
    // On the address-book tab the peers already come from the current book, so that book is not
    // offered as a target.
    if (shownPeerTab == PeerTabModel::kAddressBookTab) books.removeAll(chosen);
    if (books.isEmpty()) {
        qvLog(u"no address book to add peers to, should not happen"_qs);
        co_return;
    }
    // The current book is preselected if it is still on offer, else the first one. With books A, B
    // and C and B current, the address-book tab offers A and C and preselects A; another tab
    // preselects B.
    if (!books.contains(chosen)) chosen = books.first();
    WindowUi* ui = context->ui();
    const auto translated = [ui](const QString& name) {
        return AbModel::translatedName(name, [ui](const QString& text) { return ui->tr(text); });
    };

    ui->dialogManager()->showDetached(
        [window, model, ui, books, chosen, peers, translated](DialogClose close, QWidget*) -> QWidget* {
            auto state = new AddState;
            state->chosen = chosen;
            QVBoxLayout* layout = nullptr;
            auto body = dialogColumn(layout, kContentWidth, kPartGap);
            auto combo = new QComboBox;
            combo->setObjectName(u"abBookChoice"_qs);
            // Editable so the user can type to search; NoInsert keeps the typed text from becoming
            // an entry of its own.
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            styleAbBookChoice(combo, ui);
            // The translated name is shown and the original is kept as item data, so a translated
            // title never reaches the model as a book name.
            for (const auto& book : books)
                combo->addItem(translated(book), book);
            // Matches anywhere in the name, not just at its start: typing "ork" finds "Work".
            combo->completer()->setFilterMode(Qt::MatchContains);
            combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
            combo->setCurrentIndex(int(books.indexOf(chosen)));
            state->books = combo;
            QPointer<AddState> holder = state;
            QObject::connect(combo, &QComboBox::activated, combo, [holder, combo](int index) {
                if (holder && index >= 0) holder->chosen = combo->itemData(index).toString();
            });
            layout->addWidget(combo);
            state->addProgressTo(layout);

            auto ok = [holder, window, model, ui, peers, translated, close] {
                if (!holder || !holder->books || !window || !model || holder->inProgress) return;
                const QString text = holder->books->currentText();
                // The edit line may hold text that was typed but never picked, while `chosen`
                // still names the earlier book. Typing "Wor" with "Work" chosen is therefore
                // rejected here, rather than adding to a book whose name is not on show. Both
                // sides are compared in translated form.
                if (text != translated(holder->chosen)) {
                    showErrorToast(ui, ui->tr(u"illegal address book name: "_qs) + text);
                    return;
                }
                holder->setInProgress(true);
                detach(runAdd(window, model, holder, peers, holder->chosen, close), u"addPeersToAb: "_qs);
            };
            return abDialog(ui, dialogTitle(ui, u"Add to address book"_qs, u"address_book"_qs, MyTheme::theme(ui->brightness()).text), body, {}, ok,
                            [close] { close({}); }, u"addPeersToAbDialog"_qs, state);
        });
}

QCoro::Task<> deleteConfirmDialog(WindowContext* context, std::function<QCoro::Task<>()> submit, QString title,
                                  QStringList details) {
    WindowUi* ui = context->ui();
    auto builder = [ui, submit, title, details](DialogClose close, QWidget*) -> QWidget* {
        auto state = new ProgressState;
        auto header = new QWidget;
        auto row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto icon = new QLabel;
        icon->setPixmap(svgPixmap(u":/assets/icons/delete.svg"_qs, QSize(24, 24), QColor::fromRgba(kDeleteRed),
                                  icon->devicePixelRatioF()));
        row->addWidget(icon);
        auto text = new QLabel;
        text->setObjectName(u"dialogTitle"_qs);
        text->setTextFormat(Qt::PlainText);
        QFont font = text->font();
        font.setPixelSize(21);
        text->setFont(font);
        // Cut to the content width; the tooltip carries the whole title.
        text->setText(QFontMetrics(font).elidedText(title, Qt::ElideRight, kContentWidth));
        text->setToolTip(plainToolTip(title));
        row->addWidget(text, 1);
        // Stays null when there are no details, and the dialog then has no body.
        QLabel* body = nullptr;
        if (!details.isEmpty()) {
            body = new QLabel;
            body->setObjectName(u"deleteConfirmDetails"_qs);
            body->setTextFormat(Qt::PlainText);
            QStringList lines;
            for (const auto& line : details)
                lines << body->fontMetrics().elidedText(line, Qt::ElideRight, kContentWidth);
            body->setText(lines.join(u'\n'));
        }
        QPointer<ProgressState> holder = state;
        auto ok = [holder, submit, close] {
            if (!holder || holder->inProgress) return;
            // Sets the flag alone, as this dialog has no progress bar.
            holder->inProgress = true;
            // The lambda captures nothing and takes its values as parameters. Parameters are
            // copied into the coroutine's frame, but captures would stay in the lambda object, a
            // temporary that is gone at the end of this statement while the coroutine may still be
            // waiting. The detached lambdas for notes and tags follow the same pattern.
            detach(
                [](std::function<QCoro::Task<>()> run, DialogClose done) -> QCoro::Task<> {
                    try {
                        co_await run();
                    } catch (...) {
                        qvLog(u"deleteConfirm: "_qs + currentExceptionLogText());
                    }
                    done({});
                }(submit, close),
                u"deleteConfirm: "_qs);
        };
        return abDialog(ui, header, body, {}, ok, [close] { close({}); }, u"deleteConfirmDialog"_qs, state);
    };
    co_await ui->dialogManager()->show(builder);
}

QCoro::Task<> renameDialog(WindowContext* context, QString oldName, std::function<void(QString)> submit,
                           NameValidator validator, std::function<void()> onCancel) {
    WindowUi* ui = context->ui();
    auto builder = [ui, oldName, submit, validator, onCancel](DialogClose close, QWidget*) -> QWidget* {
        auto state = new ProgressState;
        QVBoxLayout* layout = nullptr;
        auto body = dialogColumn(layout, kContentWidth, kPartGap);
        auto label = new QLabel(ui->tr(u"Name"_qs));
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        auto edit = new QLineEdit(oldName);
        edit->setObjectName(u"renameField"_qs);
        label->setBuddy(edit);
        layout->addWidget(edit);
        auto error = dialogErrorLabel(ui, u"renameError"_qs);
        layout->addWidget(error);
        state->addProgressTo(layout);
        requestFocusSoon(edit, edit, 0);

        QPointer<ProgressState> holder = state;
        QPointer<QLineEdit> editGuard = edit;
        QPointer<QLabel> errorGuard = error;
        auto ok = [holder, editGuard, errorGuard, submit, validator, close] {
            if (!holder || !editGuard) return;
            const QString name = editGuard->text().trimmed();
            if (validator) {
                // The validator sees the text as typed, while submit gets the trimmed name: for "
                // Work " it is given the spaces, and submit receives "Work". A message from it is
                // shown and keeps the dialog open.
                if (const auto message = validator(editGuard->text())) {
                    errorGuard->setText(*message);
                    errorGuard->setVisible(true);
                    return;
                }
            }
            errorGuard->setVisible(false);
            // submit is a plain function and not a coroutine, so the flag is set just for the
            // length of that call.
            holder->setInProgress(true);
            if (submit) submit(name);
            close({});
            holder->setInProgress(false);
        };
        // Runs for the Cancel button and for Escape alike, and calls the caller's function before
        // the dialog closes.
        auto cancel = [onCancel, close] {
            if (onCancel) onCancel();
            close({});
        };
        return abDialog(ui, dialogTitle(ui, u"Rename"_qs, u"edit"_qs, MyTheme::theme(ui->brightness()).text), body, {}, ok, cancel, u"renameDialog"_qs,
                        state);
    };
    co_await ui->dialogManager()->show(builder);
}

void editAbPeerNoteDialog(WindowContext* context, AbModel& ab, QString id) {
    WindowUi* ui = context->ui();
    QPointer<AbModel> model = &ab;
    const QString note = ab.getPeerNote(id);
    ui->dialogManager()->showDetached([ui, model, id, note](DialogClose close, QWidget*) -> QWidget* {
        auto state = new ProgressState;
        QVBoxLayout* layout = nullptr;
        auto body = dialogColumn(layout, kContentWidth, kPartGap);
        auto label = new QLabel(ui->tr(u"Note"_qs));
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        // A stored note longer than the limit is cut on opening, since the handler below acts only
        // on later changes; pressing OK then saves the shortened text.
        auto edit = new QPlainTextEdit(note.left(kMaxNoteLength));
        edit->setObjectName(u"noteField"_qs);
        edit->setStyleSheet(dialogTextAreaStyle(ui));
        // Tab moves on to the next control instead of entering a tab character in the note.
        edit->setTabChangesFocus(true);
        const int line = edit->fontMetrics().lineSpacing();
        // Room for three lines, the document margin above and below, and 4 pixels more. With a
        // line spacing of 17 and a margin of 4 this gives 51 + 8 + 4 = 63.
        edit->setFixedHeight(line * kNoteLines + 2 * int(edit->document()->documentMargin()) + 4);
        // Nothing past the limit is kept, typed or pasted.
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
            const QString text = edit->toPlainText();
            if (text.size() <= kMaxNoteLength) return;
            // setPlainText would emit textChanged again, so signals are blocked while the text is
            // replaced. It also puts the cursor at the start, so the cursor is moved to the end
            // for typing to go on there.
            const QSignalBlocker blocker(edit);
            edit->setPlainText(text.left(kMaxNoteLength));
            edit->moveCursor(QTextCursor::End);
        });
        layout->addWidget(edit);
        state->addProgressTo(layout);
        requestFocusSoon(edit, edit, 0);
        QPointer<ProgressState> holder = state;
        QPointer<QPlainTextEdit> editGuard = edit;
        auto ok = [holder, editGuard, model, id, close] {
            if (!holder || !editGuard || !model || holder->inProgress) return;
            holder->setInProgress(true);
            // The text is read now, at the click, and copied into the coroutine, so the edit field
            // may disappear during the wait.
            detach(
                [](QPointer<AbModel> ab, QString peerId, QString text, DialogClose done) -> QCoro::Task<> {
                    try {
                        if (ab) co_await ab->changeNote(peerId, text);
                    } catch (...) {
                        qvLog(u"changeNote: "_qs + currentExceptionLogText());
                    }
                    done({});
                }(model, id, editGuard->toPlainText(), close),
                u"changeNote: "_qs);
        };
        return abDialog(ui, dialogTitle(ui, u"Edit note"_qs), body, {}, ok, [close] { close({}); },
                        u"editAbPeerNoteDialog"_qs, state);
    });
}

void setSharedAbPasswordDialog(WindowContext* context, AbModel& ab, QString abName, Peer peer) {
    QPointer<WindowContext> window = context;
    QPointer<AbModel> model = &ab;
    WindowUi* ui = context->ui();
    // Decides the title, "Change Password" or "Set shared password", and whether a Remove button
    // is offered.
    const bool hasPassword = !peer.password().isEmpty();
    const bool personal = ab.currentSnapshot().isPersonal();
    ui->dialogManager()->showDetached([window, model, ui, abName, peer, hasPassword,
                                       personal](DialogClose close, QWidget*) -> QWidget* {
        auto state = new SharedPasswordState;
        QVBoxLayout* layout = nullptr;
        auto body = dialogColumn(layout, kContentWidth, kPartGap);
        auto field = new PasswordWidget(ui, state->password, {.autoFocus = true});
        field->setObjectName(u"sharedPasswordField"_qs);
        layout->addWidget(field);
        // A personal book shows no sharing warning.
        if (!personal) layout->addLayout(shareWarning(ui));
        state->addProgressTo(layout);

        QPointer<SharedPasswordState> holder = state;
        // Serves both OK and Remove; an empty password stands for removal.
        auto set = [window, model, holder, abName, id = peer.id, close](const QString& password) {
            if (!holder || !model || holder->inProgress) return;
            holder->setInProgress(true);
            detach(runSharedPassword(window, model, holder, abName, id, password, close),
                   u"changeSharedPassword: "_qs);
        };
        // Enter reaches this handler directly, even while the OK button is disabled, so the empty
        // check is needed here too. Without it, Enter in an empty field would act as Remove.
        auto ok = [holder, set] {
            if (holder && !holder->password.value().isEmpty()) set(holder->password.value());
        };
        QList<QWidget*> extra;
        if (hasPassword) {
            auto remove = dialogButton(ui, u"Remove"_qs, [set] { set(QString()); },
                                       {.icon = QIcon(svgPixmap(u":/assets/icons/delete.svg"_qs, QSize(18, 18),
                                                                QColor(Qt::white))),
                                        .buttonStyle = u"background: %1; color: white;"_qs.arg(kRed)});
            remove->setObjectName(u"removeSharedPassword"_qs);
            extra << remove;
        }
        QPushButton* okButton = nullptr;
        // okButton is filled during this call, so the observer that enables it must be set up
        // afterwards.
        auto dialog = abDialog(
            ui, dialogTitle(ui, hasPassword ? u"Change Password"_qs : u"Set shared password"_qs, u"key"_qs,
                        MyTheme::theme(ui->brightness()).text), body,
            extra, ok, [close] { close({}); }, u"setSharedAbPasswordDialog"_qs, state, &okButton);
        QPointer<QPushButton> okGuard = okButton;
        observe(state->password, okButton, [okGuard](const QString& text) {
            if (okGuard) okGuard->setEnabled(!text.isEmpty());
        });
        return dialog;
    });
}

void existInDialog(WindowContext* context, QString names) {
    WindowUi* ui = context->ui();
    ui->dialogManager()->showDetached([ui, names](DialogClose close, QWidget*) -> QWidget* {
        QVBoxLayout* layout = nullptr;
        auto body = dialogColumn(layout, kContentWidth, kPartGap);
        auto text = new QLabel(names);
        text->setObjectName(u"existInNames"_qs);
        text->setTextFormat(Qt::PlainText); // book names come from the server
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
        const auto done = [close] { close({}); };
        // Built by hand because abDialog adds a Cancel button. Nothing is changed here, so OK,
        // Enter and Escape share one action.
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, u"Exist in"_qs);
        params.content = body;
        params.actions << dialogButton(ui, u"OK"_qs, done);
        params.onSubmit = done;
        params.onCancel = done;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"existInDialog"_qs);
        return dialog;
    });
}

namespace {

class AddIdState : public TagState {
public:
    QPointer<QLabel> error;
    // Ends the progress and shows the text under the ID field. An empty text hides the label, so
    // the same call also clears an earlier error.
    void fail(const QString& text) {
        setInProgress(false);
        if (!error) return;
        error->setText(text);
        error->setVisible(!text.isEmpty());
    }
};

// Puts the label in column 0 and the field in column 1 of the row. Only the field is returned; a
// caller that needs the label must fetch it from the grid.
QLineEdit* formField(QGridLayout* grid, const QString& label, const QString& name, int row) {
    auto text = new QLabel(label);
    text->setTextFormat(Qt::PlainText);
    text->setMinimumWidth(100);
    auto field = new QLineEdit;
    field->setObjectName(name);
    field->setMinimumWidth(200);
    text->setBuddy(field);
    grid->addWidget(text, row, 0);
    grid->addWidget(field, row, 1);
    return field;
}

QCoro::Task<> runAddId(QPointer<AbModel> ab, QPointer<AddIdState> state, QString id, QString alias, QString password,
                       QStringList tags, QString note, DialogClose close) {
    std::optional<QString> error;
    try {
        error = co_await ab->addIdToCurrent(id, alias, password, tags, note);
    } catch (...) {
        error = currentExceptionText();
    }
    // Success closes the dialog. On an error the form stays open with what was typed, and the
    // message appears in it.
    if (!error) {
        close({});
    } else if (state) {
        state->fail(*error);
    }
}

} // namespace

QCoro::Task<> addIdToCurrentAb(WindowContext* context, AbModel& ab) {
    // A full book ends the task before a dialog appears; nothing is shown from here.
    if (ab.isCurrentAbFull()) co_return;
    QPointer<AbModel> model = &ab;
    WindowUi* ui = context->ui();
    const QStringList bookTags = ab.currentAbTags();
    const QList<QColor> colors = tagColors(ab, bookTags);
    // In a personal book the form has neither the password field nor the sharing warning, and the
    // password is submitted as an empty string.
    const bool withPassword = !ab.current().isPersonal();
    auto builder = [ui, model, bookTags, colors, withPassword](DialogClose close, QWidget*) -> QWidget* {
        auto state = new AddIdState;
        QVBoxLayout* layout = nullptr;
        auto body = dialogColumn(layout, kContentWidth, kPartGap);
        auto grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setVerticalSpacing(8);
        grid->setColumnStretch(1, 1);
        auto idField = formField(grid, u"<span style=\"color:%1\">*</span> ID"_qs.arg(kRed), u"abAddIdField"_qs, 0);
        // formField makes its labels plain text, which would show the markup of the red star as
        // characters. Cell (0, 0) holds the label made just above.
        static_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget())->setTextFormat(Qt::RichText); // a fixed text
        idField->setValidator(new IDTextInputFormatter(idField));
        auto error = dialogErrorLabel(ui, u"abAddIdError"_qs);
        // Row 1 belongs to the error, directly under the ID. The row numbers are fixed, so row 3
        // stays unused in a personal book and the note keeps row 4.
        grid->addWidget(error, 1, 1);
        state->error = error;
        auto alias = formField(grid, ui->tr(u"Alias"_qs), u"abAddAliasField"_qs, 2);
        QLineEdit* password = nullptr;
        if (withPassword) {
            password = formField(grid, ui->tr(u"Password"_qs), u"abAddPasswordField"_qs, 3);
            addVisibilityToggle(ui, password);
        }
        auto noteLabel = new QLabel(ui->tr(u"Note"_qs));
        noteLabel->setTextFormat(Qt::PlainText);
        auto note = new QPlainTextEdit;
        note->setObjectName(u"abAddNoteField"_qs);
        note->setStyleSheet(dialogTextAreaStyle(ui));
        note->setTabChangesFocus(true);
        note->setFixedHeight(note->fontMetrics().lineSpacing() * kNoteLines + 12);
        QObject::connect(note, &QPlainTextEdit::textChanged, note, [note] {
            const QString text = note->toPlainText();
            if (text.size() <= kMaxNoteLength) return;
            const QSignalBlocker blocker(note);
            note->setPlainText(text.left(kMaxNoteLength));
            note->moveCursor(QTextCursor::End);
        });
        grid->addWidget(noteLabel, 4, 0, Qt::AlignTop);
        grid->addWidget(note, 4, 1);
        auto count = new QLabel;
        count->setObjectName(u"abAddNoteCount"_qs);
        count->setAlignment(Qt::AlignRight);
        QColor countColour = MyTheme::theme(ui->brightness()).text;
        countColour.setAlphaF(0.6);
        count->setStyleSheet(u"color: %1;"_qs.arg(cssColor(countColour)));
        const auto showCount = [note, count] {
            count->setText(u"%1/%2"_qs.arg(note->toPlainText().size()).arg(kMaxNoteLength));
        };
        showCount();
        // Connected after the handler that cuts the note, and slots run in the order of
        // connection. If a paste brings the note to 310 characters, the first slot cuts it to 300
        // with signals blocked, then this one shows "300/300". In the opposite order the count
        // would stay at "310/300".
        QObject::connect(note, &QPlainTextEdit::textChanged, count, showCount);
        grid->addWidget(count, 5, 1);
        layout->addLayout(grid);
        QPointer<AddIdState> holder = state;
        if (!bookTags.isEmpty()) {
            auto tagsLabel = new QLabel(ui->tr(u"Tags"_qs));
            tagsLabel->setTextFormat(Qt::PlainText);
            layout->addWidget(tagsLabel);
            layout->addWidget(tagChipsBox(ui, bookTags, colors, state));
        }
        if (withPassword) layout->addLayout(shareWarning(ui));
        state->addProgressTo(layout);
        requestFocusSoon(idField, idField, 0);
        // passwordGuard stays null in a personal book, which the submit below allows for.
        QPointer<QLineEdit> idGuard = idField, aliasGuard = alias, passwordGuard = password;
        QPointer<QPlainTextEdit> noteGuard = note;
        auto ok = [holder, model, idGuard, aliasGuard, passwordGuard, noteGuard, withPassword, ui, close] {
            if (!holder || !model || !idGuard || holder->inProgress) return;
            holder->fail(QString());
            const QString id = trimID(idGuard->text());
            // With no ID, OK simply closes the dialog, as Cancel does.
            if (id.isEmpty()) {
                close({});
                return;
            }
            // An ID already in the current book is refused here, before the model is asked to add
            // it, and the form stays open.
            if (model->idContainByCurrent(id)) {
                holder->fail(ui->tr(u"ID already exists"_qs));
                return;
            }
            holder->setInProgress(true);
            detach(runAddId(model, holder, id, aliasGuard->text().trimmed(),
                            withPassword && passwordGuard ? passwordGuard->text() : QString(),
                            holder->selected.value(), noteGuard->toPlainText(), close),
                   u"addIdToCurrent: "_qs);
        };
        return abDialog(ui, dialogTitle(ui, u"Add ID"_qs), body, {}, ok, [close] { close({}); }, u"addIdToCurrentAbDialog"_qs,
                        state);
    };
    co_await ui->dialogManager()->show(builder);
}

QCoro::Task<> abAddTag(WindowContext* context, AbModel& ab) {
    QPointer<AbModel> model = &ab;
    WindowUi* ui = context->ui();
    auto builder = [ui, model](DialogClose close, QWidget*) -> QWidget* {
        auto state = new ProgressState;
        QVBoxLayout* layout = nullptr;
        auto body = dialogColumn(layout, kContentWidth, kPartGap);
        auto hint = new QLabel(ui->tr(u"whitelist_sep"_qs));
        hint->setTextFormat(Qt::PlainText);
        hint->setWordWrap(true);
        layout->addWidget(hint);
        auto field = new QLineEdit;
        field->setObjectName(u"abAddTagField"_qs);
        hint->setBuddy(field);
        layout->addWidget(field);
        state->addProgressTo(layout);
        requestFocusSoon(field, field, 0);
        QPointer<ProgressState> holder = state;
        QPointer<QLineEdit> fieldGuard = field;
        auto ok = [holder, model, fieldGuard, ui, close] {
            if (!holder || !model || !fieldGuard || holder->inProgress) return;
            const QString text = fieldGuard->text().trimmed();
            // Blank input counts as nothing to add and closes the dialog.
            if (text.isEmpty()) {
                close({});
                return;
            }
            // A run of spaces, commas, semicolons or line breaks counts as one separator, and
            // empty parts are dropped: "a, b;;c" gives a, b and c. A tag entered here therefore
            // cannot contain a space. Being static, the pattern is built once.
            static const QRegularExpression separators(u"[\\s,;\\n]+"_qs);
            const QStringList names = text.split(separators, Qt::SkipEmptyParts);
            // The reserved name is tested both as stored and as translated, since either would
            // look like the entry for peers without tags. One match refuses the whole input and
            // leaves the dialog open for correction.
            for (const QString& reserved : {ab::kUntagged, ui->tr(ab::kUntagged)})
                if (names.contains(reserved)) {
                    showErrorToast(ui, u"Tag name cannot be \""_qs + reserved + u'"');
                    return;
                }
            // The dialog does not wait for the model: it closes right after this start, so the
            // progress bar is never switched on here.
            detach([](QPointer<AbModel> ab, QStringList tags) -> QCoro::Task<> {
                if (ab) co_await ab->addTags(tags);
            }(model, names),
                   u"addTags: "_qs);
            close({});
        };
        return abDialog(ui, dialogTitle(ui, u"Add Tag"_qs), body, {}, ok, [close] { close({}); }, u"abAddTagDialog"_qs,
                        state);
    };
    co_await ui->dialogManager()->show(builder);
}
