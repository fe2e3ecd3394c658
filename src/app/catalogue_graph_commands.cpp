// The catalogue's graph commands: conversions, rewrites, superimposition, scans, sound extraction and scene cuts.
#include <QDateTime>
#include <cmath>

#include "app/catalogue.h"
#include "app/catalogue_facts.h"
#include "app/catalogue_texts.h"
#include "formats/date_format.h"
#include "framework/command_engine.h"
#include "framework/format_text.h"
#include "scenes/name_templates.h"
#include "scenes/office_writer.h"
#include "scenes/scene_model.h"

namespace kelvane {

namespace {

using FileCondition = std::function<bool(const TaviFichier&)>;
using Destination = std::function<QString(const TaviFichier&, const QStringList&, int)>;
using Build = std::function<dshow::MediaSeeking*(const TaviFichier&, const std::string& destination, const QStringList&, int)>;

// One row of the command table below: the loop near the end of AddGraphCommands turns each row
// into a registered TGraphCmd, copying its two messages and display and file updates, and wrapping
// its conditions, destination and builder in the callbacks the command engine calls.
struct GraphCommand {
  const char* name;
  // Consulted only when the file has a record; a file without a record leaves the command disabled
  // whatever this returns.
  FileCondition enabled;
  FileCondition visible;  // null: visible for every file
  // Returns the output path for a record, the parameters and the pass; an empty result is what the
  // DecalerHoraire builder treats as nothing to write.
  Destination destination;
  // Receives the destination already converted to UTF-8 and returns the seeking interface of the
  // built graph, or null when nothing is to be run.
  Build build;
  TUpdateDisplay updateDisplay;
  TUpdateFile updateFile;
  // Both messages are format texts with a %s for the video's path; the error message is also the
  // first line of the report written when a numeric parameter is not a number.
  const char* startMessage;
  const char* errorMessage;
  // For the commands whose parameter is a number: what the number is, for the message that says a
  // parameter is not one (nothing could be written from it).
  const char* numberParameter = nullptr;
};

// The dshow layer takes std::string paths, so every path crosses over as UTF-8 through this
// helper.
std::string Utf8(const QString& text) { return text.toStdString(); }

// An empty parameter list yields an empty text instead of reading front() of an empty list;
// ParseDecimal then gets that empty text.
QString FirstParam(const QStringList& params) { return params.isEmpty() ? QString() : params.front(); }

}  // namespace

// Takes the sample rate from the record's audio format text and gives it to the first audio
// wrapper, and to the second one too unless bothWrappers is false (ExtraireAudio passes false). An
// unknown, zero or negative rate changes neither wrapper.
void TdmAction::SetAudioRates(const TaviFichier& record, bool bothWrappers) {
  const std::optional<int> rate = AudioRateOfFormatText(record.audioFormatText());
  if (!rate || *rate <= 0) return;
  dshow::SetAudioRate(cdm_->acm1(), static_cast<std::uint32_t>(*rate));
  if (bothWrappers) dshow::SetAudioRate(cdm_->acm2(), static_cast<std::uint32_t>(*rate));
}

// Chooses the two superimposition lines from WhatIncrust: 1 leaves the first line empty and puts
// "%T" on the second, 2 prepares the two personal templates for this video, and any other value
// keeps "%D1" and "%D2". The result is stored in the shared overlay settings, not returned.
void TdmAction::PrepareIncrustTemplates(const TaviFichier& record) {
  const TemplateVideo video = TemplateVideoOf(record);
  QString line1 = QStringLiteral("%D1");
  QString line2 = QStringLiteral("%D2");
  if (settings.WhatIncrust == 1) {
    line1.clear();
    line2 = QStringLiteral("%T");
  } else if (settings.WhatIncrust == 2) {
    line1 = PrepareLineTemplate(settings.IncrustPerso1, 1, video);
    line2 = PrepareLineTemplate(settings.IncrustPerso2, 2, video);
  }
  // Both templates are written in a single Update call, so the shared settings hold the two lines
  // of the same choice.
  SharedOverlaySettings().Update([&](OverlaySettingsValues& values) {
    values.incrustLine1Template = Utf8(line1);
    values.incrustLine2Template = Utf8(line2);
  });
}

// Registers one TGraphCmd per row of the table in the "Conversion" group, then CutScenes on its
// own, because that command learns its number of passes from the scene file during its first pass.
void TdmAction::AddGraphCommands() {
  dshow::TCdm& cdm = *cdm_;
  // suffixed goes through the catalogue's Destination with a suffix such as "_ntsc.avi";
  // besideWith instead changes the extension of the video's own path, which keeps the scene and
  // subtitle files beside the video. The suffixes are string literals, so capturing their pointers
  // is enough.
  const auto suffixed = [this](const char* suffix) {
    return [this, suffix](const TaviFichier& r, const QStringList&, int) { return Destination(r, QString::fromUtf8(suffix)); };
  };
  const auto besideWith = [](const char* suffix) {
    return [suffix](const TaviFichier& r, const QStringList&, int) { return ChangeExt(r.fullPath(), QString::fromUtf8(suffix)); };
  };
  // PAL to NTSC and back: the frames made carry the source frames' dates, times and timecodes,
  // with the system fields of their own system (the same settings as `kelvane-cli graph`).
  const auto standardBuild = [this, &cdm](bool ntsc) -> Build {
    // Picks the type 2 or type 1 standard-conversion graph from the source; the header settings
    // are replaced from the confirmed shift only once a graph exists, and a failed build returns
    // null with nothing changed.
    return [this, &cdm, ntsc](const TaviFichier& r, const std::string& d, const QStringList&, int) {
      dshow::MediaSeeking* seeking = IsType2(r) ? cdm.BuildStandardType2(Utf8(r.fullPath()), d, ntsc)
                                                : cdm.BuildStandardType1(Utf8(r.fullPath()), d, ntsc);
      if (!seeking) return seeking;
      SetAudioRates(r);
      cdm.dvHeader().settings() = StandardConversionSettings(SharedOverlaySettings().Snapshot()->confirmedShift);
      return seeking;
    };
  };
  // The 16:9 flag rewritten in every frame.
  const auto aspectBuild = [this, &cdm](bool wide) -> Build {
    // Header rewrite that only sets the aspect flag. DecalerHoraire and IntroduireDatecode write
    // the same dvHeader settings object, so every field this command depends on is set explicitly
    // here.
    return [this, &cdm, wide](const TaviFichier& r, const std::string& d, const QStringList&, int) {
      dshow::MediaSeeking* seeking = cdm.BuildHeaderRewrite(Utf8(r.fullPath()), d);
      if (!seeking) return seeking;
      DvHeaderRewriteSettings& rewrite = cdm.dvHeader().settings();
      rewrite.Shift = 0;
      rewrite.CopyHeaders = false;
      rewrite.RewriteAspect = true;
      rewrite.WideScreen = wide;
      SetAudioRates(r);
      return seeking;
    };
  };

  // A row whose visible condition is null is shown for every file and only greyed out when its
  // enabled condition fails; rows that repeat the enabled condition as visible are hidden from the
  // files they do not apply to.
  const GraphCommand table[] = {
      {"ConvertirDV1", [](const TaviFichier& r) { return IsDv(r) && IsType2(r) && HasKnownLength(r); }, nullptr,
       suffixed("_type1.avi"), [&cdm](const TaviFichier& r, const std::string& d, const QStringList&, int) {
         return cdm.BuildToType1(Utf8(r.fullPath()), d);
       },
       TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train de convertir %s en type 1",
       "Une erreur est survenue pendant la conversion de %s en type 1"},
      {"ConvertirDV2", [](const TaviFichier& r) { return IsDv(r) && IsType1(r) && HasKnownLength(r); }, nullptr,
       suffixed("_type2.avi"), [&cdm](const TaviFichier& r, const std::string& d, const QStringList&, int) {
         return cdm.BuildToType2(Utf8(r.fullPath()), d);
       },
       TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train de convertir %s en type 2",
       "Une erreur est survenue pendant la conversion de %s en type 2"},
      {"RecompresserDV2", [](const TaviFichier& r) { return !IsDv(r) && HasKnownLength(r); }, HasPicture,
       suffixed("_dvtype2.avi"), [this, &cdm](const TaviFichier& r, const std::string& d, const QStringList&, int) {
         // The user's DV standard, frequency and ratio are copied into the graph settings before
         // the recompression graph is built from them.
         cdm.settings() = {settings.StandardDV, settings.FrequenceDV, settings.RatioDV};
         return cdm.BuildRecompressType2(Utf8(r.fullPath()), d);
       },
       TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train de compresser %s en DV type 2",
       "Erreur pendant la compression de %s en DV type 2"},
      {"CorrigerType2", [](const TaviFichier& r) { return IsType2(r) && IsDv(r) && r.interleavedType2(); },
       [](const TaviFichier& r) { return IsType2(r) && IsDv(r) && r.interleavedType2(); }, suffixed("_fixed.avi"),
       [&cdm](const TaviFichier& r, const std::string& d, const QStringList&, int) {
         return cdm.BuildRepairType2(Utf8(r.fullPath()), d);
       },
       TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train de corriger %s comme video de type 2",
       "Erreur pendant la correction de %s comme video de type 2"},
      {"ConvertirNTSC", [](const TaviFichier& r) { return IsDv(r) && IsPal(r) && IsDvReadable(r); },
       [](const TaviFichier& r) { return IsDv(r) && IsPal(r) && IsDvReadable(r); }, suffixed("_ntsc.avi"),
       standardBuild(true), TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train de convertir %s en NTSC",
       "Erreur pendant la conversion de %s en NTSC"},
      {"ConvertirPal", [](const TaviFichier& r) { return IsDv(r) && IsNtsc(r) && IsDvReadable(r); },
       [](const TaviFichier& r) { return IsDv(r) && IsNtsc(r) && IsDvReadable(r); }, suffixed("_pal.avi"),
       standardBuild(false), TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train de convertir %s en Pal",
       "Erreur pendant la conversion de %s en Pal"},
      {"Incruster", IsDvReadable, nullptr,
       [this](const TaviFichier& r, const QStringList&, int) {
         // The superimposition lines are prepared while the destination is computed, so the shared
         // overlay settings hold this video's templates.
         PrepareIncrustTemplates(r);
         return Destination(r, QStringLiteral("_in.avi"));
       },
       [this, &cdm](const TaviFichier& r, const std::string& d, const QStringList&, int) {
         // The output keeps the source's system: NTSC sources get the NTSC superimposition graph,
         // the others the PAL one.
         const bool ntsc = IsNtsc(r);
         dshow::MediaSeeking* seeking = IsType2(r) ? cdm.BuildIncrustType2(Utf8(r.fullPath()), d, ntsc)
                                                   : cdm.BuildIncrustType1(Utf8(r.fullPath()), d, ntsc);
         if (!seeking) return seeking;
         SetAudioRates(r);
         dshow::Tdv_Superposer& superposer = cdm.superposer();
         superposer.SetX(settings.IncrustX);
         superposer.SetY(settings.IncrustY);
         // The text of a superimposed file is permanent, without outline, on a picture that is
         // not deinterlaced: those settings of the preview are not carried over.
         superposer.SetAlignment(SharedOverlaySettings().Snapshot()->incrustAlignment);
         superposer.SetFont(settings.IncrustFont);
         superposer.SetVisible(true);
         return seeking;
       },
       TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train d'incruster dans %s", "Erreur pendant l'incrustation dans %s"},
      {"DecalerHoraire", IsDv, nullptr,
       [this](const TaviFichier& r, const QStringList& params, int) {
         // The shift in days goes into the file name; a parameter that is not a number gives an
         // empty destination.
         const std::optional<double> days = ParseDecimal(FirstParam(params));
         return days ? Destination(r, TimeShiftSuffix(*days)) : QString();
       },
       [this, &cdm](const TaviFichier& r, const std::string& d, const QStringList& params, int) -> dshow::MediaSeeking* {
         // Second guard for a non-number: it covers the case where the check in OnBuildGraph
         // reports nothing because there is no engine.
         if (d.empty()) return nullptr;  // no shift given: nothing to write
         dshow::MediaSeeking* seeking = cdm.BuildHeaderRewrite(Utf8(r.fullPath()), d);
         if (!seeking) return seeking;
         // The parameter was parsed by the same rule for the destination, so a file is only
         // written from a real number; the 0 is only a fallback for the optional.
         cdm.dvHeader().SetShift(ParseDecimal(FirstParam(params)).value_or(0));
         cdm.dvHeader().settings().CopyHeaders = false;
         SetAudioRates(r);
         return seeking;
       },
       TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train d'appliquer un décalage horaire à %s",
       "Erreur pendant l'application d'un décalage horaire à %s", "le décalage en jours"},
      {"Convertir16x9", [](const TaviFichier& r) { return IsDv(r) && !r.wideScreen(); }, nullptr, suffixed("_16x9.avi"),
       aspectBuild(true), TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train de convertir %s en 16x9",
       "Une erreur s'est produite pendant la conversion de %s en 16x9"},
      {"Convertir4x3", [](const TaviFichier& r) { return IsDv(r) && r.wideScreen(); }, nullptr, suffixed("_4x3.avi"),
       aspectBuild(false), TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train de convertir %s en 4x3",
       "Erreur pendant la conversion de %s en 4x3"},
      {"IntroduireDatecode", IsDv, nullptr, suffixed("_datecode.avi"),
       [this, &cdm](const TaviFichier& r, const std::string& d, const QStringList& params, int) -> dshow::MediaSeeking* {
         // The graph is built before the datecode is parsed, so a bad parameter has to reset the
         // graph that already exists rather than just return null.
         dshow::MediaSeeking* seeking = cdm.BuildHeaderRewrite(Utf8(r.fullPath()), d);
         if (!seeking) return seeking;
         const std::optional<double> datecode = ParseDecimal(FirstParam(params));
         if (!datecode) {
           cdm.ResetGraph();  // dropped: nothing is written
           return nullptr;
         }
         DvHeaderRewriteSettings& rewrite = cdm.dvHeader().settings();
         rewrite.IntroduceDatecode = true;
         rewrite.NextDatecode = *datecode;
         rewrite.CopyHeaders = false;
         SetAudioRates(r);
         // The note records the current local time to the second, with milliseconds at 0; if the
         // date cannot be encoded the value 0 is formatted instead. It is stored in the output
         // AVI's INFO/IMRV property.
         const QDateTime now = QDateTime::currentDateTime();
         const TDateTime nowValue =
             TryEncodeDateTime(now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                               now.time().minute(), now.time().second(), 0)
                 .value_or(0);
         const std::string note = "Datecode introduit par Kelvane de Morvik le " +
                                  FormatDateTime("ddddd tt", nowValue, *UserRegionalSettings());
         cdm.avimux().SetProperty("INFO/IMRV", note);
         return seeking;
       },
       TUpdateDisplay::udFinal, TUpdateFile::ufAdd, "En train d'introduire un datecode dans %s",
       "Erreur pendant l'introduction d'un datecode dans %s", "le datecode"},
      {"ExtraireAudio", HasSound,
       [](const TaviFichier& r) { return !(IsDv(r) && IsType1(r) && !HasCodecDvsd(r)); }, suffixed(".wav"),
       [this, &cdm](const TaviFichier& r, const std::string& d, const QStringList&, int) {
         // Only the first audio wrapper gets the rate here. The row's visibility hides the command
         // from DV type 1 files that lack the dvsd codec.
         dshow::MediaSeeking* seeking = cdm.BuildExtractAudio(Utf8(r.fullPath()), d);
         if (seeking) SetAudioRates(r, false);
         return seeking;
       },
       TUpdateDisplay::udNone, TUpdateFile::ufNone, "En train d'extraire l'audio de %s",
       "Erreur pendant l'extraction audio de %s"},
      {"CreerScnByDate", IsDv, IsDv, besideWith(".scn"),
       [this, &cdm](const TaviFichier& r, const std::string&, const QStringList&, int) -> dshow::MediaSeeking* {
         // The scene file is started first: a folder that cannot be written is told before the scan.
         sceneWriter_ = std::make_unique<TwriteScene>();
         // The writer is opened for the video's path, and the destination argument is ignored; if
         // opening fails the writer is dropped and no scan is started.
         if (!sceneWriter_->Open(r.fullPath())) {
           ReportFileFailure(QStringLiteral("CreerScnByDate"), r.fullPath(),
                             FileFailureText(sceneWriter_->fileName(), sceneWriter_->Error()));
           sceneWriter_.reset();
           return nullptr;
         }
         // A scan that cannot be built also drops the writer, so no half-opened scene file is left
         // attached to the next command.
         dshow::MediaSeeking* seeking = cdm.BuildScanByDate(Utf8(r.fullPath()));
         if (!seeking) {
           sceneWriter_.reset();
           return seeking;
         }
         // Each scene found by date is appended as a scene from its first to its last frame
         // number; the callbacks test sceneWriter_ because OnBuildGraph drops it before every new
         // build.
         DvSceneDetector& detector = cdm.detector().detector();
         detector.SetOnSceneFound([this](const FrameInfo& start, const FrameInfo& end) {
           if (sceneWriter_) sceneWriter_->AddScene(TSceneClass(start.frameNumber, end.frameNumber));
         });
         // The video path is copied into the callback, so the failure report at the end of the
         // scan does not rely on the record.
         detector.SetOnDetectEnd([this, video = r.fullPath()] {
           if (!sceneWriter_) return;
           if (!sceneWriter_->Close())
             ReportFileFailure(QStringLiteral("CreerScnByDate"), video,
                               FileFailureText(sceneWriter_->fileName(), sceneWriter_->Error()));
           sceneWriter_.reset();
         });
         return seeking;
       },
       TUpdateDisplay::udFinal, TUpdateFile::ufReload,
       "En train de créer un fichier scn pour %s à partir du datecode", "Erreur pendant la création d'un fichier scn pour %s"},
      // The scene file goes beside the video whatever the folder setting: the question before it is
      // replaced is asked about that file.
      {"CreerScnByContenu", HasPicture, nullptr, besideWith(".scn"),
       [this, &cdm](const TaviFichier& r, const std::string&, const QStringList&, int) -> dshow::MediaSeeking* {
         sceneWriter_ = std::make_unique<TwriteScene>();
         if (!sceneWriter_->Open(r.fullPath())) {
           ReportFileFailure(QStringLiteral("CreerScnByContenu"), r.fullPath(),
                             FileFailureText(sceneWriter_->fileName(), sceneWriter_->Error()));
           sceneWriter_.reset();
           return nullptr;
         }
         dshow::MediaSeeking* seeking = cdm.BuildScanByContent(Utf8(r.fullPath()));
         if (!seeking) {
           sceneWriter_.reset();
           return seeking;
         }
         ContentSceneDetector& detector = cdm.contentDetector().detector();
         // A change at frame 0 is ignored. Every other change closes the scene that began at the
         // previous cut: with previousCut_ at 120, a change at 300 adds the scene 120 to 300 and
         // moves previousCut_ to 300.
         detector.SetOnSceneChange([this](std::uint32_t frame) {
           if (frame == 0) return;
           if (sceneWriter_) sceneWriter_->AddScene(TSceneClass(previousCut_, frame));
           previousCut_ = frame;
         });
         // At the end of the scan the file is closed, a failed close is reported with the writer's
         // file name and error, and the writer is dropped.
         detector.SetOnEnd([this, video = r.fullPath()] {
           if (!sceneWriter_) return;
           if (!sceneWriter_->Close())
             ReportFileFailure(QStringLiteral("CreerScnByContenu"), video,
                               FileFailureText(sceneWriter_->fileName(), sceneWriter_->Error()));
           sceneWriter_.reset();
         });
         return seeking;
       },
       TUpdateDisplay::udEach, TUpdateFile::ufReload, "En train de créer un fichier scn selon le contenu pour %s",
       "Erreur pendant la création selon contenu d'un fichier scn pour %s"},
      {"CreerSrt", IsDv, nullptr, besideWith(".srt"),
       [this, &cdm](const TaviFichier& r, const std::string&, const QStringList&, int) -> dshow::MediaSeeking* {
         // A record without a positive frame rate is written as 25 frames per second, so subtitle
         // times can always be derived from frame numbers.
         srtWriter_ = std::make_unique<TWriteSrt>();
         if (!srtWriter_->OpenForVideo(r.fullPath(), r.framesPerSecond() > 0 ? r.framesPerSecond() : 25)) {
           ReportFileFailure(QStringLiteral("CreerSrt"), r.fullPath(),
                             FileFailureText(srtWriter_->fileName(), srtWriter_->Error()));
           srtWriter_.reset();
           return nullptr;
         }
         dshow::MediaSeeking* seeking = cdm.BuildScanForSrt(Utf8(r.fullPath()));
         if (!seeking) {
           srtWriter_.reset();
           return seeking;
         }
         // The subtitles show what the superimposition would: the lines of WhatIncrust, the
         // personal templates prepared for this video.
         PrepareIncrustTemplates(r);
         // The title mode and duration come from the superimposition settings, so the subtitles
         // appear when and for as long as the superimposed text would.
         DvSceneDetector& detector = cdm.detector().detector();
         detector.SetTitleMode(settings.WhenIncrust);
         detector.SetTitleDuration(settings.DureeIncrustation);
         // Each change of title becomes one subtitle event at that frame, with both lines
         // converted back to QString.
         detector.SetOnTitleChange([this](const FrameInfo& frame, const std::string& line1, const std::string& line2) {
           if (srtWriter_) srtWriter_->AddEvent(frame.frameNumber, QString::fromStdString(line1), QString::fromStdString(line2));
         });
         detector.SetOnDetectEnd([this, video = r.fullPath()] {
           if (!srtWriter_) return;
           if (!srtWriter_->Close())
             ReportFileFailure(QStringLiteral("CreerSrt"), video,
                               FileFailureText(srtWriter_->fileName(), srtWriter_->Error()));
           srtWriter_.reset();
         });
         return seeking;
       },
       TUpdateDisplay::udEach, TUpdateFile::ufReload, "En train de créer un fichier srt pour %s",
       "Erreur pendant la création d'un fichier srt pour %s"},
  };

  // Each row's functions are copied into the command's callbacks by value, because the table is a
  // local array that no longer exists once this function returns.
  for (const GraphCommand& entry : table) {
    TGraphCmd& command = Add<TGraphCmd>(QString::fromUtf8(entry.name), QStringLiteral("Conversion"));
    command.Nombre = TcmdNombre::fnSelect;
    command.ShowProgress = true;
    command.UpdateDisplay = entry.updateDisplay;
    command.UpdateFile = entry.updateFile;
    command.StartMessage = QString::fromUtf8(entry.startMessage);
    command.ErrorMessage = QString::fromUtf8(entry.errorMessage);
    command.OnFileCondition = [enabled = entry.enabled, visible = entry.visible](CommandFile* file, bool& isVisible,
                                                                                   bool& isEnabled) {
      const TaviFichier* record = RecordOf(file);
      // A file without a record is never enabled; it is still visible when the row has no visible
      // condition.
      isEnabled = record && enabled(*record);
      isVisible = !visible || (record && visible(*record));
    };
    // Without a record there is no destination: an empty path is returned.
    command.OnDestination = [destination = entry.destination](CommandFile* file, const QStringList& params, int pass) {
      const TaviFichier* record = RecordOf(file);
      return record ? destination(*record, params, pass) : QString();
    };
    // The callback keeps a pointer to the registered command to reach its engine and error message
    // and to hand it the filter graph.
    TGraphCmd* const self = &command;
    command.OnBuildGraph = [this, self, build = entry.build, number = entry.numberParameter](
                               CommandFile* file, const QString& destination, const QStringList& params,
                               int pass) -> dshow::MediaSeeking* {
      const TaviFichier* record = RecordOf(file);
      if (!record) return nullptr;
      // Nothing can be made from a parameter that is not a number: said, rather than a silent run.
      if (number && !ParseDecimal(FirstParam(params)) && self->Engine()) {
        self->Engine()->ReportError(FormatText(self->ErrorMessage, {record->fullPath(), pass}) + u'\n' +
                                        FormatText(QStringLiteral("Le paramètre « %s » n'est pas un nombre (%s)."),
                                                   {FirstParam(params), QString::fromUtf8(number)}),
                                    TErrorType::etError);
        return nullptr;
      }
      // Any scene or subtitle writer left from an earlier run is dropped before building, so
      // callbacks from a new scan only ever see a writer that this build made.
      sceneWriter_.reset();
      srtWriter_.reset();
      dshow::MediaSeeking* seeking = build(*record, Utf8(destination), params, pass);
      // The filter graph is handed to the command even when the build returned null.
      self->Filtergraph = &cdm_->graph();
      return seeking;
    };
  }

  // Scene cuts: one pass per scene of the video's scene file.
  TGraphCmd& cut = Add<TGraphCmd>(QStringLiteral("CutScenes"), QStringLiteral("Conversion"));
  cut.Nombre = TcmdNombre::fnSelect;
  cut.ShowProgress = true;
  cut.UpdateDisplay = TUpdateDisplay::udNone;
  cut.UpdateFile = TUpdateFile::ufAdd;
  cut.StartMessage = QStringLiteral("En train d'extraire de %s la scène %d ");
  cut.ErrorMessage = QStringLiteral("Erreur pendant le découpage en scènes de %s");
  // CutScenes is always shown, and enabled only for DV videos that have a scene file.
  cut.OnFileCondition = [](CommandFile* file, bool& visible, bool& enabled) {
    const TaviFichier* record = RecordOf(file);
    visible = true;
    enabled = record && IsDv(*record) && record->hasScn();
  };
  // One output per pass, named after the pass number: pass 3 gets the suffix "_scene_3.avi".
  cut.OnDestination = [this](CommandFile* file, const QStringList&, int pass) {
    const TaviFichier* record = RecordOf(file);
    return record ? Destination(*record, QStringLiteral("_scene_") + QString::number(pass) + QStringLiteral(".avi"))
                  : QString();
  };
  TGraphCmd* const cutCommand = &cut;
  cut.OnBuildGraph = [this, cutCommand](CommandFile* file, const QString& destination, const QStringList&,
                                        int pass) -> dshow::MediaSeeking* {
    const TaviFichier* record = RecordOf(file);
    if (!record) return nullptr;
    // The first pass reads the scene file and sets the number of passes to the number of scenes
    // read; a file with 0 scenes then ends at once.
    if (pass == 1) {
      cutScenes_.clear();
      const QString scenes = ChangeExt(record->fullPath(), QStringLiteral(".scn"));
      QString failure;
      // A damaged scene file is told; the scenes read before the damage are still cut.
      if (!ReadSceneFile(scenes, cutScenes_, nullptr, nullptr, &failure))
        ReportFileFailure(QStringLiteral("CutScenes"), record->fullPath(), scenes + QStringLiteral(" : ") + failure);
      cutCommand->NbPasses = static_cast<int>(cutScenes_.size());
    }
    // An out-of-range pass or an unknown frame rate builds nothing. The list is cleared only when
    // this pass is the last one or beyond, so a bad rate on pass 2 of 5 keeps the scenes for later
    // passes.
    if (pass < 1 || static_cast<std::size_t>(pass) > cutScenes_.size() || record->framesPerSecond() <= 0) {
      if (static_cast<std::size_t>(pass) >= cutScenes_.size()) cutScenes_.clear();
      return nullptr;
    }
    const TSceneClass& scene = *cutScenes_[static_cast<std::size_t>(pass) - 1];
    // Positions count ten million units per second. At 25 frames per second one frame is 400,000;
    // a scene from frame 50 to 125 runs from 20,000,000 to 50,000,000, so Duree is 30,000,000.
    const auto frameDuration = static_cast<std::int64_t>(std::llround(10'000'000.0 / record->framesPerSecond()));
    const std::int64_t start = static_cast<std::int64_t>(scene.FirstFrame) * frameDuration;
    const std::int64_t stop = static_cast<std::int64_t>(scene.EndFrame) * frameDuration;
    cutCommand->Duree = stop - start;
    cutCommand->Debut = start;
    // Start and stop were already taken from the scene, so it is no longer read once the list is
    // cleared on the last pass.
    if (static_cast<std::size_t>(pass) == cutScenes_.size()) cutScenes_.clear();  // the last pass
    dshow::MediaSeeking* seeking = IsType2(*record) ? cdm_->BuildCutType2(Utf8(record->fullPath()), Utf8(destination))
                                                    : cdm_->BuildCutType1(Utf8(record->fullPath()), Utf8(destination));
    cutCommand->Filtergraph = &cdm_->graph();
    // The cut's limits are set on the seeking interface only when a graph was built.
    if (seeking) seeking->SetPositions(start, stop);
    return seeking;
  };
}

}  // namespace kelvane
