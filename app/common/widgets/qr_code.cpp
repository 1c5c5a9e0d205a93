#include "qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace {
constexpr int kQuietModules = 2;
} // namespace

QrCode::QrCode(const QString& text, int side, QWidget* parent) : QWidget(parent) {
    setObjectName(u"qrCode"_qs);
    setFixedSize(side, side);
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) return;
    _width = code->width;
    _modules.resize(std::size_t(_width) * std::size_t(_width));
    for (std::size_t i = 0; i < _modules.size(); ++i)
        _modules[i] = code->data[i] & 1;
}

void QrCode::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (_width == 0) return;
    const double module = double(qMin(width(), height())) / (_width + 2 * kQuietModules);
    const double origin = module * kQuietModules;
    for (int y = 0; y < _width; ++y)
        for (int x = 0; x < _width; ++x)
            if (isDark(x, y))
                painter.fillRect(QRectF(origin + x * module, origin + y * module, module, module), Qt::black);
}
