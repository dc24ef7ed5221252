/*
 * Turns a path or an image's alpha into a blurred, tinted bitmap and keeps it under a text key. On
 * a miss, glow() and glowOfImage() each build an 8-bit mask with room around it, blur it with
 * blurAlpha(), tint it with colourise() and pass it to remember(). The glow hash, the list in
 * order of use and the hash of list positions describe the same entries; remember(), forget() and
 * clear() keep them and the byte total in step. blurColour() works apart from the cache, on SSE2
 * lanes where the window allows and plain loops otherwise.
 */
#include "presentation/widgets/common/glow_cache.h"

#include "core/utils/clock.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

GlowCache& GlowCache::instance() {
    static GlowCache c;
    return c;
}

namespace {
void boxPass(uchar* data, int w, int h, int stride, int r, bool horizontal) {
    if (r <= 0) return;
    const int n = horizontal ? w : h, lines = horizontal ? h : w;
    std::vector<int> buf(static_cast<size_t>(n));
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uchar& { return horizontal ? data[line * stride + i] : data[i * stride + line]; };
        // The sum still has to subtract original values up to r pixels behind the one being
        // written, so the line is read from this copy.
        for (int i = 0; i < n; ++i) buf[size_t(i)] = at(i);
        int sum = 0;
        const int win = 2 * r + 1;
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? buf[size_t(i)] : 0;
        for (int i = 0; i < n; ++i) {
            at(i) = uchar(sum / win);
            const int out = i - r, in = i + r + 1;
            if (out >= 0) sum -= buf[size_t(out)];
            if (in < n) sum += buf[size_t(in)];
        }
    }
}
}  // namespace

void GlowCache::blurAlpha(QImage& img, double sigma) {
    if (sigma <= 0.0 || img.isNull()) return;
    // Box widths for three passes whose variance matches sigma^2.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    // Rounding may give 0 for a small sigma (0.5 gives about 0.2), and boxPass() does nothing at
    // 0, so the radius is at least 1.
    const int r = std::max(1, int(std::lround((ideal - 1.0) / 2.0)));
    // bits() detaches an image that shares its pixels, so other copies of it keep theirs. The
    // passes take one byte per pixel, and the format is not checked here.
    uchar* d = img.bits();
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(d, img.width(), img.height(), int(img.bytesPerLine()), r, true);
        boxPass(d, img.width(), img.height(), int(img.bytesPerLine()), r, false);
    }
}

namespace {
// sum / win for every sum a box of win pixels can reach, read instead of four divisions a pixel.
std::vector<uchar> boxMeans(int win) {
    // The largest sum is a window full of 255, hence the one extra entry: for win = 3 the table
    // has 766 entries and the last, for 765, holds 255.
    std::vector<uchar> means(size_t(255 * win + 1));
    for (size_t s = 0; s < means.size(); ++s) means[s] = uchar(int(s) / win);
    return means;
}

// One horizontal box pass over the four channels of premultiplied ARGB32, edges clamped.
void rowBoxPassColour(QRgb* data, int w, int h, int stridePx, int r, const std::vector<uchar>& mean) {
    if (r <= 0 || w <= 0) return;
    std::vector<QRgb> buf(static_cast<size_t>(w));
    for (int line = 0; line < h; ++line) {
        QRgb* row = data + size_t(line) * size_t(stridePx);
        std::copy(row, row + w, buf.begin());
        // With r = 1 the window at pixel 0 reads pixels 0, 0 and 1, so the divisor is right at the
        // ends too.
        auto px = [&](int i) { return buf[size_t(std::clamp(i, 0, w - 1))]; };
        int sa = 0, sr = 0, sg = 0, sb = 0;
        for (int i = -r; i <= r; ++i) {
            const QRgb v = px(i);
            sa += qAlpha(v), sr += qRed(v), sg += qGreen(v), sb += qBlue(v);
        }
        for (int i = 0; i < w; ++i) {
            // The four channels share one window and one table, so a colour that was no larger
            // than its alpha stays so and the pixel remains validly premultiplied.
            row[i] = qRgba(mean[size_t(sr)], mean[size_t(sg)], mean[size_t(sb)], mean[size_t(sa)]);
            const QRgb out = px(i - r), in = px(i + r + 1);
            sa += qAlpha(in) - qAlpha(out), sr += qRed(in) - qRed(out), sg += qGreen(in) - qGreen(out), sb += qBlue(in) - qBlue(out);
        }
    }
}

// The vertical pass, with the same sums and clamped edges as a walk down each column, walks the
// rows instead with a running sum per column: walking a column touches a new cache line at every
// pixel, which made this pass most of a large blur's cost. A row is overwritten once its output is
// known, so the last r + 1 rows are kept as they were for the sums that still subtract them.
void columnBoxPassColour(QRgb* data, int w, int h, int stridePx, int r, const std::vector<uchar>& mean) {
    if (r <= 0 || w <= 0 || h <= 0) return;
    const size_t width = size_t(w);
    auto row = [&](int y) { return data + size_t(y) * size_t(stridePx); };
    // The sums reach back to row y - r, so rows y - r to y need a slot each. With r = 2 there are
    // 3 slots: row 5 takes slot 2 from row 2, and row 3 is the oldest still wanted.
    const int kept = r + 1;
    std::vector<QRgb> ring(size_t(kept) * width);
    auto keptRow = [&](int y) { return ring.data() + size_t(y % kept) * width; };
    std::vector<int> sums(width * 4, 0);
    auto add = [&](const QRgb* src, int sign) {
        int* s = sums.data();
        for (size_t x = 0; x < width; ++x, s += 4) {
            const QRgb v = src[x];
            s[0] += sign * qAlpha(v), s[1] += sign * qRed(v), s[2] += sign * qGreen(v), s[3] += sign * qBlue(v);
        }
    };
    // The sums for row 0 have to be complete before the loop below starts overwriting rows.
    for (int i = -r; i <= r; ++i) add(row(std::clamp(i, 0, h - 1)), 1);
    for (int y = 0; y < h; ++y) {
        QRgb* out = row(y);
        // The copy comes first: the next lines overwrite this row, and both add() calls may read
        // it back from the ring.
        std::copy(out, out + w, keptRow(y));
        const int* s = sums.data();
        for (size_t x = 0; x < width; ++x, s += 4) out[x] = qRgba(mean[size_t(s[1])], mean[size_t(s[2])], mean[size_t(s[3])], mean[size_t(s[0])]);
        // Rows below y are untouched; y itself and the rows above it are read from their copies.
        const int in = std::min(y + r + 1, h - 1);
        // On the last row the clamp makes in equal to y, which has just been overwritten, so the
        // copy is read there.
        add(in > y ? row(in) : keptRow(in), 1);
        // Until y passes r the row leaving is row 0 repeated. Its slot is reused only at y = r +
        // 1, when row 1 is the one to leave.
        add(keptRow(std::max(y - r, 0)), -1);
    }
}
}  // namespace

#if defined(__SSE2__)
namespace {
// The multiplier m with (sum * m) >> 16 == sum / win for every sum a box of win pixels can reach,
// where one exists: the four channels of a pixel, or two pixels' eight, are then averaged at once.
std::optional<quint16> meanMultiplier(int win) {
    // A window of 1 would need 65536, which does not fit 16 bits, and above 257 the sums
    // themselves would not fit a 16-bit lane.
    if (win < 2 || 255 * win > 0xFFFF) return std::nullopt;
    // 65536 / win rounded up: for win = 3 this is 21846, and 765 * 21846 >> 16 gives 255.
    const quint32 m = (0x10000u + quint32(win) - 1) / quint32(win);
    // Rounding up can push a large sum over to the next whole number, so each sum is tried. A
    // single mismatch sends blurColour() to the table loops.
    for (quint32 sum = 0; sum <= quint32(255 * win); ++sum)
        if (((sum * m) >> 16) != sum / quint32(win)) return std::nullopt;
    return quint16(m);
}

// One pixel's channels as four 16-bit lanes; two pixels' as eight.
inline __m128i widenOne(const QRgb* p) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(*p)), _mm_setzero_si128()); }
// Loads 8 bytes, so p must have a second pixel after it; an odd last column goes through
// widenOne() instead.
inline __m128i widenTwo(const QRgb* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
// The high half of each 16-bit product is the shift by 16 that meanMultiplier() tested. Packing
// then leaves the finished bytes at the bottom, 4 for one pixel or 8 for two.
inline __m128i meanOf(__m128i sums, __m128i m) {
    const __m128i means = _mm_mulhi_epu16(sums, m);
    return _mm_packus_epi16(means, means);
}

// The same passes as the ones above, the channels summed side by side in 16-bit lanes.
void rowBoxPassColourLanes(QRgb* data, int w, int h, int stridePx, int r, quint16 multiplier) {
    if (r <= 0 || w <= 0) return;
    const __m128i m = _mm_set1_epi16(short(multiplier));
    std::vector<QRgb> buf(static_cast<size_t>(w));
    for (int line = 0; line < h; ++line) {
        QRgb* row = data + size_t(line) * size_t(stridePx);
        std::copy(row, row + w, buf.begin());
        auto px = [&](int i) { return widenOne(&buf[size_t(std::clamp(i, 0, w - 1))]); };
        __m128i sums = _mm_setzero_si128();
        for (int i = -r; i <= r; ++i) sums = _mm_add_epi16(sums, px(i));
        for (int i = 0; i < w; ++i) {
            row[i] = QRgb(_mm_cvtsi128_si32(meanOf(sums, m)));
            // Lane arithmetic wraps at 65536, so adding before subtracting gives the right sum
            // even if the step between them overflows.
            sums = _mm_sub_epi16(_mm_add_epi16(sums, px(i + r + 1)), px(i - r));
        }
    }
}

// Keeps the ring of original rows as columnBoxPassColour() does, but handles two columns per
// register. A width of 5 makes two pairs and one single column, which has its own sum at the end
// of the vector.
void columnBoxPassColourLanes(QRgb* data, int w, int h, int stridePx, int r, quint16 multiplier) {
    if (r <= 0 || w <= 0 || h <= 0) return;
    const __m128i m = _mm_set1_epi16(short(multiplier));
    const size_t width = size_t(w), pairs = width / 2;
    auto row = [&](int y) { return data + size_t(y) * size_t(stridePx); };
    const int kept = r + 1;
    std::vector<QRgb> ring(size_t(kept) * width);
    auto keptRow = [&](int y) { return ring.data() + size_t(y % kept) * width; };
    struct Lanes {
        __m128i v;
    };
    std::vector<Lanes> sums(pairs + width % 2, Lanes{_mm_setzero_si128()});
    for (int i = -r; i <= r; ++i) {
        const QRgb* src = row(std::clamp(i, 0, h - 1));
        for (size_t p = 0; p < pairs; ++p) sums[p].v = _mm_add_epi16(sums[p].v, widenTwo(src + 2 * p));
        if (width % 2) sums[pairs].v = _mm_add_epi16(sums[pairs].v, widenOne(src + 2 * pairs));
    }
    for (int y = 0; y < h; ++y) {
        QRgb* out = row(y);
        std::copy(out, out + w, keptRow(y));
        // Rows below y are untouched; y itself and the rows above it are read from their copies.
        const int inY = std::min(y + r + 1, h - 1);
        const QRgb* in = inY > y ? row(inY) : keptRow(inY);
        const QRgb* old = keptRow(std::max(y - r, 0));
        for (size_t p = 0; p < pairs; ++p) {
            __m128i& v = sums[p].v;
            // Writes exactly the two pixels of this pair. in and old never point into the row
            // being written, so the update below still reads original values.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * p), meanOf(v, m));
            v = _mm_sub_epi16(_mm_add_epi16(v, widenTwo(in + 2 * p)), widenTwo(old + 2 * p));
        }
        if (width % 2) {
            __m128i& v = sums[pairs].v;
            out[2 * pairs] = QRgb(_mm_cvtsi128_si32(meanOf(v, m)));
            v = _mm_sub_epi16(_mm_add_epi16(v, widenOne(in + 2 * pairs)), widenOne(old + 2 * pairs));
        }
    }
}
}  // namespace
#endif

namespace {
// The radius of each of the three box passes that stand for a Gaussian of sigma.
int colourBoxRadius(double sigma) {
    // A box of width n has variance (n * n - 1) / 12 and three passes add up, so n = sqrt(4 *
    // sigma^2 + 1). For sigma 4 that is about 8.06, the radius rounds from 3.53 to 4 and the
    // window is 9 pixels.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    return std::max(1, int(std::lround((ideal - 1.0) / 2.0)));
}
}  // namespace

// Each pass carries a colour one radius further, so three add up: sigma 4 has radius 4 and reaches
// 12 pixels. It must use the same radius as blurColour() to stay exact.
int GlowCache::colourBlurReach(double sigma) { return sigma <= 0.0 ? 0 : 3 * colourBoxRadius(sigma); }

void GlowCache::blurColour(QImage& img, double sigma) {
    if (sigma <= 0.0 || img.isNull()) return;
    // Replaces the caller's image, so it comes back in this format whatever it had before. The
    // passes read each pixel as one 32-bit value and depend on it.
    if (img.format() != QImage::Format_ARGB32_Premultiplied) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int r = colourBoxRadius(sigma);
    auto* d = reinterpret_cast<QRgb*>(img.bits());
    const int stride = int(img.bytesPerLine() / 4);
#if defined(__SSE2__)
    // The multiplier is accepted only if it matches integer division for all reachable sums, so
    // this path and the table path give the same pixels.
    if (const std::optional<quint16> m = meanMultiplier(2 * r + 1)) {
        for (int pass = 0; pass < 3; ++pass) {
            rowBoxPassColourLanes(d, img.width(), img.height(), stride, r, *m);
            columnBoxPassColourLanes(d, img.width(), img.height(), stride, r, *m);
        }
        return;
    }
#endif
    const std::vector<uchar> mean = boxMeans(2 * r + 1);
    for (int pass = 0; pass < 3; ++pass) {
        rowBoxPassColour(d, img.width(), img.height(), stride, r, mean);
        columnBoxPassColour(d, img.width(), img.height(), stride, r, mean);
    }
}

namespace {
// Multiplies the mask by the colour's own alpha, then premultiplies the channels. Mask 128 with
// colour alpha 128 gives a = 64, and a red of 200 is stored as 50.
QImage colourise(const QImage& alpha, const QColor& color) {
    QImage out(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(alpha.devicePixelRatio());
    const QRgb base = color.rgba();
    const int cr = qRed(base), cg = qGreen(base), cb = qBlue(base), ca = qAlpha(base);
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* src = alpha.constScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x) {
            const int a = src[x] * ca / 255;
            dst[x] = qRgba(cr * a / 255, cg * a / 255, cb * a / 255, a);
        }
    }
    return out;
}
}  // namespace

namespace {
qint64 bytesOf(const GlowCache::Glow& g) { return g.image.sizeInBytes(); }
}  // namespace

void GlowCache::clear() {
    // One step for the whole cache is enough, since holders only compare the count with the one
    // they saw; clearing an empty cache does not disturb them.
    if (!m_entries.isEmpty()) ++m_removals;
    m_entries.clear();
    m_order.clear();
    m_positions.clear();
    m_bytes = 0;
}

// Does nothing for an unknown key. Erasing the list node destroys the key stored in it, so the
// eviction loops pass a copy of it.
void GlowCache::forget(const QString& k) {
    const auto it = m_entries.find(k);
    if (it != m_entries.end()) {
        // The size is read from the entry, so this has to come before the erase.
        m_bytes -= bytesOf(*it);
        m_entries.erase(it);
        ++m_removals;
    }
    if (const auto pos = m_positions.find(k); pos != m_positions.end()) {
        m_order.erase(*pos);
        m_positions.erase(pos);
    }
}

void GlowCache::dropWithPrefix(const QString& prefix) {
    // The keys are gathered first because forget() erases from the hash this loop walks.
    QStringList doomed;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it.key().startsWith(prefix)) doomed.append(it.key());
    for (const QString& k : doomed) forget(k);
}

void GlowCache::dropUnusedFor(qint64 ms) {
    // A negative ms counts as 0. At time 2000 with ms = 500, glows last used at 1500 or earlier
    // go.
    const qint64 before = Clock::instance().monotonicMs() - std::max<qint64>(0, ms);
    // The order is by last use, so the unused ones are all at the front.
    while (!m_order.empty() && m_order.front().atMs <= before) forget(QString(m_order.front().key));
}

void GlowCache::remember(const QString& k, const Glow& g) {
    // Replacing a key must first take off its old bytes and list node, or both would be counted
    // twice.
    forget(k);
    const qint64 cost = bytesOf(g);
    while (!m_order.empty() && (m_entries.size() >= kMaxEntries || m_bytes + cost > kMaxBytes)) forget(QString(m_order.front().key));
    m_entries.insert(k, g);
    m_bytes += cost;
    m_order.push_back({k, Clock::instance().monotonicMs()});
    // List iterators stay valid while other nodes come and go, so a position can be stored and
    // used later without a search.
    m_positions.insert(k, std::prev(m_order.end()));
}

// Counts as a use, so it changes the eviction order. The pointer leads into the hash and holds
// only until the cache next changes; the callers copy the glow at once.
const GlowCache::Glow* GlowCache::lookUp(const QString& k) {
    const auto it = m_entries.constFind(k);
    if (it == m_entries.constEnd()) return nullptr;
    // Used again: to the back of the eviction order.
    if (const auto pos = m_positions.constFind(k); pos != m_positions.constEnd()) {
        // Splicing moves the node itself, so the iterator stored in m_positions still points at
        // it.
        m_order.splice(m_order.end(), m_order, *pos);
        (*pos)->atMs = Clock::instance().monotonicMs();
    }
    return &*it;
}

// The caller's key leads, which is what lets dropWithPrefix() find all colours and sizes of a
// shape. glow() builds its key here too, so a key made ahead of time matches.
QString GlowCache::entryKey(const QString& key, const QColor& color, double sigma, double dpr) {
    return QStringLiteral("%1|%2|%3|%4").arg(key).arg(color.rgba(), 8, 16).arg(sigma).arg(dpr);
}

// Returns a copy, which shares the pixels and stays usable after the cache lets the entry go.
std::optional<GlowCache::Glow> GlowCache::kept(const QString& entry) {
    if (const Glow* g = lookUp(entry)) return *g;
    return std::nullopt;
}

GlowCache::Glow GlowCache::glow(const QString& key, const QPainterPath& path, const QColor& color, double sigma, double dpr) {
    const QString k = entryKey(key, color, sigma, dpr);
    if (const Glow* kept = lookUp(k)) return *kept;
    // Room for the blur to run out, in the path's units: sigma 4 gives 14 on each side.
    const double pad = std::ceil(sigma * 3.0 + 2.0);
    const QRectF box = path.boundingRect().adjusted(-pad, -pad, pad, pad);
    QImage mask(QSize(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr))), QImage::Format_Alpha8);
    // A new QImage has undefined contents, and stray bytes would be blurred into the glow.
    mask.fill(0);
    {
        // The painter lives in its own block so that it has ended before blurAlpha() works on the
        // pixels.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling comes before the translation so that the offset is given in the path's units,
        // not in device pixels.
        p.scale(dpr, dpr);
        p.translate(-box.topLeft());
        p.fillPath(path, Qt::black);
    }
    // The mask is in device pixels, so sigma is scaled to match: 4 at a ratio of 2 blurs with 8.
    blurAlpha(mask, sigma * dpr);
    // Set only after painting, since a painter applies the image's ratio itself and would scale a
    // second time. colourise() passes it on to the result.
    mask.setDevicePixelRatio(dpr);
    Glow g{colourise(mask, color), box.topLeft()};
    remember(k, g);
    return g;
}

// The key holds the image's size and ratio but not its contents, so a caller whose pixels change
// must change the key as well.
GlowCache::Glow GlowCache::glowOfImage(const QString& key, const QImage& source, const QColor& color, double sigma) {
    const double dpr = source.devicePixelRatio();
    const QString k = QStringLiteral("%1|img|%2|%3|%4x%5@%6").arg(key).arg(color.rgba(), 8, 16).arg(sigma).arg(source.width()).arg(source.height()).arg(dpr);
    if (const Glow* kept = lookUp(k)) return *kept;
    // Here the padding is in device pixels: sigma 4 at a ratio of 2 gives 28, and dividing by the
    // ratio below makes the origin -14.
    const int pad = int(std::ceil((sigma * 3.0 + 2.0) * dpr));
    QImage mask(source.size() + QSize(2 * pad, 2 * pad), QImage::Format_Alpha8);
    mask.fill(0);
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* d = mask.scanLine(y + pad) + pad;
        for (int x = 0; x < src.width(); ++x) d[x] = uchar(qAlpha(s[x]));
    }
    blurAlpha(mask, sigma * dpr);
    mask.setDevicePixelRatio(dpr);
    Glow g{colourise(mask, color), QPointF(-pad / dpr, -pad / dpr)};
    remember(k, g);
    return g;
}

void GlowCache::paint(QPainter& p, const QString& key, const QPainterPath& path, const QColor& color, double sigma) {
    if (color.alpha() == 0) return;
    // Without a blur the path is filled directly and the cache is not touched.
    if (sigma <= 0.0) {
        p.fillPath(path, color);
        return;
    }
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The key carries the path's size and position so equal shapes elsewhere share one entry.
    const QRectF b = path.boundingRect();
    // Only the size goes in, because the path is moved to the origin below. Two different outlines
    // of equal size need different keys from the caller.
    const QString k = QStringLiteral("%1|%2x%3").arg(key).arg(b.width()).arg(b.height());
    QPainterPath local = path.translated(-b.topLeft());
    const Glow g = glow(k, local, color, sigma, dpr);
    // The origin is relative to the moved path, so its position is added back: a path at (100, 50)
    // with sigma 4 has its glow drawn from (86, 36).
    p.drawImage(g.origin + b.topLeft(), g.image);
}
