/*
 * Turns a chosen rectangle of a decoded video frame into an opaque RGB32 image of a requested
 * size, sampling the nearest source pixel for each target pixel. convertVideoFrame picks a path by
 * pixel format. Formats other than 4:2:0 YUV and BGR32 go through Qt's whole-frame conversion.
 * BGR32 copies sampled words with alpha forced opaque. Planar and semi-planar 4:2:0 use a
 * fixed-point matrix from matrixOf and row and column tables from sampleIndices. Each row then
 * goes through convertRowUnscaled when the width is not scaled, and through yuvToRgb per pixel
 * otherwise.
 */
#include "video_frame_image.h"

#include <QVideoFrameFormat>

#include <algorithm>
#include <vector>

namespace stage {

namespace {

// Integer YUV → RGB: rgb = (cy·(Y − yOffset) + k·(U|V − 128) + 128) >> 8.
struct YuvMatrix
{
    // Fixed-point factors scaled by 256 (undone by the final >> 8): cy scales luma after yOffset
    // is removed, rv feeds V into red, gu and gv take U and V from green, bu feeds U into blue.
    int cy, yOffset, rv, gu, gv, bu;
};

// Full range uses cy 256, which is a factor of 1 after the shift, with no luma offset; limited
// range stretches luma from yOffset up.
YuvMatrix matrixOf(const QVideoFrameFormat &format)
{
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    // BT.2020 frames reuse the BT.709 coefficients; every other colour space, unknown included,
    // gets the second pair.
    const bool bt709 = format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709
        || format.colorSpace() == QVideoFrameFormat::ColorSpace_BT2020;
    if (bt709)
        return full ? YuvMatrix{256, 0, 403, 48, 120, 475} : YuvMatrix{298, 16, 459, 55, 136, 541};
    return full ? YuvMatrix{256, 0, 359, 88, 183, 454} : YuvMatrix{298, 16, 409, 100, 208, 516};
}

inline uint clampByte(int v)
{
    return uint(std::clamp(v, 0, 255));
}

inline QRgb yuvToRgb(const YuvMatrix &m, int y, int u, int v)
{
    // The +128 rounds the later >> 8 to nearest. Limited range, neutral chroma: Y=16 gives 128 >>
    // 8 = 0, and Y=235 gives (298·219 + 128) >> 8 = 65390 >> 8 = 255.
    const int c = m.cy * (y - m.yOffset) + 128;
    const int d = u - 128;
    const int e = v - 128;
    // Channels overshoot 0–255 for saturated colours, so each is clamped before packing as
    // 0xAARRGGBB with alpha 255.
    return 0xff000000u | (clampByte((c + m.rv * e) >> 8) << 16) | (clampByte((c - m.gu * d - m.gv * e) >> 8) << 8)
        | clampByte((c + m.bu * d) >> 8);
}

// For each target column (or row) the source column (row) it samples.
std::vector<int> sampleIndices(int from, int count, int to)
{
    // Each index is the source pixel nearest the centre of its target cell. from=10, count=4, to=2
    // gives 11 and 13; when to equals count every index is from+i. A non-positive `to` yields an
    // empty table, and qint64 keeps i·count from overflowing.
    std::vector<int> indices(size_t(std::max(to, 0)));
    for (int i = 0; i < to; ++i)
        indices[size_t(i)] = from + int((qint64(i) * count + count / 2) / to);
    return indices;
}

// One row drawn at the video's own width: the chroma terms are spread to one entry per pixel
// first, so that both loops run over contiguous memory and the compiler vectorises them (the
// per-pixel path above samples through index tables, which it cannot). `u` and `v` step by
// `chromaStep` bytes (1 for planar, 2 for interleaved chroma). `x0` is the first source column.
struct RowTerms
{
    // Kept by the caller across rows, so the vectors only grow on the first row and are reused
    // after that.
    std::vector<int> r, g, b;
};

void convertRowUnscaled(const YuvMatrix &m, const uchar *yRow, const uchar *uRow, const uchar *vRow, int chromaStep,
                        int x0, int width, QRgb *out, RowTerms &terms)
{
    // Range of chroma samples that covers luma columns x0 … x0+width−1. With x0=3 and width=4,
    // first=1 and chroma=3, so samples 1–3 cover columns 2–7.
    const int first = x0 / 2;
    const int chroma = (x0 + width + 1) / 2 - first;
    // Two entries per chroma sample, because each sample serves two adjacent luma columns.
    terms.r.resize(size_t(chroma) * 2);
    terms.g.resize(size_t(chroma) * 2);
    terms.b.resize(size_t(chroma) * 2);
    int *__restrict r = terms.r.data();
    int *__restrict g = terms.g.data();
    int *__restrict b = terms.b.data();
    for (int k = 0; k < chroma; ++k) {
        const int d = int(uRow[(first + k) * chromaStep]) - 128;
        const int e = int(vRow[(first + k) * chromaStep]) - 128;
        const int rv = m.rv * e;
        // The green term is stored already negated, so the pixel loop only adds.
        const int gv = -m.gu * d - m.gv * e;
        const int bv = m.bu * d;
        r[2 * k] = r[2 * k + 1] = rv;
        g[2 * k] = g[2 * k + 1] = gv;
        b[2 * k] = b[2 * k + 1] = bv;
    }
    // In the x0=3 example skip is 1, so entries 1–4 line up with columns 3–6.
    const int skip = x0 - first * 2; // 1 when the row starts on an odd column
    const uchar *__restrict ys = yRow + x0;
    quint32 *__restrict o = reinterpret_cast<quint32 *>(out);
    r += skip;
    g += skip;
    b += skip;
    for (int i = 0; i < width; ++i) {
        // The same arithmetic as yuvToRgb, so both paths give the same pixels.
        const int c = m.cy * (int(ys[i]) - m.yOffset) + 128;
        const int rr = std::clamp((c + r[i]) >> 8, 0, 255);
        const int gg = std::clamp((c + g[i]) >> 8, 0, 255);
        const int bb = std::clamp((c + b[i]) >> 8, 0, 255);
        o[i] = 0xff000000u | (quint32(rr) << 16) | (quint32(gg) << 8) | quint32(bb);
    }
}

} // namespace

bool convertVideoFrame(const QVideoFrame &frame, const QRect &source, QSize size, QImage &target)
{
    // An empty source or size would leave nothing to sample.
    if (!frame.isValid() || source.isEmpty() || size.isEmpty())
        return false;
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const bool yuv420 = format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12;
    const bool semiPlanar = format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21;
    const bool bgr32 = format == QVideoFrameFormat::Format_BGRX8888 || format == QVideoFrameFormat::Format_BGRA8888
        || format == QVideoFrameFormat::Format_BGRA8888_Premultiplied;

    // This costs a conversion of the full frame, not just the visible part; FastTransformation
    // keeps nearest-pixel sampling like the other paths.
    if (!yuv420 && !semiPlanar && !bgr32) {
        // Rare formats: Qt converts the whole frame, then the part is cut and scaled.
        const QImage whole = frame.toImage();
        if (whole.isNull())
            return false;
        target = whole.copy(source).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                     .convertToFormat(QImage::Format_RGB32);
        return !target.isNull();
    }

    // Every path past a successful map unmaps before it returns true.
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    // Reallocating only on a change of size or format lets consecutive frames write into one
    // buffer.
    if (target.size() != size || target.format() != QImage::Format_RGB32)
        target = QImage(size, QImage::Format_RGB32);
    // A target still shared with a texture from the previous frame is detached here; once the
    // renderer let go of it, the same buffer is written again.
    const std::vector<int> xs = sampleIndices(source.x(), source.width(), size.width());
    const std::vector<int> ys = sampleIndices(source.y(), source.height(), size.height());

    if (bgr32) {
        const uchar *bits = mapped.bits(0);
        const int stride = mapped.bytesPerLine(0);
        for (int ty = 0; ty < size.height(); ++ty) {
            // Rows and columns both come from the index tables; each pixel is read as one 32-bit
            // word.
            const auto *in = reinterpret_cast<const quint32 *>(bits + qsizetype(ys[size_t(ty)]) * stride);
            auto *out = reinterpret_cast<quint32 *>(target.scanLine(ty));
            for (int tx = 0; tx < size.width(); ++tx)
                out[tx] = in[xs[size_t(tx)]] | 0xff000000u;
        }
        mapped.unmap();
        return true;
    }

    const YuvMatrix m = matrixOf(frame.surfaceFormat());
    // Only the width decides the fast path; the rows still come from ys, so vertical scaling works
    // in both paths.
    const bool unscaledWidth = size.width() == source.width();
    RowTerms terms;
    const uchar *yPlane = mapped.bits(0);
    const int yStride = mapped.bytesPerLine(0);
    if (yuv420) {
        // YV12 stores V as plane 1 and U as plane 2, the reverse of YUV420P.
        const bool swapped = format == QVideoFrameFormat::Format_YV12;
        const uchar *uPlane = mapped.bits(swapped ? 2 : 1);
        const uchar *vPlane = mapped.bits(swapped ? 1 : 2);
        const int uStride = mapped.bytesPerLine(swapped ? 2 : 1);
        const int vStride = mapped.bytesPerLine(swapped ? 1 : 2);
        for (int ty = 0; ty < size.height(); ++ty) {
            const int sy = ys[size_t(ty)];
            const uchar *yRow = yPlane + qsizetype(sy) * yStride;
            // 4:2:0 chroma has one row per two luma rows, and below one column per two luma
            // columns.
            const uchar *uRow = uPlane + qsizetype(sy / 2) * uStride;
            const uchar *vRow = vPlane + qsizetype(sy / 2) * vStride;
            auto *out = reinterpret_cast<QRgb *>(target.scanLine(ty));
            if (unscaledWidth) {
                convertRowUnscaled(m, yRow, uRow, vRow, 1, source.x(), size.width(), out, terms);
                continue;
            }
            for (int tx = 0; tx < size.width(); ++tx) {
                const int sx = xs[size_t(tx)];
                out[tx] = yuvToRgb(m, yRow[sx], uRow[sx / 2], vRow[sx / 2]);
            }
        }
    } else {
        // NV21 interleaves chroma as V,U and NV12 as U,V; the offsets pick the byte inside each
        // pair.
        const bool swapped = format == QVideoFrameFormat::Format_NV21;
        const uchar *uvPlane = mapped.bits(1);
        const int uvStride = mapped.bytesPerLine(1);
        const int uOffset = swapped ? 1 : 0;
        const int vOffset = swapped ? 0 : 1;
        for (int ty = 0; ty < size.height(); ++ty) {
            const int sy = ys[size_t(ty)];
            const uchar *yRow = yPlane + qsizetype(sy) * yStride;
            const uchar *uvRow = uvPlane + qsizetype(sy / 2) * uvStride;
            auto *out = reinterpret_cast<QRgb *>(target.scanLine(ty));
            if (unscaledWidth) {
                convertRowUnscaled(m, yRow, uvRow + uOffset, uvRow + vOffset, 2, source.x(), size.width(), out, terms);
                continue;
            }
            for (int tx = 0; tx < size.width(); ++tx) {
                const int sx = xs[size_t(tx)];
                // (sx/2)·2 is the start of the interleaved pair that covers column sx.
                const uchar *uv = uvRow + (sx / 2) * 2;
                out[tx] = yuvToRgb(m, yRow[sx], uv[uOffset], uv[vOffset]);
            }
        }
    }
    mapped.unmap();
    return true;
}

} // namespace stage
