#pragma once
// TPicture: a holder of one graphic (bitmap, JPEG, PNG, GIF or icon) with its width and height,
// on libgd. It keeps the encoded bytes of the graphic it holds, so a picture that is not
// converted goes out exactly as it came in.
#include <memory>
#include <string>
#include <string_view>

#include "util/variant.h"

struct gdImageStruct;

namespace quorvel {

enum class TPictureKind { None, Bitmap, Jpeg, Png, Gif, Icon };

class TPicture {
 public:
  TPicture();
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // Decodes BMP, JPEG, PNG, GIF or ICO (holding PNG or BMP images) bytes. False, and an empty
  // picture, when the bytes are none of these.
  bool loadFromBytes(std::string_view bytes);
  bool loadFromFile(const std::string& fileName);
  // The graphic encoded in its own kind (BMP for a bitmap); empty for an empty picture.
  Bytes saveToBytes() const;

  bool empty() const { return kind_ == TPictureKind::None; }
  TPictureKind kind() const { return kind_; }
  int width() const;
  int height() const;
  // The MIME type of the held kind ("image/png" ...), empty for an empty picture.
  std::string mimeType() const;

  // Takes a decoded image (ownership passes) as a graphic of the given kind with its bytes.
  void assign(gdImageStruct* image, TPictureKind kind, Bytes encoded);
  // Keeps the decoded image, which the new bytes encode as another kind.
  void recode(TPictureKind kind, Bytes encoded);
  gdImageStruct* image() const { return image_.get(); }

 private:
  struct ImageDeleter {
    void operator()(gdImageStruct* p) const;
  };
  std::unique_ptr<gdImageStruct, ImageDeleter> image_;
  TPictureKind kind_ = TPictureKind::None;
  Bytes encoded_;  // empty for a bitmap, which is encoded on demand
};

// Scales the picture to width x height as a 24-bit bitmap; proportional keeps the aspect ratio
// within the box; mode < 0 only shrinks, mode > 0 only enlarges. Sizes of 0 or less follow the
// other side. Leaves the picture unchanged when there is nothing to do.
void fitPicture(TPicture& pic, int width, int height, bool proportional, int mode);
// Conversions: 0 for an empty picture, else 1 and the picture holds the new kind.
int toGif(TPicture& pic);
int toPng(TPicture& pic);
int toJpg(TPicture& pic, int quality);  // quality outside 1..100 means 100
bool toBmp(TPicture& pic);              // an empty picture becomes a white 200 x 40 bitmap

}  // namespace quorvel
