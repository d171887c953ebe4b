/*
 * Decodes BMP, JPEG, PNG, GIF and ICO bytes into a libgd image held by TPicture, and converts or
 * scales that image. loadFromBytes picks a decoder from the leading signature bytes and hands the
 * image, kind and original bytes to assign. The free functions (toBmp, fitPicture, toGif, toPng,
 * toJpg) work on the held image and then call assign or recode. A picture whose kind is Bitmap
 * keeps no bytes and is encoded as BMP only when saveToBytes is called.
 */
#include "util/picture.h"

#include <gd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorvel {
namespace {

// Reads four bytes at `at` as a little-endian unsigned number; the caller must ensure at + 4 <=
// b.size().
uint32_t le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}
// Writes v little-endian into four bytes that must already exist at `at`; the string is not grown.
void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Empty input, or input too long for libgd's int size, gives nullptr without calling the decoder.
gdImagePtr decode(std::string_view b, gdImagePtr (*fn)(int, void*)) {
  if (b.empty() || b.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  return fn(static_cast<int>(b.size()), const_cast<char*>(b.data()));
}

// An ICO entry holds either a PNG file or a BMP without its file header whose height counts the
// colour rows and the transparency mask; a file header is put in front and the height halved.
gdImagePtr decodeIcon(std::string_view b) {
  // Needs the 6-byte ICO header: a reserved word of 0 and a type of 1, then the entry count.
  if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) return nullptr;
  const size_t count = le16(b, 4);
  size_t best = 0, bestArea = 0;
  // Each 16-byte entry follows the header; a width or height byte of 0 counts as 256. The largest
  // area wins, the first on a tie. For example, a 16x16 entry (area 256) loses to a 0x0 entry
  // (area 65536).
  for (size_t i = 0; i < count; ++i) {
    const size_t e = 6 + 16 * i;
    if (e + 16 > b.size()) return nullptr;
    size_t w = static_cast<unsigned char>(b[e]), h = static_cast<unsigned char>(b[e + 1]);
    size_t area = (w ? w : 256) * (h ? h : 256);
    if (area > bestArea) bestArea = area, best = e;
  }
  if (!bestArea) return nullptr;
  // Size and offset are checked without adding them, so a huge offset cannot wrap around. Entries
  // under 40 bytes are rejected, which also covers the BMP info header read below.
  const size_t size = le32(b, best + 8), offset = le32(b, best + 12);
  if (offset > b.size() || size > b.size() - offset || size < 40) return nullptr;
  std::string_view img = b.substr(offset, size);
  if (img.substr(0, 4) == "\x89PNG") return decode(img, gdImageCreateFromPngPtr);
  const uint32_t headerSize = le32(img, 0);
  const uint16_t bits = le16(img, 14);
  uint32_t colours = le32(img, 32);
  // A palette count of 0 at 8 bits or fewer means a full palette. For example, 4 bits gives 16
  // colours, which is 64 bytes.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  if (headerSize < 40 || headerSize > img.size()) return nullptr;
  // Builds a 14-byte file header: "BM", the total size at 2 and the pixel-data offset at 10.
  std::string bmp(14, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp.append(img);
  put32(bmp, 2, static_cast<uint32_t>(bmp.size()));
  // For example, a 40-byte header at 8 bits gives 14 + 40 + 256 * 4 = 1078.
  put32(bmp, 10, 14 + headerSize + colours * 4);
  // The height is at offset 8 of the info header, now shifted by 14. It is halved as a signed
  // value, so 32 becomes 16 and a top-down -32 becomes -16.
  put32(bmp, 14 + 8, static_cast<uint32_t>(static_cast<int32_t>(le32(img, 8)) / 2));
  return decode(bmp, gdImageCreateFromBmpPtr);
}

// Runs a libgd encoder, copies the buffer it returns and frees it.
template <typename Encode>
Bytes encodeImage(Encode encode) {
  // Throws when libgd returns no buffer. On success the buffer is copied into Bytes and freed with
  // gdFree.
  int size = 0;
  void* p = encode(&size);
  if (!p) throw std::runtime_error("Picture cannot be encoded");
  Bytes out(static_cast<const char*>(p), static_cast<size_t>(size));
  gdFree(p);
  return out;
}

// Rounds to nearest using the current rounding mode, which by default sends ties to even.
int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

void TPicture::ImageDeleter::operator()(gdImageStruct* p) const { gdImageDestroy(p); }

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::recode(TPictureKind kind, Bytes encoded) {
  kind_ = kind;
  encoded_ = std::move(encoded);
}

// A null image makes the picture empty: kind None, no bytes, and any previous image released.
void TPicture::assign(gdImageStruct* image, TPictureKind kind, Bytes encoded) {
  image_.reset(image);
  kind_ = image ? kind : TPictureKind::None;
  encoded_ = image ? std::move(encoded) : Bytes();
}

bool TPicture::loadFromBytes(std::string_view b) {
  gdImagePtr im = nullptr;
  TPictureKind kind = TPictureKind::None;
  // The kind is chosen only from the leading bytes; input with no known signature stays None and
  // leaves an empty picture.
  if (b.substr(0, 2) == "BM") {
    im = decode(b, gdImageCreateFromBmpPtr), kind = TPictureKind::Bitmap;
  } else if (b.substr(0, 3) == "\xFF\xD8\xFF") {
    im = decode(b, gdImageCreateFromJpegPtr), kind = TPictureKind::Jpeg;
  } else if (b.substr(0, 4) == "\x89PNG") {
    im = decode(b, gdImageCreateFromPngPtr), kind = TPictureKind::Png;
  } else if (b.substr(0, 4) == "GIF8") {
    im = decode(b, gdImageCreateFromGifPtr), kind = TPictureKind::Gif;
  } else if (b.substr(0, 4) == std::string_view("\0\0\1\0", 4)) {
    im = decodeIcon(b), kind = TPictureKind::Icon;
  }
  // A bitmap is re-encoded on demand; every other kind keeps its bytes.
  assign(im, kind, kind == TPictureKind::Bitmap ? Bytes() : Bytes(b));
  return im != nullptr;
}

bool TPicture::loadFromFile(const std::string& fileName) {
  std::ifstream f(fileName, std::ios::binary);
  if (!f) return false;
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return loadFromBytes(bytes);
}

// Bitmaps are encoded to BMP with compression 0 on every call; other kinds return their stored
// bytes.
Bytes TPicture::saveToBytes() const {
  if (empty()) return {};
  if (kind_ == TPictureKind::Bitmap)
    return encodeImage([&](int* size) { return gdImageBmpPtr(image_.get(), size, 0); });
  return encoded_;
}

int TPicture::width() const { return image_ ? gdImageSX(image_.get()) : 0; }
int TPicture::height() const { return image_ ? gdImageSY(image_.get()) : 0; }

std::string TPicture::mimeType() const {
  switch (kind_) {
    case TPictureKind::Bitmap: return "image/bmp";
    case TPictureKind::Jpeg: return "image/jpeg";
    case TPictureKind::Png: return "image/png";
    case TPictureKind::Gif: return "image/gif";
    case TPictureKind::Icon: return "image/x-icon";
    case TPictureKind::None: break;
  }
  return {};
}

bool toBmp(TPicture& pic) {
  if (pic.kind() == TPictureKind::Bitmap) return true;
  // Draws the image onto a white true-colour canvas of the same size with blending on, so
  // transparent parts become white.
  const int w = pic.empty() ? 200 : pic.width(), h = pic.empty() ? 40 : pic.height();
  gdImagePtr bmp = gdImageCreateTrueColor(w, h);
  if (!bmp) throw std::runtime_error("Picture cannot be created");
  gdImageAlphaBlending(bmp, 1);
  gdImageFilledRectangle(bmp, 0, 0, w - 1, h - 1, gdTrueColor(255, 255, 255));
  if (!pic.empty()) gdImageCopy(bmp, pic.image(), 0, 0, 0, 0, w, h);
  pic.assign(bmp, TPictureKind::Bitmap, {});
  return true;
}

void fitPicture(TPicture& pic, int width, int height, bool proportional, int mode) {
  // Sizes of 0 or less fall back as follows: both missing keeps the original size; without
  // proportional, each missing side keeps its original value.
  if (pic.empty() || pic.width() <= 0 || pic.height() <= 0) return;
  const int W = pic.width(), H = pic.height();
  if (width <= 0 && height <= 0) width = W, height = H;
  if (!proportional) {
    if (width <= 0) width = W;
    if (height <= 0) height = H;
  }
  if (width == W && height == H) return;
  // With mode < 0 it returns when no side would shrink; with mode > 0 it returns when no side
  // would grow. For a 400x200 picture, 800x0 with mode -1 returns unchanged.
  if (mode < 0 && (width >= W || width <= 0) && (height >= H || height <= 0)) return;
  if (mode > 0 && W >= width && H >= height) return;
  if (proportional && width > 0 && height > 0) {
    // Fits inside the box. For 400x200 into 100x100, the ratio 1 is less than 2, so height = 200 /
    // 400 * 100 = 50.
    if (static_cast<double>(width) / height >= static_cast<double>(W) / H)
      width = roundEven(static_cast<double>(W) / H * height);
    else
      height = roundEven(static_cast<double>(H) / W * width);
  }
  // A missing side follows the other one. For 400x200 with width 100, height = 200 / 400 * 100 =
  // 50.
  if (width <= 0) width = roundEven(static_cast<double>(W) / H * height);
  if (height <= 0) height = roundEven(static_cast<double>(H) / W * width);
  if (width <= 0 || height <= 0) return;
  // An icon becomes a same-size bitmap on white before it is resampled.
  if (pic.kind() == TPictureKind::Icon) toBmp(pic);
  gdImagePtr bmp = gdImageCreateTrueColor(width, height);
  if (!bmp) throw std::runtime_error("Picture cannot be created");
  gdImageFilledRectangle(bmp, 0, 0, width - 1, height - 1, gdTrueColor(255, 255, 255));
  gdImageCopyResampled(bmp, pic.image(), 0, 0, 0, 0, width, height, W, H);
  pic.assign(bmp, TPictureKind::Bitmap, {});
}

int toGif(TPicture& pic) {
  if (pic.empty()) return 0;
  // JPEG, GIF and icon images are first flattened onto white; Bitmap and PNG keep their image as
  // it is.
  if (pic.kind() != TPictureKind::Bitmap && pic.kind() != TPictureKind::Png) toBmp(pic);
  Bytes gif = encodeImage([&](int* size) { return gdImageGifPtr(pic.image(), size); });
  // libgd labels plain images GIF87a; 89a is a superset, and only 89a is recognised as a
  // stored picture (fileKind), so the picture is labelled 89a.
  if (gif.compare(0, 6, "GIF87a") == 0) gif[4] = '9';
  pic.recode(TPictureKind::Gif, std::move(gif));
  return 1;
}

int toPng(TPicture& pic) {
  if (pic.empty()) return 0;
  if (pic.kind() != TPictureKind::Bitmap && pic.kind() != TPictureKind::Png) toBmp(pic);
  // Asks libgd to write the alpha channel, so a PNG's transparency is kept.
  gdImageSaveAlpha(pic.image(), 1);
  pic.recode(TPictureKind::Png,
             encodeImage([&](int* size) { return gdImagePngPtr(pic.image(), size); }));
  return 1;
}

int toJpg(TPicture& pic, int quality) {
  if (pic.empty()) return 0;
  if (quality <= 0 || quality > 100) quality = 100;
  // A JPEG at full quality is not compressed again.
  if (pic.kind() == TPictureKind::Jpeg && quality == 100) return 1;
  // Every kind except Bitmap, PNG included, is flattened onto white before encoding.
  if (pic.kind() != TPictureKind::Bitmap) toBmp(pic);
  pic.recode(TPictureKind::Jpeg, encodeImage([&](int* size) {
               return gdImageJpegPtr(pic.image(), size, quality);
             }));
  return 1;
}

}  // namespace quorvel
