#include "rgb32_pixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "RGB32 words are taken as B, G, R, A bytes");

namespace {

using RowsFn = void (*)(const uchar*, qsizetype, uchar*, qsizetype, int, int, bool);

// The pixels from `x` to the end of a row, one at a time.
void tail(const uchar* in, uchar* out, int x, int width, bool swapRedBlue) {
    for (; x < width; ++x) {
        std::uint32_t pixel; // 0xAABBGGRR with R, G, B, A bytes
        std::memcpy(&pixel, in + x * 4, 4);
        pixel = swapRedBlue ? 0xff000000u | ((pixel & 0xffu) << 16) | (pixel & 0xff00u) | ((pixel >> 16) & 0xffu)
                            : pixel | 0xff000000u;
        std::memcpy(out + x * 4, &pixel, 4);
    }
}

void rowsPortable(const uchar* from, qsizetype fromStride, uchar* to, qsizetype toStride, int width, int height,
                  bool swapRedBlue) {
    for (int row = 0; row < height; ++row) {
        const uchar* in = from + row * fromStride;
        uchar* out = to + row * toStride;
        int x = 0;
#if defined(__x86_64__)
        // Four pixels at a time (the compiler does not vectorise the plain loop at -O2).
        const __m128i green = _mm_set1_epi32(0x0000ff00);
        const __m128i red = _mm_set1_epi32(0x00ff0000);
        const __m128i blue = _mm_set1_epi32(0x000000ff);
        const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
        for (; x + 4 <= width; x += 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
            const __m128i opaque =
                swapRedBlue
                    ? _mm_or_si128(_mm_or_si128(_mm_and_si128(pixels, green),
                                                _mm_and_si128(_mm_slli_epi32(pixels, 16), red)),
                                   _mm_or_si128(_mm_and_si128(_mm_srli_epi32(pixels, 16), blue), alpha))
                    : _mm_or_si128(pixels, alpha);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), opaque);
        }
#endif
        tail(in, out, x, width, swapRedBlue);
    }
}

#if defined(__x86_64__)
// A copy this large (a frame) would only push other data out of the caches: it is written past them.
constexpr qsizetype kStreamBytes = 4 << 20;

// Eight pixels per shuffle: a frame's copy is then about as fast as memcpy of it.
__attribute__((target("avx2"))) void rowsAvx2(const uchar* from, qsizetype fromStride, uchar* to,
                                              qsizetype toStride, int width, int height, bool swapRedBlue) {
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, //
                                          2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u));
    // Streamed stores need 32-byte aligned words: each row starts with single pixels up to there.
    const bool stream = from != to && qsizetype(width) * height * 4 >= kStreamBytes &&
                        (reinterpret_cast<quintptr>(to) & 3) == 0 && (toStride & 3) == 0;
    for (int row = 0; row < height; ++row) {
        const uchar* in = from + row * fromStride;
        uchar* out = to + row * toStride;
        int x = 0;
        if (stream) {
            x = std::min(width, int(((32 - (reinterpret_cast<quintptr>(out) & 31)) & 31) / 4));
            tail(in, out, 0, x, swapRedBlue);
        }
        for (; x + 8 <= width; x += 8) {
            __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x * 4));
            if (swapRedBlue) pixels = _mm256_shuffle_epi8(pixels, swap);
            pixels = _mm256_or_si256(pixels, alpha);
            auto* at = reinterpret_cast<__m256i*>(out + x * 4);
            if (stream) _mm256_stream_si256(at, pixels);
            else _mm256_storeu_si256(at, pixels);
        }
        tail(in, out, x, width, swapRedBlue);
    }
    if (stream) _mm_sfence();
}
#endif

RowsFn pickRows() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return rowsAvx2;
#endif
    return rowsPortable;
}

} // namespace

void toOpaqueRgb32(const uchar* from, qsizetype fromStride, uchar* to, qsizetype toStride, int width, int height,
                   bool swapRedBlue) {
    static const RowsFn rows = pickRows();
    rows(from, fromStride, to, toStride, width, height, swapRedBlue);
}
