// The UI thread's longest stall while an image is pasted, the whole road: the system clipboard, the host
// window's clipboard channel, the application's reader and the thumbnail in the image strip. A 1 ms timer
// pings the UI thread from the paste request until the thumbnail is shown and the thread pool is idle; the
// longest gap between two pings is the stall. Pictures are 3840x2160: a screenshot-like one (flat areas,
// lines of text) and a photo-like one (gradients and noise).
//   build/paste_probe [runs, default 3]     median, over the runs, of each paste's longest gap
//   build/paste_probe --levels              PNG size and encoding time of both pictures per zlib level
// Offscreen unless QT_QPA_PLATFORM says otherwise.
#include "host_window.h"
#include "run_task.h"

#include "screens/conversation/pending_chat_image_strip.h"
#include "shell/chat_image_clipboard.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::runFor;
using testsupport::runUntil;

constexpr QSize pictureSize(3840, 2160);

QImage screenshotLike()
{
    QImage image(pictureSize, QImage::Format_ARGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(0, 0, pictureSize.width(), 80, QColor(40, 44, 52));
    painter.fillRect(0, 80, 640, pictureSize.height() - 80, QColor(230, 232, 236));
    QFont font = painter.font();
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    for (int line = 0; line < 60; ++line) {
        const int y = 130 + line * 33;
        painter.drawText(680, y, QStringLiteral("%1  const QImage picture = reader.read(); // line of a code editor")
                                     .arg(line, 4));
        painter.drawText(40, y, QStringLiteral("file_%1.cpp").arg(line));
    }
    painter.fillRect(2400, 300, 1200, 700, QColor(66, 133, 244));
    painter.end();
    return image;
}

QImage photoLike()
{
    QImage image(pictureSize, QImage::Format_ARGB32);
    QRandomGenerator noise(26);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double u = x / 300.0;
            const double v = y / 250.0;
            const int grain = static_cast<int>(noise.bounded(24)) - 12;
            row[x] = qRgb(std::clamp(static_cast<int>(120 + 80 * std::sin(u + v)) + grain, 0, 255),
                           std::clamp(static_cast<int>(110 + 70 * std::cos(u * 0.7 - v)) + grain, 0, 255),
                           std::clamp(static_cast<int>(90 + 60 * std::sin(v * 1.3)) + grain, 0, 255));
        }
    }
    return image;
}

// Qt's PNG writer takes a compression of 0-100 and hands zlib `compression * 9 / 91`; -1 is libpng's default.
int qtCompressionFor(int zlibLevel)
{
    return zlibLevel < 0 ? -1 : (zlibLevel * 91 + 8) / 9;
}

QByteArray encoded(const QImage &image, const char *format, int zlibLevel = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setCompression(qtCompressionFor(zlibLevel));
    writer.write(image);
    return bytes;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int compressionLevels()
{
    const struct {
        const char *name;
        QImage image;
    } pictures[] = {{"screenshot", screenshotLike()}, {"photo", photoLike()}};
    std::printf("%-10s %5s %10s %9s\n", "picture", "level", "MB", "ms");
    for (const auto &picture : pictures) {
        for (int level : {-1, 0, 1, 2, 3, 4, 6, 9}) {
            std::vector<double> times;
            qsizetype size = 0;
            for (int run = 0; run < 3; ++run) {
                QElapsedTimer clock;
                clock.start();
                size = encoded(picture.image, "PNG", level).size();
                times.push_back(clock.nsecsElapsed() / 1e6);
            }
            std::printf("%-10s %5s %10.2f %9.0f\n", picture.name,
                        level < 0 ? "dflt" : QByteArray::number(level).constData(), size / 1e6, median(times));
        }
    }
    return 0;
}

// The longest gap between two turns of the UI thread's event loop while it runs.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        mPing.setTimerType(Qt::PreciseTimer);
        mPing.setInterval(1);
        connect(&mPing, &QTimer::timeout, this, [this] {
            const qint64 now = mClock.nsecsElapsed();
            mLongest = std::max(mLongest, now - mLast);
            mLast = now;
        });
    }
    void start()
    {
        mLongest = 0;
        mClock.start();
        mLast = 0;
        mPing.start();
    }
    double stopMs()
    {
        mPing.stop();
        return std::max(mLongest, mClock.nsecsElapsed() - mLast) / 1e6;
    }

private:
    QTimer mPing;
    QElapsedTimer mClock;
    qint64 mLast = 0;
    qint64 mLongest = 0;
};

struct Paste {
    const char *name;
    std::function<QMimeData *()> offer;
};

int pasteStalls(int runs)
{
    const QImage screenshot = screenshotLike();
    const QImage photo = photoLike();
    const QByteArray screenshotBmp = encoded(screenshot, "BMP");
    const QByteArray screenshotPng = encoded(screenshot, "PNG");
    const QByteArray photoPng = encoded(photo, "PNG");
    const auto offering = [](const char *type, const QByteArray &bytes) {
        return [type, bytes] {
            auto *mime = new QMimeData;
            mime->setData(QString::fromLatin1(type), bytes);
            return mime;
        };
    };
    const Paste pastes[] = {
        {"4K screenshot, BMP file", offering("image/bmp", screenshotBmp)},
        {"4K screenshot, PNG file", offering("image/png", screenshotPng)},
        {"4K photo, PNG file", offering("image/png", photoPng)},
        {"4K photo, decoded picture",
         [photo] {
             auto *mime = new QMimeData;
             mime->setImageData(photo);
             return mime;
         }},
    };
    std::printf("sizes: screenshot BMP %.1f MB, PNG %.1f MB; photo PNG %.1f MB\n", screenshotBmp.size() / 1e6,
                screenshotPng.size() / 1e6, photoPng.size() / 1e6);

    engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    project.applicationLibraryPath = QStringLiteral(FAKE_APP_LIBRARY);
    HostWindow window(project);
    if (!window.createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(800, 600))) {
        std::fprintf(stderr, "no window: %s\n", qUtf8Printable(window.errorText()));
        return 1;
    }
    ChatImageClipboard reader(window.viewController()->engine()->messenger());
    PendingChatImageStrip strip;
    strip.resize(600, 80);
    strip.show();
    StallProbe probe;

    std::printf("%-28s %12s %12s\n", "paste", "stall ms", "reply ms");
    for (const Paste &paste : pastes) {
        std::vector<double> stalls;
        std::vector<double> replies;
        for (int run = 0; run < runs; ++run) {
            strip.setImages(emptyPendingChatImageList(), false);
            QGuiApplication::clipboard()->setMimeData(paste.offer());
            runFor(200ms);

            QElapsedTimer clock;
            probe.start();
            clock.start();
            const std::optional<ChatClipboardImage> image = testsupport::runTask(reader.readImage());
            replies.push_back(clock.nsecsElapsed() / 1e6);
            if (!image) {
                std::fprintf(stderr, "%s: no image came back\n", paste.name);
                return 1;
            }
            strip.setImages(std::make_shared<const PendingChatImageList>(PendingChatImageList{
                                PendingChatImage{QStringLiteral("clipboard-%1").arg(run), image->bytes,
                                                 image->contentType}}),
                            false);
            // Work handed to the pool comes back to the loop: wait until none is left, then one more turn.
            runUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
            runFor(20ms);
            stalls.push_back(probe.stopMs());
        }
        std::printf("%-28s %12.1f %12.1f\n", paste.name, median(stalls), median(replies));
    }
    QGuiApplication::clipboard()->clear();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--levels") == 0)
        return compressionLevels();
    return pasteStalls(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3);
}
