#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// An image of `width` x `height` from packed RGBA pixels (8 bits per channel, 4 x width bytes a
// row). The pixels are copied, so the caller may hand its buffer back at once. None (logged) when the
// description does not fit the bytes.
std::optional<QImage> decodeImageFromPixels(const QByteArray& pixels, int width, int height);
