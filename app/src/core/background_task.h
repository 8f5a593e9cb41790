#pragma once

#include "rest/background.h"

namespace vardelo {

using rest::runInBackground;

}  // namespace vardelo
