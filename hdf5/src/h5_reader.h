#pragma once

// The HDF5 reader: files, groups, datasets, attributes and the arrays selections are read into.

#include "h5_attributes.h"
#include "h5_buffer.h"
#include "h5_dataset.h"
#include "h5_errors.h"
#include "h5_file.h"
#include "h5_filter.h"
#include "h5_group.h"
#include "h5_slice.h"
#include "h5_types.h"
#include "h5_value.h"
#include "utility/h5_enums.h"
#include "utility/h5_log.h"
