#pragma once

// The bounded decoding now lives with the shared helpers.
#include "utils/bounded_image.h"
