// The Null Renderer (kept in the renderer header; this name is what graph code includes).
#pragma once

#include "dshow/graph/renderer_filter.h"
