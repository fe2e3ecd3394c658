// The catalogue's scene and text commands: scene exports, interval scene files and the time shift.
#include <cmath>

#include "app/catalogue.h"
#include "app/catalogue_facts.h"
#include "app/catalogue_texts.h"
#include "dshow/dv_file_frames.h"
#include "framework/command_engine.h"
#include "scenes/office_writer.h"
#include "scenes/scene_details.h"
#include "scenes/scene_model.h"

namespace kelvane {

namespace {

// The text list of a video's scenes as a document writer.
class TextSceneDocument final : public SceneDocumentWriter {
 public:
  explicit TextSceneDocument(const QString& video) { opened_ = writer_.OpenForVideo(video); }
  bool opened() const { return opened_; }
  bool AddScene(const TSceneClass& scene) override {
    writer_.AddScene(scene);
    return true;
  }
  QString Close() override {
    const QString path = writer_.fileName();
    writer_.Close();
    return path;
  }

 private:
  TWriteScn_text writer_;
  bool opened_ = false;
};

// An office document of the scenes.
class OfficeSceneDocument final : public SceneDocumentWriter {
 public:
  explicit OfficeSceneDocument(std::unique_ptr<TOfficeSceneWriter> writer) : writer_(std::move(writer)) {}
  bool Create(const QString& video, const QString& destination, int sceneCount) {
    return writer_ && writer_->Create(video, destination, sceneCount);
  }
  bool AddScene(const TSceneClass& scene) override { return writer_->AddScene(scene); }
  QString Close() override {
    if (!writer_->Close()) throw CommandFailure(writer_->ErrorText().toStdString());
    return writer_->WrittenPath();
  }

 private:
  std::unique_ptr<TOfficeSceneWriter> writer_;
};

struct SceneExport {
  const char* name;
  const char* suffix;
  const char* startMessage;
  const char* errorMessage;
};

}  // namespace

void TdmAction::AddOfficeWriters() {
  const std::pair<const char*, const char*> writers[] = {{"ExporterScenesExcel", "TWriteExcel"},
                                                         {"ExporterScenesWord", "TWriteWord"},
                                                         {"ExporterScenesCalc", "TWriteOoCalc"},
                                                         {"ExporterScenesWriter", "TWriteOoWriter"}};
  for (const auto& [command, writer] : writers) {
    const QString writerName = QString::fromLatin1(writer);
    documentWriters.insert(QString::fromLatin1(command), [this, writerName](const QString& video, const QString& destination,
                                                                            int sceneCount) -> std::unique_ptr<SceneDocumentWriter> {
      OfficeExportOptions options;
      options.excelFormat = settings.ExcelFormat;
      options.openDocument = [this](const QString& path) { host_.OpenDocument(path); };
      options.notice = [this](const QString& text) { host_.Notice(text); };
      auto document = std::make_unique<OfficeSceneDocument>(CreateOfficeSceneWriter(writerName, options));
      if (!document->Create(video, destination, sceneCount)) return nullptr;
      return document;
    });
  }
}

void TdmAction::AddSceneCommands() {
  const SceneExport exports[] = {
      {"ExporterScenesTexte", "_scn.txt", "En train d'exporter les scènes de %s  en texte",
       "Erreur pendant l'exportation des scènes en texte"},
      {"ExporterScenesExcel", ".xls", "En train d'exporter les scènes de %s vers Excel",
       "Erreur pendant l'exportation des scènes de %s vers Excel"},
      {"ExporterScenesWord", ".doc", "En train d'exporter les scènes de %s vers Word",
       "Erreur pendant l'exportation des scènes de %s vers Word"},
      {"ExporterScenesCalc", ".ods", "En train d'exporter les scènes de %s vers OOo.Calc",
       "Erreur pendant l'exportation des scènes de %s vers OOo.Calc"},
      {"ExporterScenesWriter", ".odt", "En train d'exporter les scènes de %s vers Writer",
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
    const QString suffix = QString::fromUtf8(entry.suffix);
    command.OnFileCondition = [](CommandFile* file, bool& visible, bool& enabled) {
      const TaviFichier* record = RecordOf(file);
      visible = true;
      enabled = record && record->hasScn();
    };
    command.OnDestination = [this, suffix](CommandFile* file, const QStringList&, int) {
      const TaviFichier* record = RecordOf(file);
      return record ? Destination(*record, suffix) : QString();
    };
    command.OnExecution = [this, name, suffix](CommandFile* file, const QString&, const QStringList&,
                                               TCommandEngine& engine, int) {
      const TaviFichier* record = RecordOf(file);
      if (!record || host_.SceneEditorOpen()) return;
      SceneList scenes;
      ReadSceneFile(ChangeExt(record->fullPath(), QStringLiteral(".scn")), scenes);  // what was read before an error stays
      std::unique_ptr<SceneDocumentWriter> writer;
      if (name == QStringLiteral("ExporterScenesTexte")) {
        auto text = std::make_unique<TextSceneDocument>(record->fullPath());
        if (!text->opened()) throw CommandFailure(TWriteScn_text::kHeaderError);
        writer = std::move(text);
      } else {
        const SceneDocumentFactory factory = documentWriters.value(name);
        if (factory)
          writer = factory(record->fullPath(), Destination(*record, suffix), static_cast<int>(scenes.size()));
        if (!writer) throw CommandFailure("no writer for this document");
      }
      if (!scenes.empty()) {
        engine.StartProgress(static_cast<std::int64_t>(scenes.size()));
        std::unique_ptr<dshow::DvFileFrames> frames;
        for (std::size_t i = 0; i < scenes.size(); ++i) {
          engine.SetProgress(static_cast<std::int64_t>(i));
          if (engine.SkipRequested()) break;
          TSceneClass& scene = *scenes[i];
          if (!scene.DetailsReady) {
            if (!frames) frames = dshow::DvFileFrames::Open(record->fullPath().toStdString());
            if (frames) ComputeDetails(scene, *frames, settings.FormatAfficherDatecode);
          }
          writer->AddScene(scene);
        }
        engine.EndProgress();
      }
      const QString written = writer->Close();
      if (written.isEmpty()) throw CommandFailure("the document was not written");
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
    const long long seconds = ParseWhole(params.isEmpty() ? QString() : params.front()).value_or(0);
    const auto scenes = IntervalScenes(record->frameCount(), record->framesPerSecond(), seconds);
    if (scenes.empty()) return;
    std::unique_ptr<dshow::DvFileFrames> frames = dshow::DvFileFrames::Open(record->fullPath().toStdString());
    TwriteScene writer;
    writer.Open(record->fullPath());
    if (!writer.isOpen()) throw CommandFailure("the scene file cannot be written");
    engine.StartProgress(record->frameCount());
    const SceneVideo video{record->framesPerSecond(), record->width(), record->height(), record->frameCount()};
    for (const auto& [first, end] : scenes) {
      if (engine.SkipRequested()) break;
      engine.SetProgress(first);
      TSceneClass scene(first, end, &video);
      if (frames) ComputeDetails(scene, *frames, settings.FormatAfficherDatecode);
      writer.AddScene(scene);
    }
    engine.EndProgress();
    writer.Close();
  };

  Tcmd& shift = Add<Tcmd>(QStringLiteral("DecalageHoraire"));
  shift.Nombre = TcmdNombre::fnSelect;
  shift.UpdateDisplay = TUpdateDisplay::udFinal;
  shift.UpdateFile = TUpdateFile::ufNone;
  shift.ShowProgress = false;
  shift.OnExecution = [this](CommandFile*, const QString&, const QStringList& params, TCommandEngine&, int) {
    if (!params.isEmpty()) SharedShift = ParseDecimal(params.front()).value_or(0);
  };
}

}  // namespace kelvane
