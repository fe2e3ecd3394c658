// Every kind of value action, in one include.
#pragma once

#include "framework/abstract_action.h"
#include "framework/action_naming.h"
#include "framework/action_values.h"
#include "framework/check_action.h"
#include "framework/macro_recorder.h"
#include "framework/nope_action.h"
#include "framework/value_action.h"
#include "framework/value_actions.h"
