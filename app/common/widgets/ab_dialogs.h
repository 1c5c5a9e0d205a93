#pragma once

#include "models/peer_model.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AbModel;
class QComboBox;
class QPushButton;
class WindowContext;
class WindowUi;

// The dialogs through which the peer lists edit the account's address books. They either hand the
// user's choice to the caller or call `ab`, the window's address-book model, themselves.

// A form-field check: an error text, or none when the value is fine.
using NameValidator = std::function<std::optional<QString>(const QString& value)>;

// The look of one tag wherever the address books show it: a rounded chip as wide as its name, in the
// tag's colour with white text while selected, else on the window's background; before any name but
// "Untagged" a dot of the tag's colour (white while selected).
void styleAbTagChip(QPushButton* chip, const WindowUi* ui, const QString& tag, QColor color, bool selected);
// A chip's name as plain text (no "&" shortcut), cut with "…" so that the chip stays within
// `maxWidth` and one long tag cannot push the others away; the whole name goes to its tooltip.
void setAbTagChipText(QPushButton* chip, const QString& text, int maxWidth);
// The look of a drop-down of books, drawn like the dialogs' text fields.
// On a card (`onCard`) the box takes the window's background, like the tag chips beside it: the
// input fill is the card's own colour there and the box would not show.
void styleAbBookChoice(QComboBox* combo, const WindowUi* ui, bool onCard = false);

// Picks tags of the current book; `submit` gets the selection and is awaited before closing.
void editAbTagDialog(WindowContext* context, AbModel& ab, QStringList selectedTags,
                     std::function<QCoro::Task<>(QStringList)> submit);
// Adds peers (without their passwords) to a writable book; `shownPeerTab` is the peer tab on show.
QCoro::Task<> addPeersToAbDialog(WindowContext* context, AbModel& ab, int shownPeerTab, PeerList peers);
// Asks before a deletion titled `title` (already translated), with `details` (shown as plain text,
// one line each, elided) under the title; `submit` is awaited before closing.
QCoro::Task<> deleteConfirmDialog(WindowContext* context, std::function<QCoro::Task<>()> submit, QString title,
                                  QStringList details = {});
// A new name (trimmed) for a tag or an alias.
QCoro::Task<> renameDialog(WindowContext* context, QString oldName, std::function<void(QString)> submit,
                           NameValidator validator = {}, std::function<void()> onCancel = {});
// Edits a peer's note in the current book.
void editAbPeerNoteDialog(WindowContext* context, AbModel& ab, QString id);
// Sets, changes or removes the password a shared book keeps for a peer.
void setSharedAbPasswordDialog(WindowContext* context, AbModel& ab, QString abName, Peer peer);
// Names the books that hold a peer (`names`, joined by ", " when the menu was built); OK closes it.
void existInDialog(WindowContext* context, QString names);

// Adds one peer to the current book (unless the book is full): ID, alias, note, the book's tags,
// and for a shared book a password.
QCoro::Task<> addIdToCurrentAb(WindowContext* context, AbModel& ab);
// Adds tags, separated by blanks, commas or semicolons, to the current book.
QCoro::Task<> abAddTag(WindowContext* context, AbModel& ab);

// The JSON map of a peer as it is added to a book: without "password" and "hash".
zelqs::Json abPeerJson(const Peer& peer);
