/*
 * Checks how a clipboard image becomes PNG bytes, first in readClipboardImage alone, then through
 * the method handler on a messenger, then in a whole HostWindow. The path is the same throughout:
 * open the source, read the formats, close it, and only then convert a bitmap, off the UI thread
 * where the handler is involved. The fakes enforce that order while they run, by noting failures
 * inside their own methods, and the tests compare counters and decoded pixels afterwards. A gated
 * transcoder holds a conversion open so that a window can be destroyed in the middle of it. The
 * last group, left out on Windows, reads the real Qt clipboard.
 */
#include "clipboard_channel.h"
#include "clipboard_method_handler.h"
#include "dib_bitmap.h"
#include "dib_fixtures.h"
#include "host_window.h"
#include "png_pixels.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include "engine_test_support.h"
#include "run_task.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A clipboard with chosen contents that counts opens and closes and checks that nothing is read while closed.
class FakeClipboardSource : public ClipboardSource {
public:
    // Counts the attempt even when it fails, so a test can tell a failed open from one that wasn't
    // tried. A failed open leaves isOpen false, and a close after it would be reported.
    bool open() override
    {
        ++openAttempts;
        if (openFails)
            return false;
        EXPECT_FALSE(isOpen) << "opened twice";
        isOpen = true;
        return true;
    }
    void close() override
    {
        EXPECT_TRUE(isOpen) << "closed while not open";
        isOpen = false;
        ++closes;
    }
    // Notes the format before looking it up, so reads holds what was asked for, in order, whether
    // or not it was there. A missing format reads as empty bytes, just like one that is present
    // but empty.
    ClipboardData readFormat(ClipboardFormat format) override
    {
        EXPECT_TRUE(isOpen) << "read while closed";
        reads.push_back(format);
        const auto found = formats.find(format);
        return found == formats.end() ? Bytes() : found->second;
    }

    bool openFails = false;
    std::map<ClipboardFormat, Bytes> formats;
    bool isOpen = false;
    int openAttempts = 0;
    int closes = 0;
    std::vector<ClipboardFormat> reads;
};

// The real transcoder, watched: counts its calls and checks that the clipboard is no longer held by then.
class WatchingTranscoder : public ImageTranscoder {
public:
    // Keeps only a reference, so the clipboard must outlive the transcoder.
    explicit WatchingTranscoder(const FakeClipboardSource &clipboard) : mClipboard(clipboard) { }

    std::optional<Bytes> transcodeToPng(std::span<const std::uint8_t> fileBytes) override
    {
        ++calls;
        // Lets the handler test show that the conversion ran on another thread than the caller's.
        lastThread = std::this_thread::get_id();
        EXPECT_FALSE(mClipboard.isOpen) << "converted while the clipboard was held";
        return mReal->transcodeToPng(fileBytes);
    }

    // Read once the answer is in: the conversion's end happens before it.
    int calls = 0;
    std::thread::id lastThread;

private:
    const FakeClipboardSource &mClipboard;
    std::unique_ptr<ImageTranscoder> mReal = createPlatformImageTranscoder();
};

// Starts with the eight-byte PNG signature but holds no picture, so it can only come through if it
// is passed on untouched. The zeros at the end would be lost if the data were handled as
// zero-terminated text.
const Bytes kPngBlock = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 'n', 'o', 't',
                         ' ',  'd', 'e', 'c', 'o',  'd',  'e',  'd',  0,   0};

// Sixteen pixel bytes are just right for 2 x 2 pixels of 32 bits, so the compression value alone
// makes this bitmap unusable.
Bytes undecodableDib()
{
    DibFixture fixture;
    fixture.compression = 77; // no such compression
    fixture.pixels.assign(16, 0x11);
    return fixture.bytes();
}

Bytes coreHeaderDib()
{
    Bytes bitmap = solidDib(0xFF0000);
    // Byte 0 is the low byte of the little-endian header size, so 40 becomes 12 while the other
    // bytes remain those of a good bitmap.
    bitmap[0] = 12;
    return bitmap;
}

TEST(ReadClipboardImageTest, FormatOrderFallbacksAndOneCloseForEveryOpen)
{
    using F = ClipboardFormat;
    struct Case {
        const char *name;
        std::map<F, Bytes> formats;
        // Without PNG data both bitmaps are read, even when the first turns out fine: conversion
        // waits until the clipboard is closed, and by then the fallback could no longer be
        // fetched.
        std::vector<F> expectedReads;
        std::optional<QColor> expectedColour; // of the converted bitmap
        bool expectPngBlock = false; // the "PNG" data answered unchanged
    };
    const Case cases[] = {
        {"PNG is preferred over the bitmaps and passed on unchanged",
         {{F::png, kPngBlock}, {F::dibV5, solidDib(0xFF0000)}, {F::dib, solidDib(0x0000FF)}},
         {F::png},
         {},
         true},
        {"an empty PNG block falls back to the version 5 bitmap",
         {{F::png, {}}, {F::dibV5, solidDib(0xFF0000)}, {F::dib, solidDib(0x0000FF)}},
         {F::png, F::dibV5, F::dib},
         QColor(Qt::red)},
        {"a refused version 5 header falls back to the plain bitmap",
         {{F::dibV5, coreHeaderDib()}, {F::dib, solidDib(0x0000FF)}},
         {F::png, F::dibV5, F::dib},
         QColor(Qt::blue)},
        {"an undecodable version 5 bitmap falls back to the plain bitmap",
         {{F::dibV5, undecodableDib()}, {F::dib, solidDib(0x0000FF)}},
         {F::png, F::dibV5, F::dib},
         QColor(Qt::blue)},
        {"only the plain bitmap", {{F::dib, solidDib(0x00FF00)}}, {F::png, F::dibV5, F::dib}, QColor(Qt::green)},
        {"no usable bitmap: no image",
         {{F::dibV5, undecodableDib()}, {F::dib, coreHeaderDib()}},
         {F::png, F::dibV5, F::dib},
         {}},
        {"empty clipboard: no image", {}, {F::png, F::dibV5, F::dib}, {}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeClipboardSource clipboard;
        clipboard.formats = testCase.formats;
        WatchingTranscoder transcoder(clipboard);

        const ClipboardReadResult result = readClipboardImage(clipboard, transcoder);

        // Finding no image is not a failure: ok stays true and only image is empty. Just a failed
        // open makes ok false, as the next test shows.
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(clipboard.reads, testCase.expectedReads);
        EXPECT_EQ(clipboard.openAttempts, 1);
        EXPECT_EQ(clipboard.closes, 1);
        EXPECT_FALSE(clipboard.isOpen);
        if (testCase.expectPngBlock) {
            // Must stop the test here, because the lines below look inside the optional.
            ASSERT_TRUE(result.image.has_value());
            EXPECT_EQ(result.image->bytes, kPngBlock);
            EXPECT_EQ(result.image->contentType, "image/png");
            EXPECT_EQ(transcoder.calls, 0);
        } else if (testCase.expectedColour) {
            ASSERT_TRUE(result.image.has_value());
            EXPECT_EQ(result.image->contentType, "image/png");
            const QImage decoded = decodePng(result.image->bytes);
            ASSERT_EQ(decoded.size(), QSize(2, 2));
            // solidDib stores 0 in the fourth byte of each pixel, yet the result has to be opaque:
            // 0xFF0000 must come out as 0xFFFF0000, not as a fully transparent red.
            EXPECT_EQ(pixelsOf(decoded), std::vector<QRgb>(4, testCase.expectedColour->rgba()));
        } else {
            EXPECT_FALSE(result.image.has_value());
        }
    }
}

TEST(ReadClipboardImageTest, OpenFailureReadsNothingAndClosesNothing)
{
    FakeClipboardSource clipboard;
    clipboard.openFails = true;
    clipboard.formats = {{ClipboardFormat::png, kPngBlock}};
    WatchingTranscoder transcoder(clipboard);

    const ClipboardReadResult result = readClipboardImage(clipboard, transcoder);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.image.has_value());
    EXPECT_EQ(result.error, "Failed to open the Windows clipboard");
    // PNG data was there to be read, so the empty list shows that the failed open ended the work,
    // not a lack of content.
    EXPECT_TRUE(clipboard.reads.empty());
    EXPECT_EQ(clipboard.closes, 0);
}

// The pixels of the PNG in an image answer; none when the answer is not {"bytes": PNG, "contentType": "image/png"}.
std::vector<QRgb> pixelsOfImageReply(const engine::MethodReply &reply)
{
    // Any mismatch gives an empty list. The callers expect four pixels, so a wrong reply fails
    // their comparison instead of crashing here.
    const auto *map = reply.isSuccess() ? reply.value.getIf<engine::EncodableMap>() : nullptr;
    if (!map || !map->contains("bytes") || !map->contains("contentType")
        || map->at("contentType") != engine::EncodableValue("image/png"))
        return {};
    const auto *png = map->at("bytes").getIf<engine::EncodableBytes>();
    return png ? pixelsOf(decodePng(*png)) : std::vector<QRgb>();
}

// The handler on a real messenger, called the way the application calls it.
class ClipboardHandlerTest : public ::testing::Test {
protected:
    ClipboardHandlerTest()
    {
        host.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResult result) {
            handler.handle(call, std::move(result));
        });
    }

    engine::MethodReply call(const std::string &method, engine::EncodableValue arguments = {})
    {
        std::optional<engine::MethodReply> reply;
        app.invokeMethod(method, std::move(arguments), [&](const engine::MethodReply &received) { reply = received; });
        EXPECT_TRUE(testsupport::runUntil([&] { return reply.has_value(); }));
        // The fallback is an error that no test here expects, so a lost reply can't pass for a
        // real answer.
        return reply.value_or(engine::MethodReply::error("test", "no reply"));
    }

    // The order of these members matters: the transcoder and the handler are built from those
    // above them, and the channels and the messenger are destroyed before the handler that their
    // callback uses.
    FakeClipboardSource clipboard;
    // Shared with the handler, so the test can still read the counters while the handler uses it.
    std::shared_ptr<WatchingTranscoder> transcoder = std::make_shared<WatchingTranscoder>(clipboard);
    ClipboardMethodHandler handler{clipboard, transcoder};
    engine::BinaryMessenger messenger;
    engine::MethodChannel host{&messenger, kClipboardChannel};
    // The name is spelled out instead of taken from kClipboardChannel, so a change to the constant
    // alone shows up as unanswered calls.
    engine::MethodChannel app{&messenger, "maltrove/clipboard"};
};

TEST_F(ClipboardHandlerTest, AnswersEveryOutcome)
{
    clipboard.formats = {{ClipboardFormat::png, kPngBlock}};
    EXPECT_EQ(call("readImage", engine::EncodableMap{{"ignored", 1}}),
              engine::MethodReply::success(engine::EncodableMap{{"bytes", kPngBlock}, {"contentType", "image/png"}}));

    clipboard.formats = {{ClipboardFormat::dib, solidDib(0x00FF00)}};
    EXPECT_EQ(pixelsOfImageReply(call("readImage")), std::vector<QRgb>(4, QColor(Qt::green).rgba()));
    // One conversion for two calls: the PNG answer above didn't need any.
    EXPECT_EQ(transcoder->calls, 1);
    EXPECT_NE(transcoder->lastThread, std::this_thread::get_id()) << "converted on the UI thread";

    clipboard.formats.clear();
    // An empty clipboard is a success holding null, so the application can tell it from the read
    // error below.
    EXPECT_EQ(call("readImage"), engine::MethodReply::success(nullptr));

    clipboard.openFails = true;
    EXPECT_EQ(call("readImage"),
              engine::MethodReply::error("clipboard_read_failed", "Failed to open the Windows clipboard", nullptr));
    // Four calls but three closes: the PNG, the bitmap and the empty clipboard were each opened
    // and closed once, and the failed open adds none.
    EXPECT_EQ(clipboard.closes, 3);
}

TEST_F(ClipboardHandlerTest, OtherMethodNamesAreNotImplementedAndLeaveTheClipboardAlone)
{
    clipboard.formats = {{ClipboardFormat::png, kPngBlock}};
    // The name has to match exactly: other case, a space on either side, a mere beginning and an
    // empty name are all turned down before the clipboard is opened.
    for (const char *method : {"ReadImage", "readimage", "READIMAGE", "readImage ", " readImage", "read", ""}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(call(method).isNotImplemented());
    }
    EXPECT_EQ(clipboard.openAttempts, 0);
}

TEST(HostWindowClipboardTest, TheWindowAnswersOnTheEnginesMessenger)
{
    auto ownedClipboard = std::make_unique<FakeClipboardSource>();
    // The window takes ownership below, so this pointer is good only as long as the window lives.
    FakeClipboardSource *clipboard = ownedClipboard.get();
    clipboard->formats = {{ClipboardFormat::dib, solidDib(0xFF0000)}};
    engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    project.applicationLibraryPath = QStringLiteral(FAKE_APP_LIBRARY);
    HostWindow window(project, createPlatformTitleBarTheme(), std::move(ownedClipboard),
                      createPlatformImageTranscoder());
    ASSERT_TRUE(window.createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(800, 600)))
        << window.errorText().toStdString();

    engine::BinaryMessenger *messenger = window.viewController()->engine()->messenger();
    // createTopLevel has to have installed the handler by the time it returns; otherwise the call
    // below would have no one to answer it.
    ASSERT_TRUE(messenger->hasHandler("maltrove/clipboard"));
    engine::MethodChannel app(messenger, "maltrove/clipboard");
    std::optional<engine::MethodReply> reply;
    app.invokeMethod("readImage", {}, [&](const engine::MethodReply &received) { reply = received; });
    ASSERT_TRUE(testsupport::runUntil([&] { return reply.has_value(); }));

    EXPECT_EQ(pixelsOfImageReply(*reply), std::vector<QRgb>(4, QColor(Qt::red).rgba()));
    EXPECT_EQ(clipboard->closes, 1);
}

// Holds every conversion until released; tells when one started and when the transcoder was destroyed.
struct ConversionGate {
    // Atomic because the converting thread writes these flags while the test's thread reads them.
    std::atomic<bool> started = false;
    std::atomic<bool> transcoderDestroyed = false;
    std::promise<void> release;
    // Must stay below release, since its initializer takes the future from that promise.
    std::shared_future<void> released = release.get_future().share();
};

class GatedTranscoder : public ImageTranscoder {
public:
    explicit GatedTranscoder(std::shared_ptr<ConversionGate> gate) : mGate(std::move(gate)) { }
    // The gate is shared with the test, so the flag can still be read after the transcoder is
    // gone.
    ~GatedTranscoder() override { mGate->transcoderDestroyed = true; }

    std::optional<Bytes> transcodeToPng(std::span<const std::uint8_t> fileBytes) override
    {
        // Set before the wait, so a test that sees it knows the conversion is under way and can't
        // finish until the gate is released.
        mGate->started = true;
        mGate->released.wait();
        return mReal->transcodeToPng(fileBytes);
    }

private:
    std::shared_ptr<ConversionGate> mGate;
    std::unique_ptr<ImageTranscoder> mReal = createPlatformImageTranscoder();
};

TEST(HostWindowClipboardTest, AWindowClosedWhileAnImageConvertsLeavesNothingBehind)
{
    auto gate = std::make_shared<ConversionGate>();
    auto clipboard = std::make_unique<FakeClipboardSource>();
    clipboard->formats = {{ClipboardFormat::dib, solidDib(0xFF0000)}};
    engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    project.applicationLibraryPath = QStringLiteral(FAKE_APP_LIBRARY);
    auto window = std::make_unique<HostWindow>(project, createPlatformTitleBarTheme(), std::move(clipboard),
                                               std::make_unique<GatedTranscoder>(gate));
    ASSERT_TRUE(window->createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(800, 600)))
        << window->errorText().toStdString();

    engine::MethodChannel app(window->viewController()->engine()->messenger(), "maltrove/clipboard");
    bool answered = false;
    app.invokeMethod("readImage", {}, [&](const engine::MethodReply &) { answered = true; });
    // Without this wait the window could close before the conversion began, and the test would
    // show nothing.
    ASSERT_TRUE(testsupport::runUntil([&] { return gate->started.load(); }));

    // Destroys the window while the conversion is blocked in transcodeToPng. That call still needs
    // the transcoder's members after the wait, so the transcoder has to be kept alive by something
    // other than the window.
    window.reset();
    EXPECT_FALSE(gate->transcoderDestroyed) << "the running conversion lost its transcoder";
    // Must come before waitForDone, which would otherwise wait forever for a conversion that is
    // itself waiting for the gate.
    gate->release.set_value();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(gate->transcoderDestroyed) << "the transcoder outlived the conversion";
    // Whatever the conversion's end posted to this thread is handled now: no answer may come of it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

#ifndef _WIN32
// The Qt clipboard as the channel reads it: each form is what another program would find. (Windows reads
// the system clipboard itself; tests/windows covers that.)
class QtClipboardSourceTest : public ::testing::Test {
protected:
    // The clipboard belongs to the whole process, so whatever a test leaves there would be found
    // by the next one.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    static QImage picture()
    {
        // This format keeps colours unmultiplied by alpha, so 10, 20, 30 at alpha 128 is stored
        // exactly and can be compared without rounding.
        QImage image(3, 2, QImage::Format_ARGB32);
        image.fill(QColor(10, 20, 30, 128));
        // One opaque pixel in a corner of the half-transparent fill makes flipped rows or a lost
        // alpha channel visible.
        image.setPixel(0, 0, qRgba(200, 0, 0, 255));
        return image;
    }

    // Declared before the source that is created with it, so it is destroyed after the source.
    QWidget owner;
    std::unique_ptr<ClipboardSource> source = createPlatformClipboardSource(owner);
    std::unique_ptr<ImageTranscoder> transcoder = createPlatformImageTranscoder();
};

TEST_F(QtClipboardSourceTest, PngDataIsTakenAsItIs)
{
    // Not deleted here: setMimeData hands it over to the clipboard.
    auto *mime = new QMimeData;
    mime->setData(
        QStringLiteral("image/png"),
        QByteArray(reinterpret_cast<const char *>(kPngBlock.data()), static_cast<qsizetype>(kPngBlock.size())));
    QGuiApplication::clipboard()->setMimeData(mime);

    const ClipboardReadResult result = readClipboardImage(*source, *transcoder);
    ASSERT_TRUE(result.ok);
    ASSERT_TRUE(result.image.has_value());
    EXPECT_EQ(result.image->bytes, kPngBlock);
}

TEST_F(QtClipboardSourceTest, BitmapDataLosesItsFileHeader)
{
    const Bytes dib = solidDib(0x0000FF);
    // Adds the 14-byte file header that the source has to take off again, so the bytes read back
    // must equal dib.
    const Bytes bmpFile = wrapDibAsBmpFile(dib).value();
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/bmp"),
                  QByteArray(reinterpret_cast<const char *>(bmpFile.data()), static_cast<qsizetype>(bmpFile.size())));
    QGuiApplication::clipboard()->setMimeData(mime);

    ASSERT_TRUE(source->open());
    EXPECT_TRUE(source->readFormat(ClipboardFormat::png).isEmpty());
    // The same bitmap is answered for both formats, whatever its header version; here it has the
    // plain 40-byte header.
    EXPECT_EQ(source->readFormat(ClipboardFormat::dibV5).takeBytes(), dib);
    EXPECT_EQ(source->readFormat(ClipboardFormat::dib).takeBytes(), dib);
    source->close();
}

TEST_F(QtClipboardSourceTest, ADecodedPictureIsOfferedAsPngWithAlphaAndAsBitmap)
{
    QGuiApplication::clipboard()->setImage(picture());

    ASSERT_TRUE(source->open());
    // Both answers are held past close and past the change of clipboard below, to show that they
    // don't depend on what the clipboard contains by then.
    ClipboardData png = source->readFormat(ClipboardFormat::png);
    ClipboardData bitmap = source->readFormat(ClipboardFormat::dib);
    source->close();
    // Encoded only when taken, after the clipboard moved on: the picture was kept, not the clipboard's data.
    QGuiApplication::clipboard()->setText(QStringLiteral("后来复制的文字"));
    const std::optional<ClipboardImage> fromBitmap = convertDibToPng(std::move(bitmap).takeBytes(), *transcoder);

    EXPECT_EQ(pixelsOf(decodePng(std::move(png).takeBytes())), pixelsOf(picture()));
    // Qt writes bitmaps without alpha: the colours survive, the transparency does not.
    ASSERT_TRUE(fromBitmap.has_value());
    // Expected pixels with alpha forced to 255: the fill 0x800A141E becomes 0xFF0A141E, its colour
    // unchanged.
    std::vector<QRgb> opaquePicture;
    for (QRgb pixel : pixelsOf(picture()))
        opaquePicture.push_back(pixel | 0xFF000000u);
    EXPECT_EQ(pixelsOf(decodePng(fromBitmap->bytes)), opaquePicture);
}

#endif

} // namespace
