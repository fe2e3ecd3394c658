// TWriteWord: the scene cards as a word-processing document (".docx", or ".doc" through the office suite).
#pragma once

#include "scenes/office_writer.h"

namespace kelvane {

// The video's file name as a centred title, then a table of four columns 120 points wide in
// which each scene takes a card of two rows: "Scène n°" + number above, the thumbnail and the
// texts below (scenes 1 to 4 in rows 1 and 2, 5 to 8 in rows 3 and 4 ...). The footer holds the
// file and credit lines. A destination ending in ".doc" asks for the older format, written when
// the office suite is installed.
class TWriteWord : public TOfficeSceneWriter {
 public:
  explicit TWriteWord(OfficeExportOptions options = {}) : TOfficeSceneWriter(std::move(options)) {}

  static constexpr int kCardsPerRow = 4;

 protected:
  QString NativeSuffix() const override { return QStringLiteral(".docx"); }
  std::optional<OfficeConversion> WantedConversion(const QString& destinationPath) const override;
  bool WantsThumbnails() const override { return true; }
  bool WriteDocument(const QString& path, QString* errorText) override;

 private:
  QByteArray DocumentXml() const;
  QByteArray FooterXml() const;
  QByteArray RelationshipsXml() const;
  QByteArray ContentTypesXml() const;
};

}  // namespace kelvane
