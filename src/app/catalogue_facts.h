// The facts of a video record the catalogue's conditions test.
#pragma once

#include "list/video_record.h"
#include "scenes/name_templates.h"

namespace kelvane {

inline bool IsDv(const TaviFichier& r) { return r.isDv(); }
inline bool IsType1(const TaviFichier& r) { return r.dvType() == 1; }
inline bool IsType2(const TaviFichier& r) { return r.dvType() == 2; }
inline bool HasCodecDvsd(const TaviFichier& r) { return r.codec() == QStringLiteral("dvsd"); }
// Readable DV is type 2, or any DV whose codec is dvsd.
inline bool IsDvReadable(const TaviFichier& r) { return r.isDv() && (IsType2(r) || HasCodecDvsd(r)); }
inline bool IsPal(const TaviFichier& r) { return r.system() == TVideoSystem::Pal625_50; }
inline bool IsNtsc(const TaviFichier& r) { return r.system() == TVideoSystem::Ntsc525_60; }
// "N/A", "Erreur" and "-" all count as no value.
inline bool IsNotAText(const QString& text) {
  return text != QStringLiteral("N/A") && text != QStringLiteral("Erreur") && text != QStringLiteral("-");
}
// A datecode needs both a real text and a nonzero value.
inline bool HasDatecode(const TaviFichier& r) { return IsNotAText(r.datecodeText()) && r.datecode() != 0; }
inline bool HasTimecode(const TaviFichier& r) { return IsNotAText(r.timecodeText()); }
// A zero or negative duration counts as unknown.
inline bool HasKnownLength(const TaviFichier& r) { return r.duration() > 0; }
// HasPicture and HasSound treat only "N/A" as missing, unlike the IsNotAText tests above.
inline bool HasPicture(const TaviFichier& r) { return r.imageText() != QStringLiteral("N/A"); }
inline bool HasSound(const TaviFichier& r) { return r.audioFormatText() != QStringLiteral("N/A"); }

// What the name and title templates read of a record.
TemplateVideo TemplateVideoOf(const TaviFichier& record);

}  // namespace kelvane
