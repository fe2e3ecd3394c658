// The catalogue's module: its commands by name and the time shift carried through a file's events.
#include "app/catalogue.h"

#include "app/catalogue_facts.h"
#include "app/catalogue_texts.h"
#include "list/video_record.h"
#include "scenes/scene_model.h"

namespace kelvane {

// dynamic_cast gives null for a null file and for any file that is not a TaviFichier.
const TaviFichier* RecordOf(const CommandFile* file) { return dynamic_cast<const TaviFichier*>(file); }

// Copies the record fields that the name and title templates read, so they work on this copy and
// not on the record.
TemplateVideo TemplateVideoOf(const TaviFichier& record) {
  TemplateVideo video;
  video.path = record.fullPath();
  video.datecodeValue = record.datecode();
  video.dateShiftDays = record.dateShift();
  video.timecodeText = record.timecodeText();
  video.codec = record.codec();
  video.imageText = record.imageText();
  video.aspectText = record.aspectText();
  video.audioFormatText = record.audioFormatText();
  video.durationText = record.durationText();
  video.framesPerSecond = record.framesPerSecond();
  return video;
}

// cdm_ exists before any command is added, and the order of these calls is the catalogue order
// that Names returns.
TdmAction::TdmAction(CatalogueHost& host) : host_(host), cdm_(std::make_unique<dshow::TCdm>()) {
  AddGraphCommands();
  AddSceneCommands();
  AddOfficeWriters();
  AddFileCommands();
  AddRenameCommands();
  AddSimpleCommands();
  Add<tCustomCmd>(QStringLiteral("tCmd2")).Nombre = TcmdNombre::fnNone;
}

TdmAction::~TdmAction() = default;

// The name is stored lower-cased for Find's case-blind lookup; a repeated name replaces the
// earlier entry in byName_, but both commands stay in commands_ and in Names. The pointer stays
// valid because the unique_ptr keeps the same object when it moves into commands_.
tAbstractCmd& TdmAction::Register(std::unique_ptr<tAbstractCmd> command, const QString& name, const QString& category) {
  command->setObjectName(name);
  command->SetCategory(category);
  tAbstractCmd& added = *command;
  byName_.insert(name.toLower(), command.get());
  commands_.push_back(std::move(command));
  return added;
}

tAbstractCmd* TdmAction::Find(const QString& name) const { return byName_.value(name.toLower(), nullptr); }

QStringList TdmAction::Names() const {
  QStringList names;
  for (const auto& command : commands_) names << command->objectName();
  return names;
}

QString TdmAction::Destination(const TaviFichier& record, const QString& suffix) const {
  return DestinationPath(record.fullPath(), suffix, settings.SameFolder, settings.DossierSave);
}

void TdmAction::BeginFileShift(CommandFile* file) {
  // A file that is not a record leaves SharedShift as it was.
  if (const TaviFichier* record = RecordOf(file)) SharedShift = record->dateShift();
}

void TdmAction::EndFileShift(CommandFile* file) {
  // RecordOf gives a const pointer, so the const_cast is needed to set the shift; a non-record is
  // skipped.
  auto* record = const_cast<TaviFichier*>(RecordOf(file));
  if (!record) return;
  double shift = SharedShift;
  // The record takes the shared shift together with the display text made from it.
  const QString text = ShiftText(shift);
  record->setDateShift(shift, text);
}

}  // namespace kelvane
