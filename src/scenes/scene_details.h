// A scene's display fields (datecode, timecode, positions, thumbnail) read from its video's frames.
#pragma once

#include <QString>

#include "dshow/graphs/frame_access.h"
#include "scenes/scene_model.h"

namespace kelvane {

// Fills the scene's datecode and timecode texts from its first frame, its start and end texts, and
// its thumbnail from the frame `ThumbnailOffset` after the first; sets DetailsReady. The datecode
// text follows `displayPattern` (the display format setting).
void ComputeDetails(TSceneClass& scene, dshow::FrameAccess& frames, const QString& displayPattern);

}  // namespace kelvane
