// Avatar texts of the account server: a data URL whose image bytes are decoded here, drawn as the
// avatar draws them. The first byte picks the form: the rest as the image bytes of a data URL (so
// the fuzzer mutates the image itself), or the rest as the whole avatar text.
#include "common/widgets/avatar.h"
#include "qv_log.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    setQvLogSink({}); // quiet
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString text = data[0] & 1 ? QString::fromUtf8(rest)
                                     : u"data:image/png;base64,"_qs + QString::fromLatin1(rest.toBase64());
    AvatarSource source = parseAvatar(text);
    if (source.kind != AvatarSource::Kind::data) return 0; // a web address is never fetched here
    std::unique_ptr<QWidget> avatar(buildAvatarWidget(text, 1 + data[0] % 64, data[0] % 7));
    if (!avatar) return 0;
    QImage canvas(avatar->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    avatar->render(&canvas);
    return 0;
}
