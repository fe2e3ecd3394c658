// TWriteOoWriter: the scene cards as an OpenDocument text (".odt").
#pragma once

#include "scenes/office_writer.h"

namespace kelvane {

// The video's file name as a title, then a bordered table of four cards per row; each card is a
// small table: "Scène n°" + number, the thumbnail, the positions, duration, datecode, timecode,
// title and subtitle. The footer holds the file and credit lines and the page numbers.
class TWriteOoWriter : public TOfficeSceneWriter {
 public:
  explicit TWriteOoWriter(OfficeExportOptions options = {}) : TOfficeSceneWriter(std::move(options)) {}

  static constexpr int kCardsPerRow = 4;

 protected:
  QString NativeSuffix() const override { return QStringLiteral(".odt"); }
  bool WantsThumbnails() const override { return true; }
  bool WriteDocument(const QString& path, QString* errorText) override;

 private:
  QByteArray ContentXml() const;
  QByteArray StylesXml() const;
};

// The name of scene `index`'s picture inside a package ("Pictures/scene0001.png" ...).
QString ScenePictureName(const QString& folder, std::size_t index);

}  // namespace kelvane
