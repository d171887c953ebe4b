/*
 * Tests TPicture and its conversion functions on images that libgd draws and encodes at run time.
 * ICO files are built by hand around those images. The results are checked through kind, width and
 * height, through fileKind on the saved bytes, and by loading the output again.
 */
#include "util/picture.h"

#include <gd.h>
#include <gtest/gtest.h>

#include "util/filekind.h"

namespace quorvel {
namespace {

// A picture of the given size and kind, drawn and encoded with libgd.
Bytes makeImage(int w, int h, const char* kind) {
  // A solid red true-colour image; any kind word other than png, jpg or gif gives BMP.
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  gdImageFilledRectangle(im, 0, 0, w - 1, h - 1, gdTrueColor(200, 30, 30));
  int size = 0;
  void* p = std::string(kind) == "png"   ? gdImagePngPtr(im, &size)
            : std::string(kind) == "jpg" ? gdImageJpegPtr(im, &size, 90)
            : std::string(kind) == "gif" ? gdImageGifPtr(im, &size)
                                         : gdImageBmpPtr(im, &size, 0);
  Bytes b(static_cast<char*>(p), static_cast<size_t>(size));
  gdFree(p);
  gdImageDestroy(im);
  return b;
}

// An ICO file with one entry holding the given image bytes.
Bytes makeIcon(const Bytes& image, int w, int h) {
  // Reserved 0, type 1 and a count of 1. The image starts at offset 22, just after the single
  // 16-byte entry.
  Bytes ico("\0\0\1\0\1\0", 6);
  Bytes entry(16, '\0');
  // The width and height bytes keep only the low 8 bits, so 256 would be written as 0.
  entry[0] = static_cast<char>(w);
  entry[1] = static_cast<char>(h);
  uint32_t size = static_cast<uint32_t>(image.size()), offset = 22;
  for (int i = 0; i < 4; ++i) {
    entry[8 + i] = static_cast<char>(size >> (8 * i));
    entry[12 + i] = static_cast<char>(offset >> (8 * i));
  }
  return ico + entry + image;
}

TEST(Picture, LoadsEveryKindAndReportsItsSize) {
  struct Case {
    const char* kind;
    TPictureKind expect;
  } cases[] = {{"png", TPictureKind::Png},
               {"jpg", TPictureKind::Jpeg},
               {"gif", TPictureKind::Gif},
               {"bmp", TPictureKind::Bitmap}};
  for (const auto& c : cases) {
    TPicture p;
    ASSERT_TRUE(p.loadFromBytes(makeImage(40, 30, c.kind))) << c.kind;
    EXPECT_EQ(p.kind(), c.expect) << c.kind;
    EXPECT_EQ(p.width(), 40);
    EXPECT_EQ(p.height(), 30);
  }
  TPicture bad;
  EXPECT_FALSE(bad.loadFromBytes("not a picture"));
  EXPECT_TRUE(bad.empty());
}

TEST(Picture, LoadsIconsHoldingPngAndBmp) {
  TPicture png;
  ASSERT_TRUE(png.loadFromBytes(makeIcon(makeImage(32, 32, "png"), 32, 32)));
  EXPECT_EQ(png.kind(), TPictureKind::Icon);
  EXPECT_EQ(png.width(), 32);

  // A BMP inside an icon has no file header and counts the mask rows in its height.
  Bytes bmp = makeImage(16, 16, "bmp").substr(14);
  uint32_t doubled = 32;
  for (int i = 0; i < 4; ++i) bmp[8 + i] = static_cast<char>(doubled >> (8 * i));
  TPicture dib;
  ASSERT_TRUE(dib.loadFromBytes(makeIcon(bmp, 16, 16)));
  EXPECT_EQ(dib.width(), 16);
  EXPECT_EQ(dib.height(), 16);
}

// Each case starts from a 400x200 PNG. For example, 300x300 proportional fits to 300x150 because 1
// < 2 makes height = 200 / 400 * 300.
TEST(FitPicture, SizesFollowTheRules) {
  struct Case {
    int w, h;
    bool proportional;
    int mode;
    int expectW, expectH;
  } cases[] = {
      {100, 100, true, 0, 100, 50},   // fitted into the box
      {100, 0, true, 0, 100, 50},     // height follows the width
      {800, 0, true, -1, 400, 200},   // shrinking only: unchanged
      {100, 100, false, 0, 100, 100},  // stretched
      {0, 0, true, 0, 400, 200},      // no size: unchanged
      {200, 50, true, 1, 400, 200},   // enlarging only: unchanged
      {0, 100, false, 0, 400, 100},   // missing width keeps the original
      {300, 300, true, 0, 300, 150},
  };
  for (const auto& c : cases) {
    TPicture p;
    ASSERT_TRUE(p.loadFromBytes(makeImage(400, 200, "png")));
    fitPicture(p, c.w, c.h, c.proportional, c.mode);
    EXPECT_EQ(p.width(), c.expectW) << c.w << "x" << c.h << " mode " << c.mode;
    EXPECT_EQ(p.height(), c.expectH) << c.w << "x" << c.h << " mode " << c.mode;
  }
}

// After scaling, the JPEG kind becomes Bitmap, so saveToBytes encodes a fresh BMP.
TEST(FitPicture, ScaledPictureIsABitmap) {
  TPicture p;
  ASSERT_TRUE(p.loadFromBytes(makeImage(400, 200, "jpg")));
  fitPicture(p, 100, 100, true, 0);
  EXPECT_EQ(p.kind(), TPictureKind::Bitmap);
  EXPECT_EQ(fileKind(p.saveToBytes().substr(0, 12)), "bmp");
}

// Each conversion starts from a BMP and must give bytes that load back at 64x48.
TEST(Conversions, ResultDecodesAsTheNewKind) {
  struct Case {
    int (*convert)(TPicture&);
    const char* word;
  } cases[] = {{toGif, "gif"}, {toPng, "png"}, {[](TPicture& p) { return toJpg(p, 80); }, "jpg"}};
  for (const auto& c : cases) {
    TPicture p;
    ASSERT_TRUE(p.loadFromBytes(makeImage(64, 48, "bmp")));
    EXPECT_EQ(c.convert(p), 1);
    Bytes out = p.saveToBytes();
    EXPECT_EQ(fileKind(out.substr(0, 12)), c.word);
    TPicture back;
    ASSERT_TRUE(back.loadFromBytes(out)) << c.word;
    EXPECT_EQ(back.width(), 64);
    EXPECT_EQ(back.height(), 48);
  }
}

TEST(Conversions, EmptyPictureGivesZero) {
  TPicture p;
  EXPECT_EQ(toGif(p), 0);
  EXPECT_EQ(toPng(p), 0);
  EXPECT_EQ(toJpg(p, 50), 0);
  EXPECT_TRUE(p.empty());
  EXPECT_TRUE(toBmp(p));  // an empty picture becomes a white 200 x 40 bitmap
  EXPECT_EQ(p.width(), 200);
  EXPECT_EQ(p.height(), 40);
}

TEST(Conversions, JpegAtFullQualityIsNotCompressedAgain) {
  Bytes jpg = makeImage(50, 50, "jpg");
  // Qualities 0 and 101 both mean 100, so the loaded JPEG bytes come back unchanged; quality 10
  // forces a re-encode.
  for (int quality : {100, 0, 101}) {
    TPicture p;
    ASSERT_TRUE(p.loadFromBytes(jpg));
    EXPECT_EQ(toJpg(p, quality), 1);
    EXPECT_EQ(p.saveToBytes(), jpg) << quality;
  }
  TPicture p;
  ASSERT_TRUE(p.loadFromBytes(jpg));
  toJpg(p, 10);
  EXPECT_NE(p.saveToBytes(), jpg);
}

}  // namespace
}  // namespace quorvel
