// The array layer over quvocore, in one include.
#pragma once

#include "quvo/bindings.h"
#include "quvo/complex.h"
#include "quvo/iterators.h"
#include "quvo/ndarray.h"
#include "quvo/operations.h"
#include "quvo/slice.h"
#include "quvo/types.h"
