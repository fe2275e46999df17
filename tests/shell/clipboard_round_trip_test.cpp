// The whole road of a pasted image: the offscreen system clipboard, the host window's channel handler and
// the application's reader on the engine's messenger.
#include "shell/chat_image_clipboard.h"

#include "host_window.h"

#include "run_task.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Three kinds of alpha in six pixels: 255 at (0, 0), 0 at (2, 1) and 128 in the other four, so a
// lost or altered alpha channel shows in the comparison.
QImage picture()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 128));
    image.setPixel(0, 0, qRgba(200, 0, 0, 255));
    image.setPixel(2, 1, qRgba(0, 0, 0, 0));
    return image;
}

QByteArray bmpFileOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

class ClipboardRoundTripTest : public ::testing::Test {
protected:
    // The window comes first, since the reader needs the messenger of the engine it hosts. A
    // failed assertion returns at once, so the reader is not built on a window that was not
    // created.
    void SetUp() override
    {
        engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
        project.applicationLibraryPath = QStringLiteral(FAKE_APP_LIBRARY);
        window = std::make_unique<HostWindow>(project);
        ASSERT_TRUE(window->createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(800, 600)))
            << window->errorText().toStdString();
        reader = std::make_unique<ChatImageClipboard>(window->viewController()->engine()->messenger());
    }

    // The clipboard belongs to the whole process, so what a test put there would otherwise still
    // be there for the next one.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // Declared before the reader so that it is destroyed after it: the reader uses a messenger
    // from this window's engine.
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<ChatImageClipboard> reader;
};

TEST_F(ClipboardRoundTripTest, ImagesArriveAsPngAndTextAsNothing)
{
    // Going through RGB32 drops the alpha, and coming back sets it to 255: a pixel of (10, 20, 30,
    // 128) is expected as (10, 20, 30, 255) from the bitmap.
    const QImage opaque = picture().convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
    struct Case {
        const char *name;
        std::function<void(QClipboard *)> put;
        std::optional<QImage> expected;
    };
    const Case cases[] = {
        {"a picture keeps its alpha", [](QClipboard *clipboard) { clipboard->setImage(picture()); }, picture()},
        {"a bitmap file is converted",
         [](QClipboard *clipboard) {
             // The clipboard takes ownership in setMimeData, so this is not deleted here.
             auto *mime = new QMimeData;
             mime->setData(QStringLiteral("image/bmp"), bmpFileOf(picture()));
             clipboard->setMimeData(mime);
         },
         opaque},
        {"text only", [](QClipboard *clipboard) { clipboard->setText(QStringLiteral("不是图片")); }, std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.put(QGuiApplication::clipboard());

        const std::optional<ChatClipboardImage> image = testsupport::runTask(reader->readImage());
        if (!testCase.expected) {
            EXPECT_FALSE(image.has_value());
            continue;
        }
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->contentType, QStringLiteral("image/png"));
        EXPECT_TRUE(image->bytes.startsWith("\x89PNG\r\n\x1A\n"));
        // Brought to the format of the expected pictures, because QImage does not compare images
        // of different formats as equal.
        const QImage decoded = QImage::fromData(image->bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(decoded, *testCase.expected);
    }
}

} // namespace
