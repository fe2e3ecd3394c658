// The command catalogue's texts and small rules: questions, the time-shift suffix, the sound rate of a file, interval scenes, the purge condition.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "formats/date_time.h"

namespace kelvane {

// Questions longer than this are replaced by their short forms.
inline constexpr qsizetype kLongestQuestion = 254;

// "Voulez-vous vraiment supprimer le fichier <name> ?" with the recycle-bin line.
QString DeleteQuestion(const QString& name);
// "Voulez-vous changer le codec "<current>" de <name> en "<wanted>" ?"
QString CodecQuestion(const QString& currentCodec, const QString& name, const QString& wantedCodec);
// "Voulez-vous changer la fréquence <fps> de <name> en <wanted> ?"
QString FrameRateQuestion(double framesPerSecond, const QString& name, const QString& wanted);
// The file-date question with the creation, last-write and new dates ("ddddd tt").
QString FileDateQuestion(const QString& name, TDateTime creation, TDateTime lastWrite, TDateTime newDate);

// The destination suffix of a time shift: "_(+1jours12h).avi", "_(-6h).avi", "_(+).avi".
QString TimeShiftSuffix(double days);

// The text form of a date shift ("1 jours 02h 00m 00s", "3 heures"); rounds `days` to whole seconds.
QString ShiftText(double& days);

// A decimal number as the user typed it ("1.5" or "1,5"); nullopt when it is not one.
std::optional<double> ParseDecimal(const QString& text);
// A whole number, trimmed; nullopt when it is not one.
std::optional<long long> ParseWhole(const QString& text);

// The sample rate written at the start of an audio format text ("48000Hz 16bits stéréo"): the
// integer in its first five characters, trimmed; nullopt when they are not a number.
std::optional<int> AudioRateOfFormatText(const QString& audioFormatText);

// The scenes (first, end) of a video of `frameCount` frames cut every `seconds` seconds; empty
// when the interval is not positive.
std::vector<std::pair<std::uint32_t, std::uint32_t>> IntervalScenes(std::uint32_t frameCount, double framesPerSecond,
                                                                     long long seconds);

// True when the name ends in a suffix that a conversion leaves and that the purge command removes
// by itself ("_type2", "_16x9", "_(2)", "_12b" ...). A suffix of digits only does not count.
bool HasPurgeableSuffix(const QString& path);

}  // namespace kelvane
