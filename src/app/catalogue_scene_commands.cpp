// The catalogue's scene and text commands: scene exports, interval scene files and the time shift.
#include <cmath>

#include "app/catalogue.h"
#include "app/catalogue_facts.h"
#include "app/catalogue_texts.h"
#include "dshow/graphs/dv_file_frames.h"
#include "formats/date_time.h"
#include "framework/command_engine.h"
#include "framework/format_text.h"
#include "list/video_record.h"
#include "scenes/office_writer.h"
#include "scenes/scene_details.h"
#include "scenes/scene_model.h"

namespace kelvane {

namespace {

// The text list of a video's scenes as a document writer: header, scene lines, and the footer that
// says when it was finished.
class TextSceneDocument final : public SceneDocumentWriter {
 public:
  // The writer is opened in the constructor, and whether that worked is kept in opened_, so the
  // command can check Started before adding scenes and report the writer's failure text instead.
  explicit TextSceneDocument(const QString& video) { opened_ = writer_.OpenForVideo(video); }
  bool Started() const override { return opened_; }
  bool AddScene(const TSceneClass& scene) override {
    writer_.AddScene(scene);
    return true;
  }
  // Close returns the written file's name only when the footer, stamped with the current local
  // date and time, was written; an empty string tells the caller that closing failed.
  QString Close() override { return writer_.CloseWithFooter(CurrentLocalDateTime()) ? writer_.fileName() : QString(); }
  QString FailureText() const override { return FileFailureText(writer_.fileName(), writer_.Error()); }

 private:
  TWriteScn_text writer_;
  bool opened_ = false;
};

// An office document of the scenes.
class OfficeSceneDocument final : public SceneDocumentWriter {
 public:
  // Takes ownership of an office writer; nothing is written until Create is called, and until then
  // Started is false.
  explicit OfficeSceneDocument(std::unique_ptr<TOfficeSceneWriter> writer) : writer_(std::move(writer)) {}
  void Create(const QString& video, const QString& destination, int sceneCount) {
    started_ = writer_->Create(video, destination, sceneCount);
  }
  bool Started() const override { return started_; }
  bool AddScene(const TSceneClass& scene) override { return writer_->AddScene(scene); }
  QString Close() override { return writer_->Close() ? writer_->WrittenPath() : QString(); }
  QString FailureText() const override { return writer_->ErrorText(); }

 private:
  std::unique_ptr<TOfficeSceneWriter> writer_;
  bool started_ = false;
};

// One row per scene export command: its command name, the office writer to use, the file suffix,
// and the start and error messages given to the command engine.
struct SceneExport {
  const char* name;
  const char* writer;  // the office writer's name; none for the text list
  const char* suffix;
  const char* startMessage;
  const char* errorMessage;
};

// What the scenes of a record need of their video.
SceneVideo SceneVideoOf(const TaviFichier& record) {
  return {record.framesPerSecond(), record.width(), record.height(), record.frameCount()};
}

}  // namespace

// Looks up the named command and reports through its engine an error built from its ErrorMessage
// with the video path filled in, followed on a new line by the writer's own failure text when
// there is one. Nothing is reported if the command is not found, is not a TFastCmd_np, or has no
// engine.
void TdmAction::ReportFileFailure(const QString& commandName, const QString& videoPath, const QString& failure) {
  auto* command = dynamic_cast<TFastCmd_np*>(Find(commandName));
  if (!command || !command->Engine()) return;
  QString text = FormatText(command->ErrorMessage, {videoPath});
  if (!failure.isEmpty()) text += QStringLiteral("\r\n") + failure;
  command->Engine()->ReportError(text, TErrorType::etError);
}

// Registers, under each office export command's name, a factory that the command's execution looks
// up in documentWriters; the command names here must match those of AddSceneCommands, or the
// lookup finds no factory.
void TdmAction::AddOfficeWriters() {
  const std::pair<const char*, const char*> writers[] = {{"ExporterScenesExcel", "TWriteExcel"},
                                                         {"ExporterScenesWord", "TWriteWord"},
                                                         {"ExporterScenesCalc", "TWriteOoCalc"},
                                                         {"ExporterScenesWriter", "TWriteOoWriter"}};
  for (const auto& [command, writer] : writers) {
    const QString writerName = QString::fromLatin1(writer);
    documentWriters.insert(QString::fromLatin1(command), [this, writerName](const QString& video, const QString& destination,
                                                                            int sceneCount) -> std::unique_ptr<SceneDocumentWriter> {
      // The options are built each time a document is made, so the Excel format is the one in the
      // settings at export time, not at registration.
      OfficeExportOptions options;
      options.excelFormat = settings.ExcelFormat;
      options.openDocument = [this](const QString& path) { host_.OpenDocument(path); };
      options.notice = [this](const QString& text) { host_.Notice(text); };
      std::unique_ptr<TOfficeSceneWriter> officeWriter = CreateOfficeSceneWriter(writerName, options);
      // A writer that cannot be created yields no document, and the export command then stops this
      // file with a CommandFailure.
      if (!officeWriter) return nullptr;
      auto document = std::make_unique<OfficeSceneDocument>(std::move(officeWriter));
      document->Create(video, destination, sceneCount);
      return document;
    });
  }
}

void TdmAction::AddSceneCommands() {
  // The command names must stay those used by AddOfficeWriters; the text row has an empty writer
  // name, and that empty name is what selects the plain text list below.
  const SceneExport exports[] = {
      {"ExporterScenesTexte", "", "_scn.txt", "En train d'exporter les scènes de %s  en texte",
       "Erreur pendant l'exportation des scènes en texte"},
      {"ExporterScenesExcel", "TWriteExcel", ".xls", "En train d'exporter les scènes de %s vers Excel",
       "Erreur pendant l'exportation des scènes de %s vers Excel"},
      {"ExporterScenesWord", "TWriteWord", ".doc", "En train d'exporter les scènes de %s vers Word",
       "Erreur pendant l'exportation des scènes de %s vers Word"},
      {"ExporterScenesCalc", "TWriteOoCalc", ".ods", "En train d'exporter les scènes de %s vers OOo.Calc",
       "Erreur pendant l'exportation des scènes de %s vers OOo.Calc"},
      {"ExporterScenesWriter", "TWriteOoWriter", ".odt", "En train d'exporter les scènes de %s vers Writer",
       "Erreur pendant l'exportation des scènes de %s vers Writer"},
  };
  for (const SceneExport& entry : exports) {
    Tcmd& command = Add<Tcmd>(QString::fromUtf8(entry.name), QStringLiteral("Scenes"));
    command.Nombre = TcmdNombre::fnSelect;
    command.UpdateDisplay = TUpdateDisplay::udEach;
    command.UpdateFile = TUpdateFile::ufNone;
    command.ShowProgress = true;
    command.StartMessage = QString::fromUtf8(entry.startMessage);
    command.ErrorMessage = QString::fromUtf8(entry.errorMessage);
    const QString name = QString::fromUtf8(entry.name);
    const QString writerName = QString::fromUtf8(entry.writer);
    const QString suffix = QString::fromUtf8(entry.suffix);
    // Every export command is shown for each file, but is enabled only on a video record that has
    // a scene file.
    command.OnFileCondition = [](CommandFile* file, bool& visible, bool& enabled) {
      const TaviFichier* record = RecordOf(file);
      visible = true;
      enabled = record && record->hasScn();
    };
    // The question before a file is replaced names the file that will be: the text list always
    // goes beside the video, and a document takes the suffix of the format that can be written.
    command.OnDestination = [this, writerName, suffix](CommandFile* file, const QStringList&, int) {
      const TaviFichier* record = RecordOf(file);
      // A file that is not a video record gets no destination.
      if (!record) return QString();
      if (writerName.isEmpty()) return ChangeExt(record->fullPath(), suffix);
      OfficeExportOptions options;
      options.excelFormat = settings.ExcelFormat;
      return OfficeDocumentPath(writerName, Destination(*record, suffix), options);
    };
    command.OnExecution = [this, name, writerName](CommandFile* file, const QString& destination, const QStringList&,
                                                   TCommandEngine& engine, int) {
      const TaviFichier* record = RecordOf(file);
      // The export does nothing while the scene editor is open, nor for files that are not video
      // records.
      if (!record || host_.SceneEditorOpen()) return;
      // Read with the video's rate, so that the scenes' durations are known even without details.
      const SceneVideo video = SceneVideoOf(*record);
      SceneList scenes;
      ReadSceneFile(ChangeExt(record->fullPath(), QStringLiteral(".scn")), scenes, nullptr,
                    &video);  // what was read before an error stays
      // The text list is written beside the video; an office document goes to the destination
      // chosen in OnDestination and is told the scene count before any scene is added.
      std::unique_ptr<SceneDocumentWriter> writer;
      if (writerName.isEmpty()) {
        writer = std::make_unique<TextSceneDocument>(record->fullPath());
      } else {
        const SceneDocumentFactory factory = documentWriters.value(name);
        if (factory) writer = factory(record->fullPath(), destination, static_cast<int>(scenes.size()));
        // Having no factory, or a factory that gives no writer, stops this file with a
        // CommandFailure rather than a reported error.
        if (!writer) throw CommandFailure("no writer for this document");
      }
      // A writer that could not start is reported with its own failure text, and no scene is given
      // to it.
      if (!writer->Started()) {
        ReportFileFailure(name, record->fullPath(), writer->FailureText());
        return;
      }
      if (!scenes.empty()) {
        // Progress counts scenes and is set to the index before each one; a skip stops the loop,
        // but the document is still closed with the scenes written so far.
        engine.StartProgress(static_cast<std::int64_t>(scenes.size()));
        std::unique_ptr<dshow::DvFileFrames> frames;
        for (std::size_t i = 0; i < scenes.size(); ++i) {
          engine.SetProgress(static_cast<std::int64_t>(i));
          if (engine.SkipRequested()) break;
          TSceneClass& scene = *scenes[i];
          if (!scene.DetailsReady) {
            // The video's frames are opened only when a scene lacks its details, and then kept for
            // the following scenes; if opening fails, the next scene without details tries again,
            // and scenes are written without details.
            if (!frames) frames = dshow::DvFileFrames::Open(record->fullPath().toStdString());
            if (frames) ComputeDetails(scene, *frames, settings.FormatAfficherDatecode);
          }
          writer->AddScene(scene);
        }
        engine.EndProgress();
      }
      // An empty path from Close means the document could not be finished, and it is reported the
      // same way as a failed start.
      if (writer->Close().isEmpty()) ReportFileFailure(name, record->fullPath(), writer->FailureText());
    };
  }

  Tcmd& interval = Add<Tcmd>(QStringLiteral("CreerScnByIntervalle"), QStringLiteral("Conversion"));
  interval.Nombre = TcmdNombre::fnSelect;
  interval.UpdateDisplay = TUpdateDisplay::udEach;
  interval.UpdateFile = TUpdateFile::ufReload;
  interval.ShowProgress = true;
  interval.StartMessage = QStringLiteral("En train de créer un fichier scn par intervalles pour %s");
  interval.ErrorMessage = QStringLiteral("Erreur pendant la création d'un fichier scn pour %s");
  interval.OnDestination = [](CommandFile* file, const QStringList&, int) {
    const TaviFichier* record = RecordOf(file);
    return record ? ChangeExt(record->fullPath(), QStringLiteral(".scn")) : QString();
  };
  interval.OnExecution = [this](CommandFile* file, const QString&, const QStringList& params, TCommandEngine& engine, int) {
    const TaviFichier* record = RecordOf(file);
    if (!record) return;
    // The interval in seconds is the first parameter; a missing or unparsable one gives 0, which
    // IntervalScenes receives as it is.
    const long long seconds = ParseWhole(params.isEmpty() ? QString() : params.front()).value_or(0);
    const auto scenes = IntervalScenes(record->frameCount(), record->framesPerSecond(), seconds);
    // When there are no scenes, no scene file is opened or written.
    if (scenes.empty()) return;
    TwriteScene writer;
    if (!writer.Open(record->fullPath())) {
      ReportFileFailure(QStringLiteral("CreerScnByIntervalle"), record->fullPath(),
                        FileFailureText(writer.fileName(), writer.Error()));
      return;
    }
    // Unlike the export, the frames are opened once before the loop; a video whose frames cannot
    // be opened still gets its scenes, without details.
    std::unique_ptr<dshow::DvFileFrames> frames = dshow::DvFileFrames::Open(record->fullPath().toStdString());
    // Progress here counts frames, and each scene sets it to its first frame: a 1000-frame video
    // cut into scenes starting at 0, 250, 500 and 750 moves by quarters.
    engine.StartProgress(record->frameCount());
    const SceneVideo video = SceneVideoOf(*record);
    for (const auto& [first, end] : scenes) {
      if (engine.SkipRequested()) break;
      engine.SetProgress(first);
      // Each scene spans its first and end frames and takes the video's rate, size and frame count
      // from video.
      TSceneClass scene(first, end, &video);
      if (frames) ComputeDetails(scene, *frames, settings.FormatAfficherDatecode);
      writer.AddScene(scene);
    }
    engine.EndProgress();
    // Closing can fail after every scene was added; that is reported with the file's name and
    // error, like a failed open.
    if (!writer.Close())
      ReportFileFailure(QStringLiteral("CreerScnByIntervalle"), record->fullPath(),
                        FileFailureText(writer.fileName(), writer.Error()));
  };

  // Stores the time shift in SharedShift; nothing is done for each file, and the display is
  // updated only at the end.
  Tcmd& shift = Add<Tcmd>(QStringLiteral("DecalageHoraire"));
  shift.Nombre = TcmdNombre::fnSelect;
  shift.UpdateDisplay = TUpdateDisplay::udFinal;
  shift.UpdateFile = TUpdateFile::ufNone;
  shift.ShowProgress = false;
  shift.OnExecution = [this](CommandFile*, const QString&, const QStringList& params, TCommandEngine&, int) {
    // With no parameter the shift is left as it was; a parameter that is not a decimal sets it to
    // 0.
    if (!params.isEmpty()) SharedShift = ParseDecimal(params.front()).value_or(0);
  };
}

}  // namespace kelvane
