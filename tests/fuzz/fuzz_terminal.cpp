// The remote program's output on the terminal's two roads: written at once, and queued in pieces
// that the surface feeds in slices over turns of the event loop. Neither may break memory or hang,
// and both must end in the same screen, cursor, title and answers wherever the bytes are cut.
// Written a line at a time, the output must end in
// the same cells, line sizes, scrollback and cursor as written at once.
// Pasting the same bytes must send no control but TAB and CR.
#include "fuzz_input.h"
#include "models/terminal_input.h"
#include "models/terminal_surface.h"

#include <QCoreApplication>

#include <cstdlib>
#include <vector>

namespace {
QString screenOf(const TerminalSurface& surface) {
    QString text;
    for (int line = -surface.scrollbackLines(); line < surface.rows(); ++line)
        text += surface.lineText(line) + u'\n';
    return text;
}

// Each cell's characters, width, colours and attributes, and each line's size, as numbers.
std::vector<std::uint32_t> cellsOf(const TerminalSurface& surface) {
    std::vector<std::uint32_t> values;
    for (int line = -surface.scrollbackLines(); line < surface.rows(); ++line) {
        values.push_back(std::uint32_t(surface.lineSize(line)));
        for (int column = 0; column < surface.columns(); ++column) {
            const auto cell = surface.cell(line, column);
            for (const QChar c : cell.text)
                values.push_back(c.unicode());
            values.insert(values.end(), {0x110000u + std::uint32_t(cell.width), cell.foreground.rgb(),
                                         cell.background.rgb(),
                                         std::uint32_t(cell.bold) | std::uint32_t(cell.underline) << 1 |
                                             std::uint32_t(cell.reverse) << 3});
        }
    }
    return values;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const int rows = 1 + in.byte() % 40;
    const int columns = 1 + in.byte() % 120;
    const auto cutSeed = in.integer<std::uint16_t>();
    // Valid UTF-8, as the terminal model hands the peer's output over (malformed sequences replaced).
    const QByteArray output = QString::fromUtf8(in.rest()).toUtf8();

    TerminalSurface whole(300, rows, columns), sliced(300, rows, columns);
    QString wholeAnswers, slicedAnswers;
    QObject::connect(&whole, &TerminalSurface::output, [&wholeAnswers](const QString& t) { wholeAnswers += t; });
    QObject::connect(&sliced, &TerminalSurface::output, [&slicedAnswers](const QString& t) { slicedAnswers += t; });
    whole.writeBytes(output.constData(), std::size_t(output.size()));
    // Pieces of 1 to 64 bytes, a turn of the event loop after some of them. A piece ends before an
    // ASCII byte, as the surface's own slices do: libvterm 0.1.4 puts a combining mark that starts a
    // write after a glyph in the last column on the next line, which no filter can see coming.
    std::uint32_t state = cutSeed;
    for (qsizetype at = 0; at < output.size();) {
        state = state * 1103515245u + 12345u;
        qsizetype piece = std::min<qsizetype>(1 + (state >> 16) % 64, output.size() - at);
        while (at + piece < output.size() && static_cast<unsigned char>(output[at + piece]) >= 0x80)
            ++piece;
        sliced.queue(output.mid(at, piece));
        at += piece;
        if ((state >> 8) % 4 == 0) QCoreApplication::processEvents();
    }
    while (sliced.queuedBytes() > 0)
        QCoreApplication::processEvents();
    if (screenOf(whole) != screenOf(sliced) || whole.cursor() != sliced.cursor() ||
        whole.title() != sliced.title() || wholeAnswers != slicedAnswers)
        std::abort();

    TerminalSurface lineByLine(300, rows, columns);
    for (qsizetype at = 0; at < output.size();) {
        const qsizetype lineFeed = output.indexOf('\n', at + 1);
        const qsizetype next = lineFeed < 0 ? output.size() : lineFeed;
        lineByLine.writeBytes(output.constData() + at, std::size_t(next - at));
        at = next;
    }
    if (cellsOf(whole) != cellsOf(lineByLine) || whole.cursor() != lineByLine.cursor()) std::abort();

    for (const QChar c : terminalPasteText(QString::fromUtf8(output)))
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\r') || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            std::abort();
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}
