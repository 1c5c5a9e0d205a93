#pragma once

#include "platform_export.h"

#include <QtGlobal>

// Rows of 4-byte pixels to the opaque 0xffRRGGBB words of QImage::Format_RGB32 (a little-endian
// machine's B, G, R, A bytes), alpha set to 255 whatever it was: the peer's picture is opaque.
// `from` holds R, G, B, A bytes when `swapRedBlue`, B, G, R, A bytes otherwise. In place when
// `from` is `to`.
KESTRUNE_PLATFORM_EXPORT void toOpaqueRgb32(const uchar* from, qsizetype fromStride, uchar* to, qsizetype toStride,
                                            int width, int height, bool swapRedBlue);
