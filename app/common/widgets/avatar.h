#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class WebReply;

// Where an avatar text points: a data URL, a web address, or nothing usable.
struct AvatarSource {
    enum class Kind { none, data, web };
    Kind kind = Kind::none;
    QImage image; // decoded for data
    QString url;  // for web
};
AvatarSource parseAvatar(const QString& avatar);
// The picture in an avatar's bytes; a null image when they are none, or when their header declares
// more than Avatar::kMaxPixels (decoding and scaling such a picture would stall the window).
QImage decodeAvatarImage(const QByteArray& bytes);

// The avatar image, size × size, clipped to corners of `borderRadius`; when the image cannot be
// had, the fallback takes its place (or an empty 0 × 0 box without one).
class Avatar : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxDownloadBytes = 4 * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 2048 * 2048;

    Avatar(AvatarSource source, int size, std::optional<int> borderRadius, QWidget* fallback,
           QWidget* parent = nullptr);
    ~Avatar() override;

    bool hasImage() const { return !_image.isNull(); }
    bool showsFallback() const { return _failed; }

signals:
    void loaded(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void download(const QString& url);
    void fail();
    void setImage(const QImage& image);

    int _size;
    int _radius;
    QImage _image;
    QPointer<QWidget> _fallback;
    bool _failed = false;
    std::unique_ptr<WebReply> _download; // goes with the widget, never inside its own handler
};

// The avatar for an avatar text, the fallback when the text is empty or unusable, or nullptr when
// there is no fallback either.
QWidget* buildAvatarWidget(const QString& avatar, int size, std::optional<int> borderRadius = std::nullopt,
                           QWidget* fallback = nullptr);
