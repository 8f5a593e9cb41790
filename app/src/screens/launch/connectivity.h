#pragma once
// The connectivity check lives in app/src/connectivity.h; kept for older includes.
#include "../../connectivity.h"
