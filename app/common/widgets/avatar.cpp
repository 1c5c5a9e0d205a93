#include "avatar.h"

#include "qv_log.h"
#include "utils/web_library.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

QImage decodeAvatarImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size from the header, before any pixel is decoded: a few bytes can declare millions.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > Avatar::kMaxPixels) {
        qvLog(u"Failed to load avatar: %1 x %2 pixels is no avatar"_qs.arg(size.width()).arg(size.height()));
        return {};
    }
    return reader.read();
}

AvatarSource parseAvatar(const QString& avatar) {
    const QString text = avatar.trimmed();
    AvatarSource source;
    if (text.startsWith(u"data:image/"_qs)) {
        const qsizetype comma = text.indexOf(u',');
        if (comma < 0) return source;
        const auto decoded = QByteArray::fromBase64Encoding(text.mid(comma + 1).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return source;
        const QImage image = decodeAvatarImage(*decoded);
        if (image.isNull()) return source;
        source.kind = AvatarSource::Kind::data;
        source.image = image;
    } else if (text.startsWith(u"http://"_qs) || text.startsWith(u"https://"_qs)) {
        source.kind = AvatarSource::Kind::web;
        source.url = text;
    }
    return source;
}

Avatar::Avatar(AvatarSource source, int size, std::optional<int> borderRadius, QWidget* fallback,
               QWidget* parent)
    : QWidget(parent), _size(size), _radius(borderRadius.value_or(size / 2)), _fallback(fallback) {
    setObjectName(u"avatar"_qs);
    setFixedSize(size, size);
    if (_fallback) {
        auto layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(_fallback);
        _fallback->hide();
    }
    if (source.kind == AvatarSource::Kind::data) {
        setImage(source.image);
        return;
    }
    download(source.url);
}

Avatar::~Avatar() = default;

void Avatar::download(const QString& url) {
    _download =
        sendWebRequest(bundledWebLibrary(), {.url = QUrl(url), .redirects = WebRedirects::noLessSafe});
    if (!_download) {
        qvLog(u"Failed to load avatar: the network library could not be loaded"_qs);
        // A turn later, as a failed download would: whoever waits for `loaded` has connected by then.
        QTimer::singleShot(0, this, [this] { fail(); });
        return;
    }
    WebReply* const reply = _download.get();
    // Counted as the body comes, not on the progress reports, which come a few times a second: a
    // fast server would deliver a body of any size between two of them.
    reply->onData([reply] {
        if (reply->bytesAvailable() > kMaxDownloadBytes) reply->abort();
    });
    reply->onFinished([this, reply] {
        const QImage image =
            reply->hasError() ? QImage() : decodeAvatarImage(reply->read(reply->bytesAvailable()));
        if (image.isNull()) {
            qvLog(u"Failed to load avatar: "_qs +
                  (reply->hasError() ? logText(reply->errorText()) : u"not an image"_qs));
            fail();
        } else {
            setImage(image);
        }
    });
}

void Avatar::setImage(const QImage& image) {
    // Cover the box: the picture's centred square, scaled to it. Scaled whole, a long, thin picture
    // became a long, thin image of millions of pixels, and Qt's smooth scaling read past its buffer.
    const int side = std::min(image.width(), image.height());
    _image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side)
                 .scaled(_size, _size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
    emit loaded(true);
}

void Avatar::fail() {
    _failed = true;
    if (_fallback)
        _fallback->show();
    else
        setFixedSize(0, 0);
    emit loaded(false);
}

void Avatar::paintEvent(QPaintEvent*) {
    if (_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), _radius, _radius);
    painter.setClipPath(clip);
    // Cover the box: centre the scaled image and crop what overflows.
    const QPoint offset((width() - _image.width()) / 2, (height() - _image.height()) / 2);
    painter.drawImage(offset, _image);
}

QWidget* buildAvatarWidget(const QString& avatar, int size, std::optional<int> borderRadius,
                           QWidget* fallback) {
    AvatarSource source = parseAvatar(avatar);
    if (source.kind == AvatarSource::Kind::none) return fallback;
    return new Avatar(std::move(source), size, borderRadius, fallback);
}
