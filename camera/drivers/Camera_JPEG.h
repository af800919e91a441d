#pragma once

#include <string>

class Camera;
class ImageRecord;

// The thumbnail sizes a camera family's JPEG thumbnails may have. Both
// decode to 80 x 60 pixels.
enum class JpegThumbnailSizes {
  only160x120,  // Kodak DC240/DC280: decoded at half size
  also80x60,    // "Project 'O'": 160 x 120 at half size, 80 x 60 as it is
};

// Decodes the JPEG thumbnail file at path into the record's thumbnail, the
// 80 x 60 picture upright in the middle of the 96 x 72 bitmap (the margins
// keep what they held), and asks the views to repaint it. Logs through the
// driver. Returns 0 for a picture that is refused or cannot be decoded, 1
// otherwise (also when the file cannot be opened: nothing is drawn then).
int decodeJpegThumbnail(Camera& driver, const std::string& path, ImageRecord& record,
                        JpegThumbnailSizes sizes);
