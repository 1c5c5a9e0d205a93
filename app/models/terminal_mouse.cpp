/*
 * Turns a mouse button code and a zero-based cell into the escape sequence a terminal program
 * reads, and tells from the tracking mode whether wheel steps and drags are reported at all.
 */
#include "models/terminal_mouse.h"

namespace {
// A coordinate or code of the character forms: the character 32 + value, or NUL above the limit.
QString coordinateCharacter(int value, int limit) {
    if (value > limit) return QString(QChar(0));
    const char32_t character = char32_t(32 + value);
    return QString::fromUcs4(&character, 1);
}
} // namespace

QString encodeTerminalMouseReport(TerminalMouseEncoding encoding, int code, TerminalPosition cell,
                                  bool release) {
    const int x = cell.column + 1;
    const int y = cell.line + 1;
    // The mask keeps shift, alt and ctrl and drops the motion and wheel bits; 3 then stands for
    // "released": code 18 becomes 19.
    const int button = release ? ((code & 28) | 3) : code;
    switch (encoding) {
    case TerminalMouseEncoding::sgr:
        // Takes `code`, not `button`: the final letter marks the release, so the report still
        // names the button.
        return u"\x1b[<"_qs + QString::number(code) + u';' + QString::number(x) + u';' + QString::number(y) +
               (release ? u'm' : u'M');
    case TerminalMouseEncoding::urxvt:
        return u"\x1b["_qs + QString::number(32 + button) + u';' + QString::number(x) + u';' +
               QString::number(y) + u'M';
    case TerminalMouseEncoding::utf8:
    case TerminalMouseEncoding::defaultMode: {
        // 32 + 223 is 255, the largest single-byte value; 32 + 2015 is 2047, the last code point
        // that fits two UTF-8 bytes.
        const int limit = encoding == TerminalMouseEncoding::utf8 ? 2015 : 223;
        const char32_t codeCharacter = char32_t(32 + button);
        return u"\x1b[M"_qs + QString::fromUcs4(&codeCharacter, 1) + coordinateCharacter(x, limit) +
               coordinateCharacter(y, limit);
    }
    }
    return {};
}

bool terminalMouseReportsWheel(TerminalMouseMode mode) {
    return mode == TerminalMouseMode::normal || mode == TerminalMouseMode::buttonEvent ||
           mode == TerminalMouseMode::anyEvent;
}

// Narrower than the wheel test: normal tracking reports the wheel but no drags.
bool terminalMouseReportsDrag(TerminalMouseMode mode) {
    return mode == TerminalMouseMode::buttonEvent || mode == TerminalMouseMode::anyEvent;
}
