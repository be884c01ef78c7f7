#pragma once

#include "pn/Coef.h"

// One discrete filter of the filter section: eight states.
namespace dravo::tf {

using NetCoef = pn::Coef<8>;

}  // namespace dravo::tf
