/*
 * Decides what happens when a remote program asks, through OSC 52, to write the local clipboard.
 * The terminal checks the command's form, then the permission, then the selection, and decodes the
 * payload last; the text is then written or handed to the blocked callback. The notice coordinator
 * holds one blocked write at a time for the user to act on: recordBlocked opens or updates the
 * notice, claimCurrentAction locks it, and releaseAction or clear unlocks it.
 */
#include "models/terminal_clipboard.h"

#include "qv_log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringDecoder>

QString terminalClipboardWritePermissionText(TerminalClipboardWritePermission permission) {
    switch (permission) {
    case TerminalClipboardWritePermission::allowed:
        return u"TerminalClipboardWritePermission.allowed"_qs;
    case TerminalClipboardWritePermission::denied:
        return u"TerminalClipboardWritePermission.denied"_qs;
    case TerminalClipboardWritePermission::unconfigured:
        return u"TerminalClipboardWritePermission.unconfigured"_qs;
    }
    return {};
}

TerminalClipboardWritePermission terminalClipboardWritePermission(const QString& option, bool canAsk,
                                                                  bool sessionAllowsClipboard) {
    if (!sessionAllowsClipboard) return TerminalClipboardWritePermission::denied;
    // The match is exact: "y" or any other non-empty text ends in denied, just as "N" does.
    if (option == u"Y"_qs) return TerminalClipboardWritePermission::allowed;
    if (option.isEmpty())
        return canAsk ? TerminalClipboardWritePermission::unconfigured
                      : TerminalClipboardWritePermission::denied;
    return TerminalClipboardWritePermission::denied;
}

std::optional<QString> decodeTerminalClipboardPayload(const QString& base64) {
    // Tested before decoding, so an oversized payload costs no decoding. The limit is 16,777,216
    // bytes in groups of three, rounded up to 5,592,406 groups of four characters, which makes
    // 22,369,624.
    if (base64.size() > kTerminalClipboardBase64Limit) {
        qvLog(u"[QuorvaneTerminal] Rejected oversized OSC 52 payload"_qs);
        return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 keeps a non-ASCII character as a byte that base64 refuses.
    bool ascii = true;
    for (const QChar c : base64)
        ascii = ascii && c.unicode() < 128;
    if (!decoded || !ascii) {
        qvLog(u"[QuorvaneTerminal] Rejected malformed OSC 52 payload"_qs);
        return std::nullopt;
    }
    // Still needed after the length test: without padding, 22,369,624 characters decode to
    // 16,777,218 bytes, two over the limit.
    if (decoded.decoded.size() > kTerminalClipboardByteLimit) {
        qvLog(u"[QuorvaneTerminal] Rejected oversized OSC 52 payload"_qs);
        return std::nullopt;
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Naming QString makes the conversion run here; with auto the decoder returns a lazy object,
    // and hasError() would be asked before any byte was decoded.
    QString text = decoder(decoded.decoded);
    if (decoder.hasError()) {
        qvLog(u"[QuorvaneTerminal] Rejected malformed OSC 52 payload"_qs);
        return std::nullopt;
    }
    return text;
}

bool writeTerminalClipboardPlatform(const QString& text) {
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        qvLog(u"[Terminal] Failed to write clipboard: no clipboard"_qs);
        return false;
    }
    clipboard->setText(text, QClipboard::Clipboard);
    return true;
}

bool completeTerminalClipboardWrite(const std::function<bool()>& permission, const QString& text,
                                    const std::function<void()>& afterWrite) {
    // Asked at the moment of writing, because the answer may have changed since the write was
    // blocked; a missing callback counts as a refusal.
    if (!permission || !permission()) return false;
    if (!writeTerminalClipboardPlatform(text)) return false;
    // Reached after a successful write, so a failed copy does not store consent.
    if (afterWrite) afterWrite();
    return true;
}

QuorvaneTerminal::QuorvaneTerminal(std::function<TerminalClipboardWritePermission()> permission,
                                   std::function<void(const QString&)> blocked,
                                   std::function<void(const QString&)> succeeded, int maxLines,
                                   QObject* parent)
    : TerminalSurface(maxLines, 24, 80, parent), clipboardWritePermission(std::move(permission)),
      onClipboardWriteBlocked(std::move(blocked)), onClipboardWriteSucceeded(std::move(succeeded)) {
    privateOscHandler = [this](const QString& code, const QStringList& arguments) {
        handlePrivateOsc(code, arguments);
    };
}

void QuorvaneTerminal::handlePrivateOsc(const QString& code, const QStringList& arguments) {
    if (code != u"52"_qs) return;
    // The star lets an empty selection through, which is treated below like the clipboard.
    static const QRegularExpression selectionPattern(u"^[cpqs0-7]*$"_qs);
    if (arguments.size() != 2 || !selectionPattern.match(arguments[0]).hasMatch()) {
        qvLog(u"[QuorvaneTerminal] Rejected malformed OSC 52 command"_qs);
        return;
    }
    const QString& selection = arguments[0];
    if (arguments[1] == u"?"_qs) {
        qvLog(u"[QuorvaneTerminal] Rejected OSC 52 clipboard query"_qs);
        return;
    }
    // Asked anew for each command, so a changed option applies to the next write; without a
    // callback writes are denied.
    const auto permission =
        clipboardWritePermission ? clipboardWritePermission() : TerminalClipboardWritePermission::denied;
    if (permission == TerminalClipboardWritePermission::denied) {
        qvLog(u"[QuorvaneTerminal] Rejected unauthorized OSC 52 write"_qs);
        return;
    }
    // An empty selection, "c" and "pc" go on to the clipboard, "pc" with a log line for the part
    // left out; "p" alone stops here.
    if (!selection.isEmpty() && !selection.contains(u'c')) {
        qvLog(u"[QuorvaneTerminal] Ignored unsupported OSC 52 selection"_qs);
        return;
    }
    if (!selection.isEmpty() && selection != QString(selection.size(), u'c'))
        qvLog(u"[QuorvaneTerminal] Ignored unsupported OSC 52 selections"_qs);
    const auto text = decodeTerminalClipboardPayload(arguments[1]);
    if (!text) return;
    if (permission == TerminalClipboardWritePermission::unconfigured) {
        qvLog(u"[QuorvaneTerminal] Blocked OSC 52 write pending consent"_qs);
        if (onClipboardWriteBlocked) onClipboardWriteBlocked(*text);
        return;
    }
    writeClipboard(*text);
}

void QuorvaneTerminal::writeClipboard(const QString& text) {
    // A missing writer is handled like a failing one: the text goes to the blocked callback, so
    // the user can still be offered a copy.
    if (clipboardWriter && clipboardWriter(text)) {
        if (onClipboardWriteSucceeded) onClipboardWriteSucceeded(text);
        return;
    }
    qvLog(u"[QuorvaneTerminal] OSC 52 clipboard write requires interaction"_qs);
    if (onClipboardWriteBlocked) onClipboardWriteBlocked(text);
}

std::optional<TerminalClipboardNoticeRequest> TerminalClipboardNoticeCoordinator::recordBlocked(
    const std::function<bool(const TerminalClipboardSource&)>& permission, const QString& option,
    const TerminalClipboardSource& source, const QString& text) {
    // The source must still be permitted and the option "Y" or empty; with any other option the
    // write is dropped without a notice.
    if (!permission || !permission(source) || (option != u"Y"_qs && !option.isEmpty())) return std::nullopt;
    // The running action works on the current request, which must not be replaced under it.
    if (_visible && _actionInProgress) return std::nullopt;
    // A shown notice keeps its kind while its source and text are replaced: opened with an empty
    // option it goes on asking for permission, even if the next write arrives with "Y".
    const bool ask = _visible && _current ? _current->askPermission : option.isEmpty();
    _current = TerminalClipboardNoticeRequest{source, text, ask};
    if (_visible) {
        emit changed();
        return std::nullopt;
    }
    _visible = true;
    emit changed();
    // Returned for the write that opens the notice; later ones update it through changed(), so the
    // caller does not show a second.
    return _current;
}

std::optional<TerminalClipboardNoticeRequest> TerminalClipboardNoticeCoordinator::claimCurrentAction() {
    // A second click finds the buttons disabled by the first claim and gets none, so an action
    // cannot start twice.
    if (!buttonsEnabled()) return std::nullopt;
    _actionInProgress = true;
    emit changed();
    return _current;
}

void TerminalClipboardNoticeCoordinator::releaseAction() {
    if (!_actionInProgress) return;
    _actionInProgress = false;
    emit changed();
}

bool TerminalClipboardNoticeCoordinator::beginClose() {
    if (!_visible) return false;
    // Marks the closing notice as busy, which disables its buttons and makes recordBlocked drop
    // new writes until clear() or releaseAction().
    _actionInProgress = true;
    emit changed();
    return true;
}

std::optional<TerminalClipboardNoticeRequest>
TerminalClipboardNoticeCoordinator::currentForSource(const TerminalClipboardSource& source) const {
    // Peer, tab key and terminal id must all match, so one tab cannot pick up the write of
    // another.
    if (_current && _current->source == source) return _current;
    return std::nullopt;
}

void TerminalClipboardNoticeCoordinator::clear() {
    _current.reset();
    // With this reset, the next accepted write opens a new notice instead of updating the old one.
    _visible = false;
    _actionInProgress = false;
}
