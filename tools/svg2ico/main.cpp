// svg2ico: renders an SVG drawing at several sizes and writes them as one Windows icon file
// whose entries are PNG images (the form Windows has read since Vista, and Qt's ICO reader too),
// or at one size as a PNG file (the desktop's icon theme).
//
//   svg2ico <input.svg> <output.ico> [size...]     sizes in pixels, 1..256; default 16 24 32 48 64 256
//   svg2ico <input.svg> <output.png> <size>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

QByteArray renderPng(QSvgRenderer &svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, size, size));
    painter.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        return {};
    return png;
}

void appendLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// ICONDIR header, one 16-byte ICONDIRENTRY per image, then the images themselves.
QByteArray icoContainer(const std::vector<std::pair<int, QByteArray>> &images)
{
    QByteArray out;
    appendLe16(out, 0); // reserved
    appendLe16(out, 1); // type: icon
    appendLe16(out, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (const auto &[size, png] : images) {
        out.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0)); // no palette
        out.append(char(0)); // reserved
        appendLe16(out, 1);  // colour planes
        appendLe16(out, 32); // bits per pixel
        appendLe32(out, quint32(png.size()));
        appendLe32(out, offset);
        offset += quint32(png.size());
    }
    for (const auto &entry : images)
        out.append(entry.second);
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: svg2ico <input.svg> <output.ico> [size...]\n");
        return 2;
    }
    QSvgRenderer svg{QString::fromLocal8Bit(argv[1])};
    if (!svg.isValid()) {
        std::fprintf(stderr, "svg2ico: cannot read %s\n", argv[1]);
        return 1;
    }

    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 256) {
            std::fprintf(stderr, "svg2ico: bad size %s (1..256)\n", argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }
    const bool png = QByteArray(argv[2]).endsWith(".png");
    if (png && sizes.size() != 1) {
        std::fprintf(stderr, "svg2ico: a PNG file takes exactly one size\n");
        return 2;
    }
    if (sizes.empty())
        sizes = {16, 24, 32, 48, 64, 256};

    std::vector<std::pair<int, QByteArray>> images;
    for (int size : sizes) {
        QByteArray png = renderPng(svg, size);
        if (png.isEmpty()) {
            std::fprintf(stderr, "svg2ico: cannot encode the %d px image\n", size);
            return 1;
        }
        images.emplace_back(size, png);
    }

    QSaveFile out{QString::fromLocal8Bit(argv[2])};
    const QByteArray contents = png ? images.front().second : icoContainer(images);
    if (!out.open(QIODevice::WriteOnly) || out.write(contents) < 0 || !out.commit()) {
        std::fprintf(stderr, "svg2ico: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
