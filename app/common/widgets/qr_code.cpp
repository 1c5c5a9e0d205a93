/*
 * Encodes a text once in the constructor, through qrencode functions looked up at run time, and
 * paints the stored modules on each repaint. If a function is not found or the encoding fails, the
 * width stays 0 and paintEvent() draws just a white square.
 */
#include "qr_code.h"

#include "utils/on_demand_library.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace {
constexpr int kQuietModules = 2;

// Only the pages that show a code need the encoder.
OnDemandLibrary& qrencode() {
    static OnDemandLibrary library(u"qrencode"_qs, 4);
    return library;
}
} // namespace

QrCode::QrCode(const QString& text, int side, QWidget* parent) : QWidget(parent) {
    setObjectName(u"qrCode"_qs);
    setFixedSize(side, side);
    static const auto encode = qrencode().function<decltype(QRcode_encodeString)>("QRcode_encodeString");
    static const auto release = qrencode().function<decltype(QRcode_free)>("QRcode_free");
    if (!encode || !release) return;
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits, and the unique_ptr hands the
    // result back to QRcode_free.
    const std::unique_ptr<QRcode, decltype(release)> code(encode(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                          release);
    if (!code) return;
    _width = code->width;
    _modules.resize(std::size_t(_width) * std::size_t(_width));
    // The lowest bit of each byte tells dark from light.
    for (std::size_t i = 0; i < _modules.size(); ++i)
        _modules[i] = code->data[i] & 1;
}

void QrCode::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (_width == 0) return;
    // The quiet margin counts on both sides: 21 modules in a 250 pixel square give 250 / 25 = 10
    // pixels each, and the code starts at 20.
    const double module = double(qMin(width(), height())) / (_width + 2 * kQuietModules);
    const double origin = module * kQuietModules;
    for (int y = 0; y < _width; ++y)
        for (int x = 0; x < _width; ++x)
            if (isDark(x, y))
                painter.fillRect(QRectF(origin + x * module, origin + y * module, module, module), Qt::black);
}
